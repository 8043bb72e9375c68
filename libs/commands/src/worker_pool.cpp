#include "commands/worker_pool.hpp"

namespace saydeck {

WorkerPool::WorkerPool(std::size_t idle) : m_keep_idle(idle) {}

WorkerPool::~WorkerPool() {
  std::unique_lock lock(m_mutex);
  m_stopping = true;
  m_wake.notify_all();
  m_ended.wait(lock, [this] { return m_running == 0; });
}

void WorkerPool::post(std::function<void()> task) {
  const std::lock_guard lock(m_mutex);
  // A waiting thread takes the task; with none waiting, a new thread starts with it, so the
  // task never queues behind one that is still running.
  if (m_idle > m_queue.size()) {
    m_queue.push_back(std::move(task));
    m_wake.notify_one();
    return;
  }
  ++m_running;
  try {
    std::thread(&WorkerPool::run, this, std::move(task)).detach();
  } catch (...) {
    --m_running;
    throw;
  }
}

void WorkerPool::run(std::function<void()> first) {
  first();
  first = nullptr;
  std::unique_lock lock(m_mutex);
  while (true) {
    if (m_queue.empty()) {
      if (m_stopping || m_idle >= m_keep_idle) {
        break;
      }
      ++m_idle;
      m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
      --m_idle;
      if (m_queue.empty()) {
        break; // stopping, and nothing left to run
      }
    }
    std::function<void()> task = std::move(m_queue.front());
    m_queue.pop_front();
    lock.unlock();
    task();
    task = nullptr;
    lock.lock();
  }
  // The last thing this thread does with the pool: the destructor may run once it is seen.
  --m_running;
  m_ended.notify_all();
}

} // namespace saydeck
