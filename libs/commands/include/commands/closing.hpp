#pragma once

// Closing the window, the same on every host: before the window goes, the page sends a save
// still waiting out its delay, and the window waits for that at most FLUSH_WAIT, so an edit
// made just before closing is not lost and a page that does not answer cannot hold the
// window open.
//
//   on a close request:               if (flush.request()) { run the flush; start a timer; }
//   when the flush or the timer ends:  if (flush.settle()) { close the window; }

#include <chrono>
#include <string>
#include <string_view>
#include <utility>

namespace saydeck {

inline constexpr std::chrono::milliseconds FLUSH_WAIT{1000};

// The body of an async function that asks the page to send its waiting save and settles
// once the save is answered, or at once when the page has nothing to send (GTK:
// webkit_web_view_call_async_javascript_function).
inline constexpr std::string_view FLUSH_FUNCTION_BODY =
    "if (typeof window.saydeckFlushSave === 'function') { await window.saydeckFlushSave(); }";

// The same as an expression whose value is that promise, for a host that evaluates an
// expression and awaits its value (WebView2: the DevTools protocol's Runtime.evaluate with
// awaitPromise).
[[nodiscard]] inline std::string flush_expression() {
  return "(async () => { " + std::string(FLUSH_FUNCTION_BODY) + " })()";
}

// Where a close is: the first request starts the flush, and the first of its end and the
// timer's closes the window; everything after that changes nothing.
class CloseFlush {
public:
  // True for the first close request only: start the flush and the timer then.
  [[nodiscard]] bool request() { return !std::exchange(m_requested, true); }
  // True the first time the flush ends or the wait runs out after a request: close then.
  [[nodiscard]] bool settle() { return m_requested && !std::exchange(m_settled, true); }
  // Whether the window is closing: a close was requested.
  [[nodiscard]] bool closing() const { return m_requested; }

private:
  bool m_requested = false;
  bool m_settled = false;
};

} // namespace saydeck
