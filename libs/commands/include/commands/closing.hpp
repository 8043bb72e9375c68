#pragma once

// Closing the window, the same on every host: before the window goes, the page sends a save
// still waiting out its delay (the flush, shell_protocol.hpp), and the window waits for that
// at most FLUSH_WAIT, so an edit made just before closing is not lost and a page that does
// not answer cannot hold the window open.
//
//   on a close request:               if (flush.request()) { run the flush; start a timer; }
//   when the flush or the timer ends:  if (flush.settle()) { close the window; }

#include "commands/shell_protocol.hpp"

#include <chrono>
#include <utility>

namespace saydeck {

inline constexpr std::chrono::milliseconds FLUSH_WAIT{1000};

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
