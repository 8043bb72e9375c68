// The folder chooser for pick_cfg_dir: GTK's native chooser (the desktop portal's dialog when a
// session bus offers one, GTK's own otherwise), shown on the main thread while the worker
// thread that asked waits for the answer. It opens on the start folder it is given.

#include "bindcore/utf8.hpp"
#include "saydeck/glib_handle.hpp"
#include "saydeck/shell.hpp"

#include <future>
#include <gtk/gtk.h>
#include <memory>

namespace saydeck {
namespace {

// One open chooser and the worker waiting for its answer. Made on the worker, then owned by
// the main thread until the chooser answers.
struct PickRequest {
  std::promise<std::optional<std::string>> answer;
  std::optional<std::string> start;
  g_object_ptr<GtkFileChooserNative> dialog;
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  const std::unique_ptr<PickRequest> request(static_cast<PickRequest*>(data));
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
  request->dialog.reset(gtk_file_chooser_native_new(std::string(PICKER_TITLE).c_str(), nullptr,
                                                    GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr,
                                                    nullptr));
  if (request->start) {
    // A folder gone since it was found leaves the chooser where it would open anyway.
    (void)gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(request->dialog.get()),
                                              request->start->c_str());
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
