#pragma once

// Windows only: running work on the window's thread from a worker. Dialogs and the web view
// belong to the thread that made them; workers hand their work over and, where they need an
// answer, wait for it there.

#include <functional>

namespace saydeck::ui_thread {

// Makes the calling thread the window's thread: from now on its message loop runs what
// post() hands it. Call once, before the loop starts.
void attach();

// Runs `work` on the window's thread, in order, the next time its message loop turns.
// Returns false when there is no window thread (any more).
bool post(std::function<void()> work);

// Runs `work` on the window's thread and waits for it to finish; false as for post(), and
// then `work` never runs.
bool run_and_wait(const std::function<void()>& work);

} // namespace saydeck::ui_thread
