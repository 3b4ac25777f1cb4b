// The growing thread pools behind the task runtime.
#include "core/runtime.h"

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <system_error>

namespace wexlo::core {

ThreadPool::ThreadPool(ThreadPoolOptions options) : options_(std::move(options)) {}

ThreadPool::~ThreadPool() {
  shutdown();
}

bool ThreadPool::post(std::function<void()> task) {
  std::vector<std::thread> finished;
  std::deque<std::function<void()>> run_here;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    queue_.push_back(std::move(task));
    join_finished_locked(finished);
    if (queue_.size() > idle_ && live_ < options_.max_threads) {
      start_thread_locked();
    } else {
      wake_.notify_one();
    }
    // Nobody would ever take the queued tasks: they run here, in the order they came.
    if (live_ == 0) run_here.swap(queue_);
  }
  // Threads that ended on their idle time-out have left their loop; joining them returns at once.
  for (std::thread& thread : finished) thread.join();
  for (std::function<void()>& queued : run_here) run_task(queued);
  return true;
}

void ThreadPool::start_thread_locked() {
  try {
    auto body = [this] { worker_loop(); };
    threads_.push_back(options_.start_thread ? options_.start_thread(body) : std::thread(body));
    ++live_;
  } catch (const std::system_error&) {
    // No thread could be started (resource limits): the task waits for a thread that is already running, is
    // run by the caller when there is none (see post), or the next post tries again.
    wake_.notify_one();
  }
}

void ThreadPool::run_task(std::function<void()>& task) {
  try {
    task();
  } catch (const std::exception& error) {
    // Tasks report their own failures; one that throws must not take its thread (or the process) down.
    std::fprintf(stderr, "wexlo: a task ended with an exception: %s\n", error.what());
  } catch (...) {
    std::fprintf(stderr, "wexlo: a task ended with an exception\n");
  }
  task = nullptr;  // destroy what the task captured before going on
}

void ThreadPool::join_finished_locked(std::vector<std::thread>& out) {
  if (finished_.empty()) return;
  for (std::thread::id id : finished_) {
    auto it = std::find_if(threads_.begin(), threads_.end(),
                           [id](const std::thread& t) { return t.get_id() == id; });
    if (it != threads_.end()) {
      out.push_back(std::move(*it));
      threads_.erase(it);
    }
  }
  finished_.clear();
}

void ThreadPool::worker_loop() {
  if (!options_.name.empty()) {
    std::string name = options_.name.substr(0, 15);
    pthread_setname_np(pthread_self(), name.c_str());
  }
  std::unique_lock lock(mutex_);
  ++idle_;
  for (;;) {
    if (!queue_.empty()) {
      std::function<void()> task = std::move(queue_.front());
      queue_.pop_front();
      --idle_;
      lock.unlock();
      run_task(task);  // also destroys what the task captured, outside the lock
      lock.lock();
      ++idle_;
      continue;
    }
    if (stopping_) break;
    if (wake_.wait_for(lock, options_.idle_timeout) == std::cv_status::timeout && queue_.empty() &&
        !stopping_ && live_ > options_.core_threads) {
      break;
    }
  }
  --idle_;
  --live_;
  finished_.push_back(std::this_thread::get_id());
  all_done_.notify_all();
}

void ThreadPool::shutdown() {
  std::vector<std::thread> threads;
  {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    wake_.notify_all();
    all_done_.wait(lock, [this] { return live_ == 0; });
    threads = std::move(threads_);
    threads_.clear();
    finished_.clear();
  }
  for (std::thread& thread : threads) thread.join();
}

std::size_t ThreadPool::thread_count() const {
  std::lock_guard lock(mutex_);
  return live_;
}

Runtime::Runtime(RuntimeOptions options)
    : workers_({"wexlo-worker", options.core_workers, std::max<std::size_t>(1, options.max_workers),
                options.idle_timeout, options.start_thread}),
      blocking_({"wexlo-blocking", 0, std::max<std::size_t>(1, options.max_blocking), options.idle_timeout,
                 options.start_thread}),
      background_(options.start_thread) {}

Runtime::~Runtime() {
  shutdown();
}

void Runtime::shutdown() {
  background_.request_stop_all();
  workers_.shutdown();
  blocking_.shutdown();
  background_.stop_and_join();
}

}  // namespace wexlo::core
