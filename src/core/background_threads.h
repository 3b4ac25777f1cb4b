// Long-lived threads of the program's own (the backup thread, print submissions) that can be told to stop
// and are joined at shutdown, so that no thread of ours still runs while the process ends.
//
// How to use it. The task runtime owns one set (`Runtime::background()`), which every handler reaches through
// its context (`context.runtime.background()`) and start-up through the running system. Start a thread with a
// name and a body that takes the stop signal:
//
//   bool started = runtime.background().start("backup", [state](const core::StopSignal& stop) {
//     while (!stop.stop_requested()) {
//       take_backup_if_due(*state);             // one step; the thread never stops in the middle of it
//       if (stop.wait_for(std::chrono::seconds(60))) break;   // sleeps, but wakes at once on stop
//     }
//   });
//   if (!started) { /* no thread could be started, or shutdown has begun: carry on without it */ }
//
// Rules for the body:
// - Check `stop_requested()` between steps and sleep only through `wait_for`, so that it returns soon after
// the
//   stop is asked for. A step that is under way (a backup being written) is finished first: stopping never
//   abandons work half done; it only keeps the next step from starting. A step that waits on something
//   outside the program that may never answer (a print submission's `lp`) must bound that wait once the
//   stop is asked for (a few seconds, then kill the child), or it holds up the program's exit.
// - Never wait for the main thread (it may be the one joining you), and do not start commands on the runtime
//   after the stop was asked for (the runtime refuses them while it shuts down).
// - An exception that leaves the body is written to standard error and ends only that thread.
// - A short-lived thread (one print submission) is started the same way; threads that have ended are joined
//   and forgotten whenever another one starts, so they do not pile up.
//
// Shutdown (`stop_and_join`, called by `Runtime::shutdown` after the commands have drained): every thread
// is asked to stop, then each is joined.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace wexlo::core {

// Starts a thread running `body`, or throws std::system_error when none can be started. Empty: std::thread.
// (Tests put in one that fails, as the system does under a thread limit.)
using ThreadStarter = std::function<std::thread(std::function<void()> body)>;

// The stop request of one background thread, read by its body.
class StopSignal {
 public:
  bool stop_requested() const;
  // Sleeps up to `duration`; true when it woke because a stop was asked for (at once if it already was).
  bool wait_for(std::chrono::milliseconds duration) const;
  // Asks the thread to stop; it stays asked.
  void request_stop();

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool stop_ = false;
};

class BackgroundThreads {
 public:
  // `start_thread` as in ThreadPoolOptions (empty: std::thread).
  explicit BackgroundThreads(ThreadStarter start_thread = {});
  BackgroundThreads(const BackgroundThreads&) = delete;
  BackgroundThreads& operator=(const BackgroundThreads&) = delete;
  // stop_and_join()
  ~BackgroundThreads();

  // Starts a thread named `name` (at most 15 bytes show) running `body`. False when no thread could be
  // started or shutdown has begun; the body then never runs.
  bool start(std::string name, std::function<void(const StopSignal&)> body);

  // Asks every thread to stop and refuses new ones, without waiting.
  void request_stop_all();
  // Asks every thread to stop, refuses new ones and joins them all. Idempotent. Never called from one of
  // these threads.
  void stop_and_join();

  // Whether shutdown has begun: no thread starts any more, so work that needs one is best not begun.
  bool stopping() const;

  // Threads started and not yet joined (for tests).
  std::size_t running() const;

 private:
  struct Entry {
    std::thread thread;
    StopSignal signal;
    bool finished = false;
  };
  void join_finished_locked(std::list<std::thread>& out);

  const ThreadStarter start_thread_;
  mutable std::mutex mutex_;
  std::list<std::shared_ptr<Entry>> entries_;
  bool stopping_ = false;
};

}  // namespace wexlo::core
