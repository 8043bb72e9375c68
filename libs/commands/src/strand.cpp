#include "commands/strand.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

namespace saydeck {

struct Strand::State {
  std::mutex mutex;
  std::condition_variable idle;
  std::deque<std::function<void()>> queue;
  // The runner holds the strand's turn: posted, or running the queue. At most one at a
  // time, which is what keeps the tasks from overlapping.
  bool turn = false;

  // Runs the queue until it is empty, then gives the turn back.
  void run_turn() {
    std::unique_lock lock(mutex);
    while (!queue.empty()) {
      std::function<void()> task = std::move(queue.front());
      queue.pop_front();
      lock.unlock();
      try {
        task();
      } catch (...) {
        // The task's own fault: the tasks after it still run.
      }
      task = nullptr; // what it holds goes before the next one starts
      lock.lock();
    }
    turn = false;
    idle.notify_all();
  }

  // Gives the turn back without running the queue; the caller lets the tasks go outside
  // the lock, since letting one go may answer a call.
  [[nodiscard]] std::deque<std::function<void()>> end_turn() {
    const std::lock_guard lock(mutex);
    turn = false;
    idle.notify_all();
    return std::exchange(queue, {});
  }

  // The turn as the runner holds it. A runner may drop it unrun, or refuse it: its last
  // copy then lets the waiting tasks go, so that no task waits for a turn that never comes.
  class Turn {
  public:
    explicit Turn(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    ~Turn() {
      if (!m_ran) {
        const auto dropped = m_state->end_turn();
      }
    }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

    void run() {
      m_ran = true;
      m_state->run_turn();
    }

  private:
    std::shared_ptr<State> m_state;
    bool m_ran = false;
  };
};

Strand::Strand(TaskRunner& runner) : m_runner(runner), m_state(std::make_shared<State>()) {}

void Strand::post(std::function<void()> task) {
  {
    const std::lock_guard lock(m_state->mutex);
    m_state->queue.push_back(std::move(task));
    if (std::exchange(m_state->turn, true)) {
      return; // the turn under way takes it in its order
    }
  }
  std::shared_ptr<State::Turn> turn;
  try {
    turn = std::make_shared<State::Turn>(m_state);
    m_runner.post([turn] { turn->run(); });
  } catch (...) {
    if (!turn) {
      const auto dropped = m_state->end_turn(); // not even the turn could be made
    }
    throw; // else `turn`, its last copy, lets the waiting tasks go as it goes
  }
}

void Strand::wait_until_idle() {
  std::unique_lock lock(m_state->mutex);
  m_state->idle.wait(lock, [this] { return !m_state->turn; });
}

} // namespace saydeck
