#include "commands/worker_pool.hpp"

namespace saydeck {

WorkerPool::WorkerPool(std::size_t threads) {
  m_threads.reserve(threads);
  for (std::size_t k = 0; k < threads; ++k) {
    m_threads.emplace_back([this] { run(); });
  }
}

WorkerPool::~WorkerPool() {
  {
    const std::lock_guard lock(m_mutex);
    m_stopping = true;
  }
  m_wake.notify_all();
  for (std::thread& t : m_threads) {
    t.join();
  }
}

void WorkerPool::post(std::function<void()> task) {
  {
    const std::lock_guard lock(m_mutex);
    m_queue.push_back(std::move(task));
  }
  m_wake.notify_one();
}

void WorkerPool::run() {
  while (true) {
    std::function<void()> task;
    {
      std::unique_lock lock(m_mutex);
      m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
      if (m_queue.empty()) {
        return; // stopping, and nothing left to run
      }
      task = std::move(m_queue.front());
      m_queue.pop_front();
    }
    task();
  }
}

} // namespace saydeck
