// Background threads that stop when asked and are joined at shutdown.
#include "core/background_threads.h"

#include <pthread.h>

#include <cstdio>
#include <exception>
#include <system_error>

namespace wexlo::core {

// ---- StopSignal ----

bool StopSignal::stop_requested() const {
  std::lock_guard lock(mutex_);
  return stop_;
}

bool StopSignal::wait_for(std::chrono::milliseconds duration) const {
  std::unique_lock lock(mutex_);
  // The flag is tested under the lock before sleeping and again after each wake, so an earlier
  // stop returns true at once and a spurious wake goes back to sleep.
  return changed_.wait_for(lock, duration, [this] { return stop_; });
}

void StopSignal::request_stop() {
  {
    // Setting the flag under the mutex keeps a waiter from missing the notification between its
    // test of stop_ and its sleep.
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
}

// ---- BackgroundThreads ----

BackgroundThreads::BackgroundThreads(ThreadStarter start_thread) : start_thread_(std::move(start_thread)) {}

BackgroundThreads::~BackgroundThreads() {
  stop_and_join();
}

// The caller must hold mutex_. The threads are only moved to `out`, so that the caller can join
// them after releasing the lock.
void BackgroundThreads::join_finished_locked(std::list<std::thread>& out) {
  for (auto it = entries_.begin(); it != entries_.end();) {
    if ((*it)->finished) {
      out.push_back(std::move((*it)->thread));
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
}

bool BackgroundThreads::start(std::string name, std::function<void(const StopSignal&)> body) {
  std::list<std::thread> finished;
  bool started = false;
  {
    std::lock_guard lock(mutex_);
    join_finished_locked(finished);
    if (!stopping_) {
      auto entry = std::make_shared<Entry>();
      // The copy of `entry` keeps the signal alive for the body even after the list has dropped
      // it. Linux allows 15 bytes plus the terminator in a thread name and rejects a longer one,
      // so "print-submission" becomes "print-submissio".
      auto run = [this, entry, name = name.substr(0, 15), body = std::move(body)] {
        if (!name.empty()) pthread_setname_np(pthread_self(), name.c_str());
        try {
          body(entry->signal);
        } catch (const std::exception& error) {
          std::fprintf(stderr, "wexlo: the %s thread ended with an exception: %s\n", name.c_str(),
                       error.what());
        } catch (...) {
          std::fprintf(stderr, "wexlo: the %s thread ended with an exception\n", name.c_str());
        }
        // start() holds this mutex until the entry is stored, so even a body that returns
        // immediately cannot be marked finished before its thread handle is in the list.
        std::lock_guard done(mutex_);
        entry->finished = true;
      };
      try {
        entry->thread = start_thread_ ? start_thread_(std::move(run)) : std::thread(std::move(run));
        // Added only once the thread exists, so a failed start leaves no entry behind.
        entries_.push_back(std::move(entry));
        started = true;
      } catch (const std::system_error&) {
        // No thread could be started: the caller carries on without it.
      }
    }
  }
  // Threads that have ended have left their body; joining them returns at once.
  for (std::thread& thread : finished) thread.join();
  return started;
}

void BackgroundThreads::request_stop_all() {
  std::lock_guard lock(mutex_);
  stopping_ = true;
  for (const auto& entry : entries_) entry->signal.request_stop();
}

void BackgroundThreads::stop_and_join() {
  std::list<std::shared_ptr<Entry>> entries;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (const auto& entry : entries_) entry->signal.request_stop();
    // Emptying the list lets the joins run without mutex_, which each ending thread needs to mark
    // itself finished; joining under the lock would deadlock. A later call finds nothing to join.
    entries.swap(entries_);
  }
  for (const auto& entry : entries) {
    if (entry->thread.joinable()) entry->thread.join();
  }
}

bool BackgroundThreads::stopping() const {
  std::lock_guard lock(mutex_);
  return stopping_;
}

std::size_t BackgroundThreads::running() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace wexlo::core
