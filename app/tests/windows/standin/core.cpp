// The stand-in's connection to the engine, its message-only window on the environment's
// thread, and the rule checks.

#include "bindcore/win32.hpp"
#include "standin.hpp"

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <winsock2.h>
#include <ws2tcpip.h>

namespace standin {

int g_handlers_running = 0;

namespace {

constexpr UINT ENGINE_MESSAGE = WM_APP + 1;
constexpr UINT TASK = WM_APP + 2;

SOCKET g_socket = INVALID_SOCKET;
std::mutex g_send_lock;
HWND g_pump = nullptr;
DWORD g_owner = 0;
int g_calls = 0;
// Engine messages held back while a handler runs a message loop of its own.
std::deque<std::string*> g_held;

void handle_line(std::string* line) {
  if (g_handlers_running > 0) {
    g_held.push_back(line);
    return;
  }
  auto message = json::parse(*line);
  delete line;
  if (message) {
    on_engine_message(*message);
  } else {
    report_break("stand-in fault: unreadable engine message: " + message.error().to_string());
  }
  while (g_handlers_running == 0 && !g_held.empty()) {
    std::string* next = g_held.front();
    g_held.pop_front();
    handle_line(next);
  }
}

LRESULT CALLBACK pump_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == ENGINE_MESSAGE) {
    handle_line(reinterpret_cast<std::string*>(lparam));
    return 0;
  }
  if (message == TASK || message == WM_TIMER) {
    auto* task = message == TASK ? reinterpret_cast<std::function<void()>*>(lparam)
                                 : reinterpret_cast<std::function<void()>*>(wparam);
    if (message == WM_TIMER) {
      ::KillTimer(window, wparam);
    }
    (*task)();
    delete task;
    return 0;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

void make_pump() {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = pump_message;
  window_class.hInstance = ::GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"SaydeckStandinPump";
  ::RegisterClassExW(&window_class);
  g_pump = ::CreateWindowExW(0, window_class.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                             nullptr, window_class.hInstance, nullptr);
}

void read_engine() {
  std::string pending;
  char buffer[65536];
  for (;;) {
    const int got = ::recv(g_socket, buffer, sizeof buffer, 0);
    if (got <= 0) {
      return; // the engine has gone: the test has ended
    }
    pending.append(buffer, static_cast<std::size_t>(got));
    std::size_t end = 0;
    while ((end = pending.find('\n')) != std::string::npos) {
      auto* line = new std::string(pending.substr(0, end));
      pending.erase(0, end + 1);
      ::PostMessageW(g_pump, ENGINE_MESSAGE, 0, reinterpret_cast<LPARAM>(line));
    }
  }
}

} // namespace

bool connect_engine() {
  if (g_socket != INVALID_SOCKET) {
    return true;
  }
  const char* port = std::getenv("SAYDECK_STANDIN_PORT");
  if (port == nullptr) {
    std::fprintf(stderr, "stand-in WebView2Loader.dll: SAYDECK_STANDIN_PORT is not set\n");
    return false;
  }
  WSADATA data{};
  if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) {
    return false;
  }
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = ::htons(static_cast<u_short>(std::atoi(port)));
  address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
  if (s == INVALID_SOCKET ||
      ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    std::fprintf(stderr, "stand-in WebView2Loader.dll: no engine on port %s\n", port);
    if (s != INVALID_SOCKET) {
      ::closesocket(s);
    }
    return false;
  }
  const BOOL on = TRUE;
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
  g_socket = s;
  make_pump();
  std::thread(read_engine).detach();
  send("hello", {json::member("pid", number(::GetCurrentProcessId()))});
  return true;
}

void send(std::string_view op, json::Object members) {
  members.insert(members.begin(), json::member("op", text(op)));
  const std::string line = json::write(json::Value::object(std::move(members))) + "\n";
  const std::lock_guard lock(g_send_lock);
  if (g_socket == INVALID_SOCKET) {
    return;
  }
  for (std::size_t sent = 0; sent < line.size();) {
    const int n = ::send(g_socket, line.data() + sent, static_cast<int>(line.size() - sent), 0);
    if (n <= 0) {
      return;
    }
    sent += static_cast<std::size_t>(n);
  }
}

void post(std::function<void()> task, unsigned delay_ms) {
  auto* held = new std::function<void()>(std::move(task));
  if (delay_ms == 0) {
    ::PostMessageW(g_pump, TASK, 0, reinterpret_cast<LPARAM>(held));
  } else {
    ::SetTimer(g_pump, reinterpret_cast<UINT_PTR>(held), delay_ms, nullptr);
  }
}

void report_break(const std::string& text) {
  std::fprintf(stderr, "stand-in: rule broken: %s\n", text.c_str());
  std::fflush(stderr);
  send("break", {json::member("text", standin::text(text))});
}

void note_no_interface(const char* object, REFIID iid) {
  std::string name;
  for (const auto& known : INTERFACE_NAMES) {
    if (IsEqualIID(*known.iid, iid)) {
      name = known.name;
    }
  }
  if (name.empty()) {
    wchar_t text[64] = {};
    ::StringFromGUID2(iid, text, 64);
    name = utf8(text);
  }
  send("no_interface", {json::member("object", text(object)), json::member("name", text(name))});
}

void set_owner_thread() {
  if (g_owner == 0) {
    g_owner = ::GetCurrentThreadId();
  }
}

call::call(const char* method) {
  if (g_owner != 0 && ::GetCurrentThreadId() != g_owner) {
    report_break(std::string(method) + " called on another thread than the environment's");
  }
  ++g_calls;
}

call::~call() {
  --g_calls;
}

bool inside_call() {
  return g_calls > 0;
}

HRESULT not_implemented(const char* method) {
  report_break(std::string("not implemented: ") + method);
  return E_NOTIMPL;
}

LPWSTR task_string(std::wstring_view text) {
  auto* out = static_cast<LPWSTR>(::CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (out != nullptr) {
    std::copy(text.begin(), text.end(), out);
    out[text.size()] = L'\0';
  }
  return out;
}

std::wstring wide(std::string_view utf8) {
  return bindcore::win32::to_wide(utf8).value_or(L"");
}

std::string utf8(std::wstring_view text) {
  return bindcore::win32::to_utf8(text);
}

std::string text_of(const json::Value& message, std::string_view name) {
  const json::Value* v = message.find(name);
  return v != nullptr && v->kind() == json::Value::Kind::string ? v->as_string() : "";
}

double number_of(const json::Value& message, std::string_view name) {
  const json::Value* v = message.find(name);
  return v != nullptr && v->kind() == json::Value::Kind::number ? v->as_number().d : 0;
}

bool flag_of(const json::Value& message, std::string_view name) {
  const json::Value* v = message.find(name);
  return v != nullptr && v->kind() == json::Value::Kind::boolean && v->as_bool();
}

} // namespace standin
