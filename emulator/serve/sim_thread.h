// The simulation thread: it alone uses the Session while it runs, taking the
// commands requests queue for it between updates.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace talvor {

class SimulationThread {
 public:
  // `after_commands` runs (with the session's lock held) after any batch of
  // commands ran, wherever they ran.
  SimulationThread(std::chrono::milliseconds command_timeout, std::function<void()> after_commands);
  ~SimulationThread();
  SimulationThread(const SimulationThread&) = delete;
  SimulationThread& operator=(const SimulationThread&) = delete;

  // Starts the thread: `turn` runs after each wake-up's commands, with
  // `update_due` true `updates_per_second` times a second.
  void Start(double updates_per_second, std::function<void(std::chrono::steady_clock::time_point now, bool update_due)> turn);
  // Joins the thread, then runs what was left queued, so that no request
  // waits in vain; from then on commands run inline.
  void Stop();

  // Runs `fn` on the thread (or inline, as before Start), waiting for it;
  // false when the thread did not take it up within the command timeout, in
  // which case it never runs.
  bool Execute(const std::function<void()>& fn);

 private:
  struct Command;
  // Runs the commands not cancelled (with the session's lock held); true if any ran.
  bool RunCommands(std::deque<std::shared_ptr<Command>>& batch);
  void Loop(double updates_per_second);

  const std::chrono::milliseconds command_timeout_;
  const std::function<void()> after_commands_;
  std::function<void(std::chrono::steady_clock::time_point, bool)> turn_;
  std::mutex queue_mutex_;
  std::condition_variable queue_cv_;
  std::deque<std::shared_ptr<Command>> queue_;
  std::thread thread_;
  std::atomic<bool> running_{false};  // changed under queue_mutex_
  // Held by whichever thread uses the Session: the simulation thread, an
  // inline command, or Stop running what was left queued.
  std::mutex session_mutex_;
};

}  // namespace talvor
