#pragma once

// A small pool of worker threads for the commands that wait on the network or a dialog, so
// the window's thread never does.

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

class WorkerPool final : public TaskRunner {
public:
  explicit WorkerPool(std::size_t threads);
  // Runs what is queued to its end, then joins the threads.
  ~WorkerPool() override;
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void post(std::function<void()> task) override;

private:
  void run();

  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<std::function<void()>> m_queue;
  bool m_stopping = false;
  std::vector<std::thread> m_threads;
};

} // namespace saydeck
