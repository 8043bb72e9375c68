// The tests' platform helpers on Windows: starting programs (CreateProcessW with inherited
// file handles as the standard streams, the command line quoted as the C runtime parses it)
// and removing folder trees of any depth.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include "bindcore/win32.hpp"
#include "testing/platform.hpp"

#include <windows.h>

namespace testing_support {
namespace {

using bindcore::win32::Handle;
using bindcore::win32::to_utf8;
using bindcore::win32::to_wide;

// One argument as CommandLineToArgvW and the C runtime read it back: quoted, with
// backslashes doubled only before a quote.
std::wstring quoted(const std::wstring& arg) {
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  out += L'"';
  return out;
}

Handle open_inheritable(const std::string& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const auto wide = to_wide(path);
  if (!wide) {
    return Handle(INVALID_HANDLE_VALUE);
  }
  return Handle(::CreateFileW(wide->c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                              disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
}

} // namespace

int run_program(const std::string& program, const std::vector<std::string>& args,
                const std::string& input, const std::string& output) {
  const auto wide_program = to_wide(program);
  if (!wide_program) {
    return -1;
  }
  std::wstring command_line = quoted(*wide_program);
  for (const std::string& arg : args) {
    const auto wide = to_wide(arg);
    if (!wide) {
      return -1;
    }
    command_line += L" " + quoted(*wide);
  }
  const Handle in = open_inheritable(input, GENERIC_READ, OPEN_EXISTING);
  const Handle out = open_inheritable(output, GENERIC_WRITE, CREATE_ALWAYS);
  if (!in.valid() || !out.valid()) {
    return -1;
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in.get();
  startup.hStdOutput = out.get();
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(wide_program->c_str(), command_line.data(), nullptr, nullptr, TRUE, 0,
                        nullptr, nullptr, &startup, &info)) {
    return -1;
  }
  const Handle process(info.hProcess);
  const Handle thread(info.hThread);
  DWORD status = 0;
  if (::WaitForSingleObject(process.get(), INFINITE) != WAIT_OBJECT_0 ||
      !::GetExitCodeProcess(process.get(), &status)) {
    return -1;
  }
  return static_cast<int>(status);
}

unsigned long process_id() {
  return ::GetCurrentProcessId();
}

namespace {

// Deletes everything under `folder` (an extended-length path), then the folder itself.
void remove_tree_wide(const std::wstring& folder) {
  WIN32_FIND_DATAW entry{};
  const HANDLE found = ::FindFirstFileW((folder + L"\\*").c_str(), &entry);
  if (found != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = entry.cFileName;
      if (name == L"." || name == L"..") {
        continue;
      }
      const std::wstring child = folder + L"\\" + name;
      if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
          (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        remove_tree_wide(child);
      } else if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        ::RemoveDirectoryW(child.c_str()); // a link to a folder: the link alone
      } else {
        ::DeleteFileW(child.c_str());
      }
    } while (::FindNextFileW(found, &entry));
    ::FindClose(found);
  }
  ::RemoveDirectoryW(folder.c_str());
}

} // namespace

void remove_tree(const std::string& folder) {
  if (auto wide = bindcore::win32::to_wide(folder)) {
    remove_tree_wide(LR"(\\?\)" + *wide);
  }
}

std::string own_folder() {
  return to_utf8(bindcore::win32::exe_folder());
}

} // namespace testing_support
