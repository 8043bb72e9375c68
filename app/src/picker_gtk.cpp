// The folder chooser for pick_cfg_dir: GTK's native chooser (the desktop portal's dialog when a
// session bus offers one, GTK's own otherwise), shown on the main thread while the worker
// thread that asked waits for the answer.

#include "bindcore/utf8.hpp"
#include "saydeck/shell.hpp"

#include <future>
#include <gtk/gtk.h>
#include <memory>

namespace saydeck {
namespace {

struct PickRequest {
  std::promise<std::optional<std::string>> answer;
  GtkFileChooserNative* dialog = nullptr;
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<PickRequest> request(static_cast<PickRequest*>(data));
  std::optional<std::string> chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog));
    // Only a local folder has a path; anything else counts as no answer.
    char* path = file != nullptr ? g_file_get_path(file) : nullptr;
    if (path != nullptr) {
      chosen = bindcore::utf8::to_valid_lossy(path);
      g_free(path);
    }
    if (file != nullptr) {
      g_object_unref(file);
    }
  }
  g_object_unref(request->dialog);
  request->answer.set_value(std::move(chosen));
}

gboolean show_dialog(gpointer data) {
  auto* request = static_cast<PickRequest*>(data);
  request->dialog =
      gtk_file_chooser_native_new(std::string(PICKER_TITLE).c_str(), nullptr,
                                  GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
  g_signal_connect(request->dialog, "response", G_CALLBACK(on_response), request);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(request->dialog));
  return G_SOURCE_REMOVE;
}

} // namespace

std::optional<std::string> pick_folder_from_worker() {
  auto request = std::make_unique<PickRequest>();
  auto answer = request->answer.get_future();
  g_main_context_invoke(nullptr, show_dialog, request.release());
  return answer.get();
}

} // namespace saydeck
