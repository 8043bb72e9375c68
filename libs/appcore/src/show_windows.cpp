// Windows: a file shown in Explorer, selected in its folder.

#include "appcore/platform.hpp"
#include "bindcore/files.hpp"
#include "bindcore/win32.hpp"

#include <shellapi.h>
#include <shlobj.h>

namespace appcore::platform {
namespace {

// The shell's folder windows are reached through COM: this thread joins a single-threaded
// apartment for the call, as the shell expects of its callers, and leaves it after.
class ComApartment {
public:
  ComApartment()
      : m_joined(SUCCEEDED(
            ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}
  ~ComApartment() {
    if (m_joined) {
      ::CoUninitialize();
    }
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

private:
  bool m_joined;
};

} // namespace

tl::expected<void, std::string> show_in_folder(const std::string& path) {
  auto wide = bindcore::win32::to_wide(path);
  if (!wide) {
    return tl::unexpected(wide.error().text());
  }
  const ComApartment apartment;
  HRESULT shown = E_FAIL;
  if (PIDLIST_ABSOLUTE item = ::ILCreateFromPathW(wide->c_str()); item != nullptr) {
    shown = ::SHOpenFolderAndSelectItems(item, 0, nullptr, 0);
    ::ILFree(item);
  }
  if (SUCCEEDED(shown)) {
    return {};
  }
  // The folder alone, opened as a double click in Explorer would; never the file itself,
  // which "open" would run.
  const std::size_t end = wide->find_last_of(L"\\/");
  if (end == std::wstring::npos) {
    return tl::unexpected(bindcore::OsError{ERROR_PATH_NOT_FOUND}.text());
  }
  const std::wstring folder = wide->substr(0, end);
  SHELLEXECUTEINFOW open{};
  open.cbSize = sizeof(open);
  open.fMask = SEE_MASK_FLAG_NO_UI;
  open.lpVerb = L"open";
  open.lpFile = folder.c_str();
  open.nShow = SW_SHOWNORMAL;
  if (::ShellExecuteExW(&open)) {
    return {};
  }
  return tl::unexpected(bindcore::OsError{static_cast<int>(::GetLastError())}.text());
}

} // namespace appcore::platform
