#pragma once

// Worker threads for the commands that wait on the network or a dialog, so the window's
// thread never does.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace saydeck {

// Where task commands run. The shell and the test harness hand in a WorkerPool; tests may
// hand in their own.
class TaskRunner {
public:
  virtual ~TaskRunner() = default;
  virtual void post(std::function<void()> task) = 0;
};

// Every task starts at once: a task never waits for another to end. A folder picker left open
// or joke requests waiting on a slow network hold their own threads, never the next call, and
// a call's time limit runs from the call itself. Up to `idle` threads are kept waiting for the
// next task; beyond that a thread ends with its task.
class WorkerPool final : public TaskRunner {
public:
  explicit WorkerPool(std::size_t idle);
  // Runs what is posted to its end, then joins the threads: none outlives the pool, so a
  // process that ends after it ends with no thread of it still tearing down.
  ~WorkerPool() override;
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void post(std::function<void()> task) override;

private:
  void run(std::function<void()> first);
  // The threads that have left the pool since the last call, out of m_threads.
  std::vector<std::thread> take_finished();

  std::size_t m_keep_idle;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::condition_variable m_ended;
  std::deque<std::function<void()>> m_queue;
  std::size_t m_idle = 0;    // threads waiting for a task
  std::size_t m_running = 0; // threads alive
  bool m_stopping = false;
  std::vector<std::thread> m_threads;      // every thread not yet joined
  std::vector<std::thread::id> m_finished; // of those, the ones that left the pool
};

} // namespace saydeck
