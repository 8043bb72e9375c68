// Ends the user's session for the running Saydeck as Windows does on logoff, shutdown or a
// restart for updates: asks its window (WM_QUERYENDSESSION), tells it the session ends
// (WM_ENDSESSION), and once that returns ends the process at once, as the system may. Prints
// what the window answered; exits 0 when the window was found and the messages returned,
// 1 otherwise.
//
//   end_session_check.exe            // asks, then ends the session
//   end_session_check.exe cancelled  // asks, then says the session goes on (another program
//                                    // refused to end): the process is not ended
//   end_session_check.exe forced     // ends the session without asking, as a forced
//                                    // shutdown does

#include "saydeck/instance_win32.hpp"

#include <cstdio>
#include <cstring>

namespace {

constexpr UINT ANSWER_WITHIN_MS = 20'000;

} // namespace

int main(int argc, char** argv) {
  const char* how = argc == 2 ? argv[1] : "";
  const bool cancelled = std::strcmp(how, "cancelled") == 0;
  const bool forced = std::strcmp(how, "forced") == 0;
  if (argc > 2 || (argc == 2 && !cancelled && !forced)) {
    std::printf("usage: end_session_check.exe [cancelled|forced]\n");
    return 2;
  }
  const HWND window = ::FindWindowW(saydeck::instance::WINDOW_CLASS, nullptr);
  if (window == nullptr) {
    std::printf("no Saydeck window\n");
    return 1;
  }
  DWORD process_id = 0;
  ::GetWindowThreadProcessId(window, &process_id);
  const HANDLE process = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, process_id);
  if (process == nullptr) {
    std::printf("cannot open the Saydeck process\n");
    return 1;
  }
  if (!forced) {
    DWORD_PTR may_end = 0;
    if (::SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_NORMAL,
                              ANSWER_WITHIN_MS, &may_end) == 0) {
      std::printf("no answer to WM_QUERYENDSESSION\n");
      return 1;
    }
    std::printf("may end: %s\n", may_end != 0 ? "yes" : "no");
  }
  DWORD_PTR ignored = 0;
  if (::SendMessageTimeoutW(window, WM_ENDSESSION, cancelled ? FALSE : TRUE, ENDSESSION_LOGOFF,
                            SMTO_NORMAL, ANSWER_WITHIN_MS, &ignored) == 0) {
    std::printf("no answer to WM_ENDSESSION\n");
    return 1;
  }
  if (cancelled) {
    ::CloseHandle(process);
    std::printf("session goes on\n");
    return 0;
  }
  // What the system does once WM_ENDSESSION has returned: nothing of the process runs on.
  ::TerminateProcess(process, 0);
  ::WaitForSingleObject(process, ANSWER_WITHIN_MS);
  ::CloseHandle(process);
  std::printf("session ended\n");
  return 0;
}
