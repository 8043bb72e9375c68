// The folder picker on Windows: the system's folder dialog (IFileOpenDialog in folder mode,
// file-system folders only), owned by the main window and shown on its thread.

#include "saydeck/picker_win32.hpp"

#include "bindcore/win32.hpp"
#include "com_ptr_win32.hpp"
#include "saydeck/shell.hpp"
#include "saydeck/ui_thread_win32.hpp"

#include <shobjidl.h>

namespace saydeck {

std::optional<std::string> show_folder_picker(HWND owner) {
  com::ptr<IFileOpenDialog> dialog;
  if (FAILED(::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IFileOpenDialog, reinterpret_cast<void**>(dialog.put())))) {
    return std::nullopt;
  }
  FILEOPENDIALOGOPTIONS options = 0;
  if (FAILED(dialog->GetOptions(&options)) ||
      FAILED(dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM))) {
    return std::nullopt;
  }
  if (const auto title = bindcore::win32::to_wide(PICKER_TITLE)) {
    (void)dialog->SetTitle(title->c_str());
  }
  // Cancelling answers HRESULT_FROM_WIN32(ERROR_CANCELLED): no folder, as any other failure.
  if (FAILED(dialog->Show(owner))) {
    return std::nullopt;
  }
  com::ptr<IShellItem> item;
  if (FAILED(dialog->GetResult(item.put()))) {
    return std::nullopt;
  }
  // A choice that is not a local path (a library, a device) has no file-system name.
  PWSTR path = nullptr;
  if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path)) || path == nullptr) {
    return std::nullopt;
  }
  std::string text = bindcore::win32::to_utf8(path);
  ::CoTaskMemFree(path);
  return text;
}

std::optional<std::string> pick_folder_on_ui_thread(const std::function<HWND()>& owner) {
  std::optional<std::string> answer;
  (void)ui_thread::run_and_wait([&] { answer = show_folder_picker(owner()); });
  return answer;
}

} // namespace saydeck
