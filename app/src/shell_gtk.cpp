// The Linux shell: a GTK window with a WebKitGTK web view. The page is served from the
// embedded assets under saydeck://app, and its command calls arrive as script messages with
// a reply, which the dispatcher answers.

#include "appcore/platform.hpp"
#include "commands/assets.hpp"
#include "commands/bridge.hpp"
#include "commands/worker_pool.hpp"
#include "saydeck/shell.hpp"

#include <array>
#include <cstdio>
#include <gtk/gtk.h>
#include <memory>
#include <string>
#include <webkit2/webkit2.h>

namespace saydeck {
namespace json = bindcore::json;
namespace {

constexpr int WIDTH = 1100;
constexpr int HEIGHT = 760;
constexpr int MIN_WIDTH = 900;
constexpr int MIN_HEIGHT = 600;
constexpr guint FLUSH_WAIT_MS = 1000;

// Asks the page to send a save still waiting out its delay; resolves when it is done.
constexpr std::string_view FLUSH_SCRIPT =
    "if (typeof window.saydeckFlushSave === 'function') { await window.saydeckFlushSave(); }";

bool is_app_uri(const char* uri) {
  return uri != nullptr && std::string_view(uri).starts_with(std::string(APP_ORIGIN) + "/");
}

// The real world: the platform's folders, GTK's folder chooser, the built-in service URL.
class DesktopWorld final : public World {
public:
  tl::expected<std::string, std::string> data_dir() override {
    return appcore::platform::data_dir();
  }
  std::vector<std::string> steam_roots() override { return appcore::platform::steam_roots(); }
  std::optional<std::string> pick_folder() override { return pick_folder_from_worker(); }
  std::string goof_base_url() override { return std::string(GOOF_BASE_URL); }
};

// One call waiting for its reply: the reply handle and the script context to build it in.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  std::string envelope;
};

gboolean send_reply(gpointer data) {
  std::unique_ptr<PendingReply> pending(static_cast<PendingReply*>(data));
  JSCValue* value = jsc_value_new_string(pending->context, pending->envelope.c_str());
  webkit_script_message_reply_return_value(pending->reply, value);
  g_object_unref(value);
  webkit_script_message_reply_unref(pending->reply);
  g_object_unref(pending->context);
  return G_SOURCE_REMOVE;
}

class Shell {
public:
  explicit Shell(const ShellOptions& options) : m_pool(4), m_commands(m_world, m_pool) {
    m_context = webkit_web_context_new();
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(m_context);
    const std::string scheme(APP_SCHEME);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    webkit_web_context_register_uri_scheme(m_context, scheme.c_str(), &Shell::on_scheme_request,
                                           this, nullptr);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    const std::array<const char*, 2> allowed{"saydeck://app/*", nullptr};
    WebKitUserScript* bridge = webkit_user_script_new(
        bridge_script(BridgeHost::webkit_gtk).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed.data(), nullptr);
    webkit_user_content_manager_add_script(content, bridge);
    webkit_user_script_unref(bridge);
    g_signal_connect(content, "script-message-with-reply-received::saydeck",
                     G_CALLBACK(&Shell::on_message), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "saydeck",
                                                                           nullptr);

    if (options.automation) {
      webkit_web_context_set_automation_allowed(m_context, TRUE);
      g_signal_connect(m_context, "automation-started", G_CALLBACK(&Shell::on_automation_started),
                       this);
    }

    m_view = WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", m_context, "user-content-manager", content,
        "is-controlled-by-automation", options.automation ? TRUE : FALSE, nullptr));
    g_object_unref(content);
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(m_view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    g_signal_connect(m_view, "decide-policy", G_CALLBACK(&Shell::on_decide_policy), this);
    g_signal_connect(m_view, "create", G_CALLBACK(&Shell::on_create), this);
    g_signal_connect(m_view, "close", G_CALLBACK(&Shell::on_view_close), this);

    m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(m_window), std::string(APP_NAME).c_str());
    gtk_window_set_default_size(GTK_WINDOW(m_window), WIDTH, HEIGHT);
    GdkGeometry geometry{};
    geometry.min_width = MIN_WIDTH;
    geometry.min_height = MIN_HEIGHT;
    gtk_window_set_geometry_hints(GTK_WINDOW(m_window), nullptr, &geometry, GDK_HINT_MIN_SIZE);
    gtk_window_set_icon_name(GTK_WINDOW(m_window), std::string(appcore::APP_IDENTIFIER).c_str());
    gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_view));
    g_signal_connect(m_window, "delete-event", G_CALLBACK(&Shell::on_delete), this);
    g_signal_connect(m_window, "destroy", G_CALLBACK(&Shell::on_destroy), this);
  }

  ~Shell() { g_object_unref(m_context); }
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  void show() {
    webkit_web_view_load_uri(m_view, std::string(START_URL).c_str());
    gtk_widget_show_all(m_window);
    gtk_window_present(GTK_WINDOW(m_window));
  }

