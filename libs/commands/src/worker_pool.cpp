#include "commands/worker_pool.hpp"

#include <algorithm>

namespace saydeck {

WorkerPool::WorkerPool(std::size_t idle) : m_keep_idle(idle) {}

WorkerPool::~WorkerPool() {
  std::vector<std::thread> threads;
  {
    std::unique_lock lock(m_mutex);
    m_stopping = true;
    m_wake.notify_all();
    m_ended.wait(lock, [this] { return m_running == 0; });
    threads = std::move(m_threads);
  }
  // Each has left the pool, but may still be freeing its thread-local state (OpenSSL's, for
  // one): joined, it is done with that too.
  for (std::thread& thread : threads) {
    thread.join();
  }
}

void WorkerPool::post(std::function<void()> task) {
  // Threads that ended with their task are joined here, so they do not pile up.
  for (std::thread& thread : take_finished()) {
    thread.join();
  }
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
    m_threads.emplace_back(&WorkerPool::run, this, std::move(task));
  } catch (...) {
    --m_running;
    throw;
  }
}

std::vector<std::thread> WorkerPool::take_finished() {
  const std::lock_guard lock(m_mutex);
  std::vector<std::thread> finished;
  for (const std::thread::id id : m_finished) {
    const auto found =
        std::find_if(m_threads.begin(), m_threads.end(),
                     [id](const std::thread& thread) { return thread.get_id() == id; });
    if (found != m_threads.end()) {
      finished.push_back(std::move(*found));
      m_threads.erase(found);
    }
  }
  m_finished.clear();
  return finished;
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
  m_finished.push_back(std::this_thread::get_id());
  m_ended.notify_all();
}

} // namespace saydeck
