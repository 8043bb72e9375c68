// The web view's child window: the real input Wine delivers to it (from X, so from xdotool in
// the tests) goes to the page as the DevTools protocol's input events, as Chromium makes them
// from the same Windows messages. Browser shortcuts are played here, since headless Chromium
// has no browser window to take them.

#include "standin.hpp"

#include <windowsx.h>

namespace standin {
namespace {

// DevTools modifier bits: bit 4 of that set is Meta, which is not tracked here.
constexpr int ALT = 1;
constexpr int CTRL = 2;
constexpr int SHIFT = 8;

// GetKeyState gives the state as of the message being handled, not of the physical keyboard now,
// so the modifiers match the event they go out with. The high bit means held: Ctrl and Shift
// together give 2 | 8 = 10.
int modifiers() {
  int out = 0;
  out |= (::GetKeyState(VK_MENU) & 0x8000) != 0 ? ALT : 0;
  out |= (::GetKeyState(VK_CONTROL) & 0x8000) != 0 ? CTRL : 0;
  out |= (::GetKeyState(VK_SHIFT) & 0x8000) != 0 ? SHIFT : 0;
  return out;
}

// One virtual key with the DOM code and key value it reports, whatever the keyboard layout.
struct named_key {
  UINT vk;
  const char* code;
  const char* key;
};

// Keys whose `key` is a name, not the character they type.
constexpr named_key NAMED[] = {
    {VK_RETURN, "Enter", "Enter"},
    {VK_ESCAPE, "Escape", "Escape"},
    {VK_BACK, "Backspace", "Backspace"},
    {VK_TAB, "Tab", "Tab"},
    {VK_LEFT, "ArrowLeft", "ArrowLeft"},
    {VK_RIGHT, "ArrowRight", "ArrowRight"},
    {VK_UP, "ArrowUp", "ArrowUp"},
    {VK_DOWN, "ArrowDown", "ArrowDown"},
    {VK_DELETE, "Delete", "Delete"},
    {VK_INSERT, "Insert", "Insert"},
    {VK_HOME, "Home", "Home"},
    {VK_END, "End", "End"},
    {VK_PRIOR, "PageUp", "PageUp"},
    {VK_NEXT, "PageDown", "PageDown"},
    {VK_SHIFT, "ShiftLeft", "Shift"},
    {VK_CONTROL, "ControlLeft", "Control"},
    {VK_MENU, "AltLeft", "Alt"},
    {VK_CAPITAL, "CapsLock", "CapsLock"},
    {VK_PAUSE, "Pause", "Pause"},
    {VK_NUMLOCK, "NumLock", "NumLock"},
    {VK_SCROLL, "ScrollLock", "ScrollLock"},
};

// The `code` of a key that types a character.
std::string code_of(UINT vk) {
  // Virtual key codes of letters and digits equal their ASCII codes, so 0x41 gives "KeyA" and 0x31
  // gives "Digit1".
  if (vk >= 'A' && vk <= 'Z') {
    return std::string("Key") + static_cast<char>(vk);
  }
  if (vk >= '0' && vk <= '9') {
    return std::string("Digit") + static_cast<char>(vk);
  }
  // VK_NUMPAD0 is 0x60, so 0x65 leaves 5 and gives "Numpad5".
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) {
    return "Numpad" + std::to_string(vk - VK_NUMPAD0);
  }
  // The names are those of the US layout's positions: VK_OEM_PLUS is the key that types = without
  // Shift there, hence "Equal".
  switch (vk) {
  case VK_SPACE:
    return "Space";
  case VK_OEM_MINUS:
    return "Minus";
  case VK_OEM_PLUS:
    return "Equal";
  case VK_OEM_4:
    return "BracketLeft";
  case VK_OEM_6:
    return "BracketRight";
  case VK_OEM_1:
    return "Semicolon";
  case VK_OEM_7:
    return "Quote";
  case VK_OEM_3:
    return "Backquote";
  case VK_OEM_5:
    return "Backslash";
  case VK_OEM_COMMA:
    return "Comma";
  case VK_OEM_PERIOD:
    return "Period";
  case VK_OEM_2:
    return "Slash";
  case VK_MULTIPLY:
    return "NumpadMultiply";
  case VK_ADD:
    return "NumpadAdd";
  case VK_SUBTRACT:
    return "NumpadSubtract";
  case VK_DECIMAL:
    return "NumpadDecimal";
  case VK_DIVIDE:
    return "NumpadDivide";
  // A key without a name still goes to the page, with an empty code beside its virtual key number.
  default:
    return "";
  }
}

// The DevTools key event fields of a key: its code and its key value.
std::pair<std::string, std::string> key_of(UINT vk, LPARAM lparam) {
  // The table comes before ToUnicode because that call would give control characters for some of
  // these keys, such as a carriage return for Enter.
  for (const auto& named : NAMED) {
    if (named.vk == vk) {
      std::string code = named.code;
      // The extended bit, bit 24 of lparam, tells the right Ctrl and Alt from the left ones and
      // the numpad's Enter from the main one.
      const bool right = (HIWORD(lparam) & KF_EXTENDED) != 0;
      if (right && (vk == VK_CONTROL || vk == VK_MENU)) {
        // Swaps the last four letters, "Left", for "Right": "ControlLeft" becomes "ControlRight".
        // It relies on the table's codes for these two keys ending in "Left".
        code.replace(code.size() - 4, 4, "Right");
      }
      if (vk == VK_RETURN && right) {
        code = "NumpadEnter";
      }
      return {code, named.key};
    }
  }
  if (vk >= VK_F1 && vk <= VK_F24) {
    // VK_F1 is 0x70, so 0x74 gives 4 + 1, "F5", which serves as both code and key.
    const std::string name = "F" + std::to_string(vk - VK_F1 + 1);
    return {name, name};
  }
  // The character the key types without Ctrl and Alt, as the key value.
  BYTE state[256] = {};
  (void)::GetKeyboardState(state);
  // With Ctrl down ToUnicode would give a control character, 0x01 for Ctrl+A, instead of "a".
  // Shift and Caps Lock stay in the state, so Shift+A still gives "A".
  state[VK_CONTROL] = state[VK_LCONTROL] = state[VK_RCONTROL] = 0;
  state[VK_MENU] = state[VK_LMENU] = state[VK_RMENU] = 0;
  wchar_t typed[8] = {};
  // The second argument is the scan code, bits 16 to 23 of lparam. Flag 0x4 leaves the kernel's
  // keyboard state alone, so this lookup does not use up a pending dead key. A dead key returns a
  // negative count and a key without a character zero; both become "Unidentified".
  const int n = ::ToUnicode(vk, (HIWORD(lparam) & 0xFF), state, typed, 8, 0x4 /* no change */);
  std::string key = n > 0 ? utf8(std::wstring_view(typed, 1)) : "Unidentified";
  return {code_of(vk), key};
}

// State of one view window. The window owns it from creation to WM_NCDESTROY; `target` is only
// borrowed and must stay valid while the window gets input.
struct view_window {
  HWND parent;
  input_target* target;
  int buttons = 0; // DevTools' button bits: 1 left, 2 right, 4 middle, 8 back, 16 forward
};

void mouse(const view_window& view, const char* type, LPARAM lparam, const char* button,
           double delta_x = 0, double delta_y = 0) {
  // Window pixels become CSS pixels: at a scale of 1.5, x = 300 goes out as 200. The signed
  // GET_X_LPARAM matters during a captured drag, where a pointer left of the window has a negative
  // x.
  const double scale = view.target->css_scale();
  send(
      "input",
      {json::member("method", text("Input.dispatchMouseEvent")),
       json::member(
           "params",
           json::Value::object(
               {json::member("type", text(type)),
                json::member("x", number(GET_X_LPARAM(lparam) / scale)),
                json::member("y", number(GET_Y_LPARAM(lparam) / scale)),
                json::member("button", text(button)), json::member("buttons", number(view.buttons)),
                json::member("clickCount", number(std::string_view(type) == "mouseMoved" ||
                                                          std::string_view(type) == "mouseWheel"
                                                      ? 0
                                                      : 1)),
                json::member("deltaX", number(delta_x)), json::member("deltaY", number(delta_y)),
                json::member("modifiers", number(modifiers()))}))});
}

// Sends one key event without text; what the key types follows separately from WM_CHAR. KF_REPEAT
// is the previous-state bit, so a held key's further presses go out as repeats.
void key(const char* type, UINT vk, LPARAM lparam, bool system) {
  const auto [code, key] = key_of(vk, lparam);
  send("input",
       {json::member("method", text("Input.dispatchKeyEvent")),
        json::member("params",
                     json::Value::object({
                         json::member("type", text(type)),
                         json::member("windowsVirtualKeyCode", number(vk)),
                         json::member("nativeVirtualKeyCode", number(vk)),
                         json::member("code", text(code)),
                         json::member("key", text(key)),
                         json::member("modifiers", number(modifiers())),
                         json::member("autoRepeat", flag((HIWORD(lparam) & KF_REPEAT) != 0)),
                         json::member("isSystemKey", flag(system)),
                     }))});
}

// A browser shortcut the runtime takes on a key press while the setting allows it.
void shortcut(input_target* target, UINT vk) {
  const bool ctrl = (::GetKeyState(VK_CONTROL) & 0x8000) != 0;
  // Letters are compared as virtual keys, which are the capitals' codes whether or not Shift is
  // held.
  if (target->accelerators_enabled()) {
    if (vk == VK_F5 || (ctrl && vk == 'R')) {
      target->browser_shortcut("reload");
    } else if (ctrl && vk == 'P') {
      target->browser_shortcut("print");
    } else if (ctrl && vk == 'F') {
      target->browser_shortcut("find");
    }
  }
  // Zooming has its own setting, so these keys work even with the accelerators turned off. Main
  // row and numpad keys both count.
  if (ctrl && target->zoom_enabled()) {
    if (vk == VK_OEM_PLUS || vk == VK_ADD) {
      target->browser_shortcut("zoom_in");
    } else if (vk == VK_OEM_MINUS || vk == VK_SUBTRACT) {
      target->browser_shortcut("zoom_out");
    } else if (vk == '0' || vk == VK_NUMPAD0) {
      target->browser_shortcut("zoom_reset");
    }
  }
}

// Keys the runtime offers as accelerators first: with Ctrl or Alt, function keys, Escape.
bool maybe_accelerator(UINT vk) {
  // Pressing Ctrl or Alt itself counts too, since GetKeyState already shows it down while its own
  // message is handled.
  return (::GetKeyState(VK_CONTROL) & 0x8000) != 0 || (::GetKeyState(VK_MENU) & 0x8000) != 0 ||
         (vk >= VK_F1 && vk <= VK_F24) || vk == VK_ESCAPE;
}

// Window procedure of the view: turns mouse, key, character and focus messages into messages for
// the engine and leaves the rest to DefWindowProcW. Keys go to the host first, then to the page,
// then to the shortcuts.
LRESULT CALLBACK on_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // The view_window passed to CreateWindowExW arrives here and is kept in the window. The message
  // then falls through to DefWindowProcW, whose nonzero result lets the creation go on.
  if (message == WM_NCCREATE) {
    ::SetWindowLongPtrW(
        window, GWLP_USERDATA,
        reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams));
  }
  auto* view = reinterpret_cast<view_window*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  // Messages before WM_NCCREATE or after WM_NCDESTROY find no state.
  if (view == nullptr) {
    return ::DefWindowProcW(window, message, wparam, lparam);
  }
  struct button_message {
    UINT down;
    UINT up;
    const char* name;
    int bit;
  };
  static constexpr button_message BUTTONS[] = {{WM_LBUTTONDOWN, WM_LBUTTONUP, "left", 1},
                                               {WM_RBUTTONDOWN, WM_RBUTTONUP, "right", 2},
                                               {WM_MBUTTONDOWN, WM_MBUTTONUP, "middle", 4}};
  for (const auto& b : BUTTONS) {
    if (message == b.down || message == b.up) {
      if (message == b.down) {
        ::SetFocus(window); // a click puts the keyboard focus in the page, as in the runtime
        ::SetCapture(window);
        // Set before sending, so that the press includes its own button; the release below clears
        // it first. With left and right held the bits are 3, and releasing left sends 2.
        view->buttons |= b.bit;
        mouse(*view, "mousePressed", lparam, b.name);
      } else {
        view->buttons &= ~b.bit;
        mouse(*view, "mouseReleased", lparam, b.name);
        // The capture keeps a drag's moves coming from outside the window, so it lasts until no
        // button is held.
        if (view->buttons == 0) {
          ::ReleaseCapture();
        }
      }
      return 0;
    }
  }
  switch (message) {
  case WM_XBUTTONDOWN:
  case WM_XBUTTONUP: {
    const bool back = GET_XBUTTON_WPARAM(wparam) == XBUTTON1;
    const int bit = back ? 8 : 16;
    if (message == WM_XBUTTONDOWN) {
      ::SetFocus(window);
      view->buttons |= bit;
    } else {
      view->buttons &= ~bit;
    }
    mouse(*view, message == WM_XBUTTONDOWN ? "mousePressed" : "mouseReleased", lparam,
          back ? "back" : "forward");
    // Windows expects TRUE for a handled X button message, unlike the other buttons' zero.
    return TRUE;
  }
  case WM_MOUSEMOVE:
    // A move names no button of its own; the page tells a drag by the held buttons sent along.
    mouse(*view, "mouseMoved", lparam, "none");
    return 0;
  case WM_MOUSEWHEEL: {
    // Wheel messages carry screen coordinates, unlike the other mouse messages, so they are
    // converted and packed again for mouse().
    POINT at{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
    ::ScreenToClient(window, &at);
    // Positive when the wheel turns away from the user, while a positive deltaY scrolls down,
    // hence the minus below: 240 goes out as -200.
    const int delta = GET_WHEEL_DELTA_WPARAM(wparam);
    // Ctrl+wheel zooms instead of scrolling; with zoom off the page gets it as a wheel event with
    // the Ctrl modifier.
    if ((GET_KEYSTATE_WPARAM(wparam) & MK_CONTROL) != 0 && view->target->zoom_enabled()) {
      view->target->browser_shortcut(delta > 0 ? "zoom_in" : "zoom_out");
      return 0;
    }
    // One notch of 120 scrolls 100 CSS pixels, as Chromium does.
    mouse(*view, "mouseWheel", MAKELPARAM(at.x, at.y), "none", 0, -delta * 100.0 / WHEEL_DELTA);
    return 0;
  }
  case WM_KEYDOWN:
  case WM_SYSKEYDOWN: {
    const UINT vk = static_cast<UINT>(wparam);
    // A true result means the host took the key, so neither the page nor the shortcuts get it.
    // Plain typing is not offered to the host.
    if (maybe_accelerator(vk) && view->target->accelerator_key(message, wparam, lparam)) {
      return 0;
    }
    if (message == WM_SYSKEYDOWN && vk == VK_F4) {
      // Alt+F4 closes the host's window; the page never sees it.
      return ::DefWindowProcW(window, message, wparam, lparam);
    }
    // The page gets the press before its shortcut is played, so Ctrl+F reaches both.
    key("rawKeyDown", vk, lparam, message == WM_SYSKEYDOWN);
    shortcut(view->target, vk);
    if (message == WM_SYSKEYDOWN) {
      // Alt+F4 and the window menu still reach the top-level window.
      return ::DefWindowProcW(window, message, wparam, lparam);
    }
    return 0;
  }
  case WM_KEYUP:
  case WM_SYSKEYUP: {
    const UINT vk = static_cast<UINT>(wparam);
    if (maybe_accelerator(vk) && view->target->accelerator_key(message, wparam, lparam)) {
      return 0;
    }
    key("keyUp", vk, lparam, message == WM_SYSKEYUP);
    return message == WM_SYSKEYUP ? ::DefWindowProcW(window, message, wparam, lparam) : 0;
  }
  case WM_CHAR: {
    const wchar_t typed = static_cast<wchar_t>(wparam);
    // Enter is let through because the page needs its carriage return to break a line or submit a
    // form.
    if (typed < 0x20 && typed != L'\r') {
      return 0; // control characters (Backspace, Tab, Ctrl+letter) type nothing
    }
    const std::string typed_text = typed == L'\r' ? "\r" : utf8(std::wstring_view(&typed, 1));
    send("input", {json::member("method", text("Input.dispatchKeyEvent")),
                   json::member("params", json::Value::object({
                                              json::member("type", text("char")),
                                              json::member("text", text(typed_text)),
                                              json::member("unmodifiedText", text(typed_text)),
                                              json::member("modifiers", number(modifiers())),
                                          }))});
    return 0;
  }
  case WM_SETFOCUS:
    send("window_focus", {json::member("value", flag(true))});
    return 0;
  case WM_KILLFOCUS:
    send("window_focus", {json::member("value", flag(false))});
    return 0;
  // The last message a window gets. The pointer is cleared before the delete so that nothing later
  // can find freed state.
  case WM_NCDESTROY:
    ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    delete view;
    return 0;
  default:
    return ::DefWindowProcW(window, message, wparam, lparam);
  }
}

} // namespace

// Makes the view as a child filling the parent's present client area and gives the new view_window
// to it. Its messages arrive on the calling thread, which therefore has to pump them.
HWND make_view_window(HWND parent, input_target* target) {
  // Without the CS_DBLCLKS style, the second press of a double click arrives as an ordinary
  // button-down message, which on_message knows.
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = on_message;
  window_class.hInstance = ::GetModuleHandleW(nullptr);
  window_class.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH));
  window_class.lpszClassName = L"SaydeckStandinWebView";
  ::RegisterClassExW(&window_class); // fails harmlessly once registered
  // A client rectangle starts at 0,0, so right and bottom are the width and height.
  RECT area{};
  ::GetClientRect(parent, &area);
  return ::CreateWindowExW(0, window_class.lpszClassName, L"", WS_CHILD | WS_VISIBLE, 0, 0,
                           area.right, area.bottom, parent, nullptr, window_class.hInstance,
                           new view_window{parent, target});
}

} // namespace standin
