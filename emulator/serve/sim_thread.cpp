// The simulation thread and the command queue to it.
#include "emulator/serve/sim_thread.h"

#include <utility>

namespace talvor {

using Clock = std::chrono::steady_clock;

// A command for the simulation thread and how far it got. One that is still
// queued when its requester gives up is cancelled and never runs, so that a
// 503 always means "not done".
struct SimulationThread::Command {
  enum class State { kQueued, kRunning, kDone, kCancelled };
  std::function<void()> fn;
  std::mutex mutex;
  std::condition_variable cv;
  State state = State::kQueued;
};

SimulationThread::SimulationThread(std::chrono::milliseconds command_timeout, std::function<void()> after_commands)
    : command_timeout_(command_timeout), after_commands_(std::move(after_commands)) {}

SimulationThread::~SimulationThread() { Stop(); }

void SimulationThread::Start(double updates_per_second, std::function<void(Clock::time_point, bool)> turn) {
  std::lock_guard<std::mutex> lock(queue_mutex_);
  if (running_) return;
  turn_ = std::move(turn);
  running_ = true;
  thread_ = std::thread([this, updates_per_second] { Loop(updates_per_second); });
}

void SimulationThread::Stop() {
  bool was_running = false;
  {
    // Under the queue's lock: from here on, Execute runs commands inline
    // rather than queue them.
    std::lock_guard<std::mutex> lock(queue_mutex_);
    was_running = running_.exchange(false);
  }
  if (was_running) {
    queue_cv_.notify_all();
    thread_.join();
  }
  // Whatever was queued before the stop runs here, under the session's
  // lock, as inline commands run.
  std::lock_guard<std::mutex> session_lock(session_mutex_);
  std::deque<std::shared_ptr<Command>> rest;
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    rest.swap(queue_);
  }
  if (RunCommands(rest)) after_commands_();
}

bool SimulationThread::RunCommands(std::deque<std::shared_ptr<Command>>& batch) {
  bool any = false;
  for (auto& command : batch) {
    {
      std::lock_guard<std::mutex> lock(command->mutex);
      if (command->state != Command::State::kQueued) continue;  // its requester gave up
      command->state = Command::State::kRunning;
    }
    try {
      command->fn();
    } catch (...) {
      // fn reports its own errors; nothing may take the thread down.
    }
    {
      std::lock_guard<std::mutex> lock(command->mutex);
      command->state = Command::State::kDone;
    }
    command->cv.notify_all();
    any = true;
  }
  return any;
}

bool SimulationThread::Execute(const std::function<void()>& fn) {
  auto command = std::make_shared<Command>();
  command->fn = fn;
  {
    std::unique_lock<std::mutex> lock(queue_mutex_);
    if (!running_) {
      lock.unlock();
      std::lock_guard<std::mutex> session_lock(session_mutex_);
      fn();
      after_commands_();
      return true;
    }
    queue_.push_back(command);
  }
  queue_cv_.notify_one();
  std::unique_lock<std::mutex> lock(command->mutex);
  const auto done = [&] { return command->state == Command::State::kDone; };
  if (command->cv.wait_for(lock, command_timeout_, done)) return true;
  if (command->state == Command::State::kQueued) {
    command->state = Command::State::kCancelled;
    return false;
  }
  // Started in time: the answer waits for it and says what it did.
  command->cv.wait(lock, done);
  return true;
}

void SimulationThread::Loop(double updates_per_second) {
  const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / updates_per_second));
  auto next = Clock::now() + period;
  std::unique_lock<std::mutex> lock(queue_mutex_);
  while (running_) {
    queue_cv_.wait_until(lock, next, [&] { return !queue_.empty() || !running_; });
    std::deque<std::shared_ptr<Command>> batch;
    batch.swap(queue_);
    lock.unlock();
    {
      std::lock_guard<std::mutex> session_lock(session_mutex_);
      if (RunCommands(batch)) after_commands_();
      const auto now = Clock::now();
      const bool due = now >= next;
      if (due) {
        next += period;
        // After a stall, carry on from now rather than race to catch up.
        if (now - next > std::chrono::seconds(1)) next = now + period;
      }
      turn_(now, due);
    }
    lock.lock();
  }
}

}  // namespace talvor
