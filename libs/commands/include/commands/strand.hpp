#pragma once

// Tasks that must not overlap, run one at a time in the order they were posted, on another
// runner's threads: the file commands, so that saves reach the disk in the order the page
// sent them while the window's thread never waits for a disk.
//
//   WorkerPool pool(4);
//   Strand files(pool);
//   files.post([] { save(a); });
//   files.post([] { save(b); }); // starts once save(a) has ended
//   files.wait_until_idle();     // before the process ends

#include "commands/worker_pool.hpp"

#include <functional>
#include <memory>

namespace saydeck {

class Strand final : public TaskRunner {
public:
  // `runner` must outlive what is posted here. While tasks wait, the strand holds one task
  // of the runner, which runs them in turn and ends when none is left.
  explicit Strand(TaskRunner& runner);
  // Lets go without waiting: what was posted still runs, on the runner's thread.
  ~Strand() override = default;
  Strand(const Strand&) = delete;
  Strand& operator=(const Strand&) = delete;

  // Queues `task` after every task posted before it. An exception thrown by a task is
  // dropped, and the next task runs. When the runner refuses to take the strand's turn (it
  // throws), `task` is not kept and the exception goes to the caller; the tasks posted
  // meanwhile by other threads are let go unrun. The same happens to the waiting tasks when
  // the runner drops the turn without running it.
  void post(std::function<void()> task) override;

  // Waits until no task is left: every one posted so far, and any posted meanwhile, has
  // ended. Must not be called from a task of this strand.
  void wait_until_idle();

private:
  struct State;

  TaskRunner& m_runner;
  std::shared_ptr<State> m_state;
};

} // namespace saydeck
