// The task runtime: a pool of worker threads on which every command runs as a task of its own, a separate
// pool for blocking work that must not hold a worker (print submission, the save dialog), and a way for
// start-up to wait for the result of a task.
//
// Sizing. Database work is synchronous and serialised on one connection: a command may block its thread for
// up to the pool's 30-second acquire time-out while another command holds the connection. A fixed pool of a
// few threads would then let a handful of waiting commands starve every other one (including those that never
// touch the database, such as the printer list). So both pools grow on demand: a task that finds no idle
// thread starts a new one, up to a generous cap (256 workers, 512 blocking threads); threads above the small
// core that stay idle for 10 seconds end themselves. Only when the cap is reached do tasks queue for the next
// free thread.
//
// No thread at all. When a pool has no thread running and cannot start one (the system refuses new threads,
// as under a thread or memory limit), a task would wait for ever for a thread that does not exist; instead
// the caller runs it (and anything queued before it) at once, on its own thread. Slow, but every command is
// answered and start-up finishes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "core/background_threads.h"

namespace wexlo::core {

struct ThreadPoolOptions {
  std::string name;          // thread name (at most 15 bytes show)
  std::size_t core_threads;  // kept alive while idle
  std::size_t max_threads;   // never more threads than this
  std::chrono::milliseconds idle_timeout{10'000};
  ThreadStarter start_thread = {};
};

// A pool of threads that grows on demand up to a cap and shrinks back to its core when idle.
class ThreadPool {
 public:
  explicit ThreadPool(ThreadPoolOptions options);
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;
  // shutdown()
  ~ThreadPool();

  // Queues `task`; it starts at once when a thread is idle or one more may be started. When no thread is
  // running and none can be started, the task (after any still queued) runs on the calling thread before
  // post returns. False (and the task is dropped) only once shutdown has begun.
  bool post(std::function<void()> task);

  // Refuses new tasks, lets every queued and running task finish, and joins all threads. Idempotent. Never
  // called from a task of the same pool (it would wait for itself).
  void shutdown();

  // Threads alive now (for tests and benchmarks).
  std::size_t thread_count() const;

 private:
  void worker_loop();
  void start_thread_locked();
  static void run_task(std::function<void()>& task);
  void join_finished_locked(std::vector<std::thread>& out);

  const ThreadPoolOptions options_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable all_done_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  std::vector<std::thread::id> finished_;  // threads that have left their loop and can be joined at once
  std::size_t live_ = 0;                   // threads inside their loop
  std::size_t idle_ = 0;                   // threads waiting for a task
  bool stopping_ = false;
};

struct RuntimeOptions {
  std::size_t core_workers = 4;
  std::size_t max_workers = 256;
  std::size_t max_blocking = 512;
  std::chrono::milliseconds idle_timeout{10'000};
  ThreadStarter start_thread = {};  // for both pools
};

class Runtime {
 public:
  explicit Runtime(RuntimeOptions options = {});
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  // shutdown()
  ~Runtime();

  // Starts `task` as a task of its own on a worker. False only after shutdown began.
  bool spawn(std::function<void()> task) { return workers_.post(std::move(task)); }
  // Starts `task` on the blocking pool.
  bool spawn_blocking(std::function<void()> task) { return blocking_.post(std::move(task)); }

  // Runs `function` on a worker and blocks the calling thread until it has returned; its value (or exception)
  // is handed back. For start-up, whose main thread waits for each step.
  template <class F>
  std::invoke_result_t<F> run_and_wait(F&& function) {
    return wait_on(workers_, std::forward<F>(function));
  }
  // The same on the blocking pool: a task that must wait for blocking work uses it.
  template <class F>
  std::invoke_result_t<F> run_blocking_and_wait(F&& function) {
    return wait_on(blocking_, std::forward<F>(function));
  }

  // The program's long-lived threads (backup thread, print submissions): see core/background_threads.h.
  BackgroundThreads& background() { return background_; }

  // Refuses new tasks, finishes the queued and running ones, joins every thread: the background threads are
  // asked to stop first (so none begins another step), then the workers drain, then the blocking pool (a
  // finishing command may still hand work to it), and last the background threads are joined. Idempotent.
  void shutdown();

  std::size_t worker_count() const { return workers_.thread_count(); }
  std::size_t blocking_count() const { return blocking_.thread_count(); }

 private:
  template <class F>
  static std::invoke_result_t<F> wait_on(ThreadPool& pool, F&& function) {
    using R = std::invoke_result_t<F>;
    auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(function));
    std::future<R> future = task->get_future();
    if (!pool.post([task] { (*task)(); })) {
      // The pool is shutting down: run here rather than never.
      (*task)();
    }
    return future.get();
  }

  ThreadPool workers_;
  ThreadPool blocking_;
  BackgroundThreads background_;
};

}  // namespace wexlo::core
