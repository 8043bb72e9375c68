// The folder chooser for pick_cfg_dir: GTK's native chooser (the desktop portal's dialog when a
// session bus offers one, GTK's own otherwise), shown on the main thread while the worker
// thread that asked waits for the answer. It opens on the start folder it is given and lists
// hidden folders: Steam keeps its own in ~/.local/share/Steam.

#include "bindcore/utf8.hpp"
#include "saydeck/glib_handle.hpp"
#include "saydeck/shell.hpp"

#include <future>
#include <gtk/gtk.h>
#include <memory>

namespace saydeck {
namespace {

// GTK keeps a chooser's show-hidden state as the player's own setting, for every GTK 3
// chooser, and writes it as the chooser closes: forced on here, it would stay on everywhere.
// This is the player's setting as it was before, written back once the chooser has closed.
class PlayersShowHidden {
public:
  PlayersShowHidden() {
    // Without GTK's schema there is nothing to keep; g_settings_new would abort.
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    const g_handle<GSettingsSchema, g_settings_schema_unref> schema(
        source != nullptr ? g_settings_schema_source_lookup(source, SCHEMA, TRUE) : nullptr);
    if (schema && g_settings_schema_has_key(schema.get(), KEY)) {
      m_settings.reset(g_settings_new_full(schema.get(), nullptr, nullptr));
      m_shown = g_settings_get_boolean(m_settings.get(), KEY) != FALSE;
    }
  }

  void restore() const {
    if (m_settings) {
      (void)g_settings_set_boolean(m_settings.get(), KEY, m_shown ? TRUE : FALSE);
    }
  }

private:
  static constexpr const char* SCHEMA = "org.gtk.Settings.FileChooser";
  static constexpr const char* KEY = "show-hidden";
  g_object_ptr<GSettings> m_settings;
  bool m_shown = false;
};

// One open chooser and the worker waiting for its answer. Made on the worker, then owned by
// the main thread until the chooser answers.
struct PickRequest {
  std::promise<std::optional<std::string>> answer;
  std::optional<std::string> start;
  std::optional<PlayersShowHidden> show_hidden;
  g_object_ptr<GtkFileChooserNative> dialog;
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  const std::unique_ptr<PickRequest> request(static_cast<PickRequest*>(data));
  // GTK's own chooser has written its state by now: it hides before it answers.
  request->show_hidden->restore();
  std::optional<std::string> chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    const g_object_ptr<GFile> file(gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog)));
    // Only a local folder has a path; anything else counts as no answer.
    const g_chars path(file ? g_file_get_path(file.get()) : nullptr);
    if (path) {
      chosen = bindcore::utf8::to_valid_lossy(path.get());
    }
  }
  request->answer.set_value(std::move(chosen));
}

gboolean show_dialog(gpointer data) {
  auto* request = static_cast<PickRequest*>(data);
  request->dialog.reset(gtk_file_chooser_native_new(picker_title(G_DIR_SEPARATOR).c_str(), nullptr,
                                                    GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr,
                                                    nullptr));
  auto* chooser = GTK_FILE_CHOOSER(request->dialog.get());
  request->show_hidden.emplace();
  gtk_file_chooser_set_show_hidden(chooser, TRUE);
  if (request->start) {
    // A folder gone since it was found leaves the chooser where it would open anyway.
    (void)gtk_file_chooser_set_current_folder(chooser, request->start->c_str());
  }
  g_signal_connect(request->dialog.get(), "response", G_CALLBACK(on_response), request);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(request->dialog.get()));
  return G_SOURCE_REMOVE;
}

} // namespace

std::optional<std::string> pick_folder_from_worker(const std::optional<std::string>& start) {
  auto request = std::make_unique<PickRequest>();
  request->start = start;
  auto answer = request->answer.get_future();
  g_main_context_invoke(nullptr, show_dialog, request.release());
  return answer.get();
}

} // namespace saydeck
