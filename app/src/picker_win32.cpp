// The folder picker on Windows: the system's folder dialog (IFileOpenDialog in folder mode,
// file-system folders only), owned by the main window and shown on its thread, opened on the
// start folder it is given.

#include "saydeck/picker_win32.hpp"

#include "bindcore/win32.hpp"
#include "com_ptr_win32.hpp"
#include "saydeck/shell.hpp"
#include "saydeck/ui_thread_win32.hpp"

#include <algorithm>
#include <shobjidl.h>

namespace saydeck {

namespace {

// Opens `dialog` on `folder`. SetFolder, not SetDefaultFolder: the folder Windows remembers
// from the last pick would win over a default, and the folder given is the better guess (the
// saved cfg folder, or Steam's). A folder the shell cannot name leaves the dialog as it is.
void open_on(IFileDialog& dialog, const std::string& folder) {
  auto wide = bindcore::win32::to_wide(folder);
  if (!wide) {
    return;
  }
  // Steam writes its own folder with forward slashes (c:/program files (x86)/steam); a
  // shell parsing name has backslashes.
  std::replace(wide->begin(), wide->end(), L'/', L'\\');
  com::ptr<IShellItem> item;
  if (SUCCEEDED(::SHCreateItemFromParsingName(wide->c_str(), nullptr, IID_IShellItem,
                                              reinterpret_cast<void**>(item.put())))) {
    (void)dialog.SetFolder(item.get());
  }
}

} // namespace

std::optional<std::string> show_folder_picker(HWND owner, const std::optional<std::string>& start) {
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
  if (const auto title = bindcore::win32::to_wide(picker_title('\\'))) {
    (void)dialog->SetTitle(title->c_str());
  }
  if (start) {
    open_on(*dialog.get(), *start);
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

std::optional<std::string> pick_folder_on_ui_thread(const std::function<HWND()>& owner,
                                                    const std::optional<std::string>& start) {
  std::optional<std::string> answer;
  (void)ui_thread::run_and_wait([&] { answer = show_folder_picker(owner(), start); });
  return answer;
}

} // namespace saydeck