private:
  // ---- assets ---------------------------------------------------------------------------

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer) {
    const Response response =
        serve_url(BridgeHost::webkit_gtk, webkit_uri_scheme_request_get_uri(request));
    GBytes* bytes = g_bytes_new(response.body.data(), response.body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* reply =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(response.body.size()));
    webkit_uri_scheme_response_set_status(reply, static_cast<guint>(response.status),
                                          std::string(response.reason).c_str());
    const std::string mime(response.mime);
    webkit_uri_scheme_response_set_content_type(reply, mime.c_str());
    // fetch() reads the type from the headers, not from the content type above.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", mime.c_str());
    webkit_uri_scheme_response_set_http_headers(reply, headers);
    webkit_uri_scheme_request_finish_with_response(request, reply);
    g_object_unref(reply);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  // ---- the bridge -----------------------------------------------------------------------

  static gboolean on_message(WebKitUserContentManager*, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer data) {
    auto* self = static_cast<Shell*>(data);
    auto* pending = new PendingReply{webkit_script_message_reply_ref(reply),
                                     JSC_CONTEXT(g_object_ref(jsc_value_get_context(value))),
                                     {}};
    // Task commands answer from a worker; replies are built on the main thread only.
    const auto send = [pending](std::string text) {
      pending->envelope = std::move(text);
      g_main_context_invoke(nullptr, send_reply, pending);
    };
    char* text =
        jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0);
    const std::string message = text != nullptr ? text : "";
    g_free(text);
    // Only the app's own page may call: navigation elsewhere is refused too, but a call is
    // checked where it lands.
    if (!is_app_uri(webkit_web_view_get_uri(self->m_view))) {
      Bridge::refuse(message, send);
    } else {
      self->m_bridge.handle(message, send);
    }
    return TRUE;
  }

  // ---- navigation -----------------------------------------------------------------------

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
      return FALSE;
    }
    auto* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_app_uri(uri)) {
      webkit_policy_decision_use(decision);
    } else {
      webkit_policy_decision_ignore(decision);
    }
    return TRUE;
  }

  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    return nullptr; // no second window, ever
  }

  // ---- closing --------------------------------------------------------------------------

  // Before the window goes, the page sends a save that is still waiting out its delay; the
  // window waits for it at most about a second.
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<Shell*>(data)->begin_close();
    return TRUE; // the window goes once the flush is done
  }

  void begin_close() {
    if (m_closing) {
      return; // already flushing
    }
    m_closing = true;
    webkit_web_view_call_async_javascript_function(m_view, std::string(FLUSH_SCRIPT).c_str(), -1,
                                                   nullptr, nullptr, nullptr, nullptr,
                                                   &Shell::on_flushed, this);
    m_flush_timer = g_timeout_add(FLUSH_WAIT_MS, &Shell::on_flush_timeout, this);
  }

  static void on_flushed(GObject* view, GAsyncResult* result, gpointer data) {
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view),
                                                                            result, nullptr);
    if (value != nullptr) {
      g_object_unref(value);
    }
    static_cast<Shell*>(data)->close_now();
  }

  static gboolean on_flush_timeout(gpointer data) {
    auto* self = static_cast<Shell*>(data);
    self->m_flush_timer = 0;
    self->close_now();
    return G_SOURCE_REMOVE;
  }

  void close_now() {
    if (m_flush_timer != 0) {
      g_source_remove(m_flush_timer);
      m_flush_timer = 0;
    }
    if (m_window != nullptr) {
      GtkWidget* window = m_window;
      m_window = nullptr;
      gtk_widget_destroy(window);
    }
  }

  static void on_destroy(GtkWidget*, gpointer) { gtk_main_quit(); }

  // The page or an ending automation session closes the view: the app ends with it, after
  // the same flush as a closing window.
  static void on_view_close(WebKitWebView*, gpointer data) {
    static_cast<Shell*>(data)->begin_close();
  }

  // ---- automation (test builds) ---------------------------------------------------------

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                    gpointer data) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, std::string(APP_NAME).c_str());
    webkit_application_info_set_version(info, 0, 1, 0);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(&Shell::on_create_web_view), data);
  }

  static WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
    return static_cast<Shell*>(data)->m_view;
  }

  DesktopWorld m_world;
  WorkerPool m_pool;
  Dispatcher m_commands;
  Bridge m_bridge{m_commands};
  WebKitWebContext* m_context = nullptr;
  WebKitWebView* m_view = nullptr;
  GtkWidget* m_window = nullptr;
  bool m_closing = false;
  guint m_flush_timer = 0;
};

} // namespace

int run_shell(const ShellOptions& options) {
  if (gtk_init_check(nullptr, nullptr) == FALSE) {
    std::fprintf(stderr, "error while running %s: cannot open the display\n",
                 std::string(APP_NAME).c_str());
    return 1;
  }
  g_set_prgname(std::string(appcore::APP_IDENTIFIER).c_str());
  g_set_application_name(std::string(APP_NAME).c_str());
  // The shell lives until the process ends: a task still waiting on the network or a dialog
  // must not hold up the exit, so it is never torn down.
  auto* shell = new Shell(options);
  shell->show();
  gtk_main();
  std::fflush(nullptr);
  std::_Exit(0);
}

} // namespace saydeck
