// The recorder of disk_calls.hpp on Windows: the static bindcore library calls
// FlushFileBuffers and MoveFileExW through this program's import table, whose two entries
// are pointed at recording functions while a DiskCalls lives. Each notes the call, with the
// flushed handle's path (GetFinalPathNameByHandleW), and then makes the real one.

#include "bindcore/win32.hpp"
#include "disk_calls.hpp"

#include <cstring>
#include <mutex>
#include <string>

namespace testing_support {
namespace {

using flush_call = BOOL(WINAPI*)(HANDLE);
using move_call = BOOL(WINAPI*)(LPCWSTR, LPCWSTR, DWORD);

std::mutex calls_lock;
std::vector<DiskCall> calls;
flush_call real_flush = nullptr;
move_call real_move = nullptr;

// The import table's entry of `function` in this program, from whichever DLL it comes.
void** import_entry(const char* function) {
  auto* base = reinterpret_cast<BYTE*>(::GetModuleHandleW(nullptr));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  for (auto* dll = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
       dll->Name != 0; ++dll) {
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + dll->OriginalFirstThunk);
    auto* entries = reinterpret_cast<IMAGE_THUNK_DATA*>(base + dll->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++entries) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) {
        continue;
      }
      const auto* named =
          reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(named->Name), function) == 0) {
        return reinterpret_cast<void**>(&entries->u1.Function);
      }
    }
  }
  return nullptr;
}

// Points the import entry of `function` at `to`; returns what it held.
void* redirect(const char* function, void* to) {
  void** entry = import_entry(function);
  if (entry == nullptr) {
    return nullptr;
  }
  DWORD was = 0;
  ::VirtualProtect(entry, sizeof(void*), PAGE_READWRITE, &was);
  void* old = *entry;
  *entry = to;
  ::VirtualProtect(entry, sizeof(void*), was, &was);
  return old;
}

BOOL WINAPI recorded_flush(HANDLE file) {
  DiskCall call;
  std::wstring path(32768, L'\0');
  const DWORD len =
      ::GetFinalPathNameByHandleW(file, path.data(), static_cast<DWORD>(path.size()), 0);
  path.resize(len < path.size() ? len : 0);
  call.path = bindcore::win32::to_utf8(path);
  LARGE_INTEGER size{};
  if (::GetFileSizeEx(file, &size)) {
    call.size = static_cast<std::uint64_t>(size.QuadPart);
  }
  {
    const std::lock_guard lock(calls_lock);
    calls.push_back(std::move(call));
  }
  return real_flush(file);
}

BOOL WINAPI recorded_move(LPCWSTR from, LPCWSTR to, DWORD flags) {
  const BOOL moved = real_move(from, to, flags);
  if (moved) {
    const std::lock_guard lock(calls_lock);
    calls.push_back({DiskCall::Kind::rename, bindcore::win32::to_utf8(from),
                     bindcore::win32::to_utf8(to), 0, (flags & MOVEFILE_WRITE_THROUGH) != 0});
  }
  return moved;
}

} // namespace

DiskCalls::DiskCalls() {
  {
    const std::lock_guard lock(calls_lock);
    calls.clear();
  }
  real_flush = reinterpret_cast<flush_call>(
      redirect("FlushFileBuffers", reinterpret_cast<void*>(&recorded_flush)));
  real_move =
      reinterpret_cast<move_call>(redirect("MoveFileExW", reinterpret_cast<void*>(&recorded_move)));
}

DiskCalls::~DiskCalls() {
  if (real_flush != nullptr) {
    redirect("FlushFileBuffers", reinterpret_cast<void*>(real_flush));
  }
  if (real_move != nullptr) {
    redirect("MoveFileExW", reinterpret_cast<void*>(real_move));
  }
}

std::vector<DiskCall> DiskCalls::taken() const {
  const std::lock_guard lock(calls_lock);
  return calls;
}

} // namespace testing_support
