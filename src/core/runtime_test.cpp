// The task runtime: tasks run concurrently on pools that grow to their cap, start-up can wait for a result,
// the blocking pool is separate, and shutdown finishes what was queued.
#include "core/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace wexlo::core {
namespace {

using namespace std::chrono_literals;

// A gate that tasks wait at until `expected` of them have arrived; false when that does not happen in time
// (the pool did not run them side by side).
class Rendezvous {
 public:
  explicit Rendezvous(int expected) : expected_(expected) {}
  bool arrive_and_wait() {
    std::unique_lock lock(mutex_);
    if (++arrived_ >= expected_) all_.notify_all();
    return all_.wait_for(lock, 20s, [this] { return arrived_ >= expected_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable all_;
  int expected_;
  int arrived_ = 0;
};

TEST(Runtime, RunAndWaitHandsBackTheValueAndRunsOnAWorker) {
  Runtime runtime;
  const auto caller = std::this_thread::get_id();
  auto [value, thread] = runtime.run_and_wait([] { return std::pair(42, std::this_thread::get_id()); });
  EXPECT_EQ(value, 42);
  EXPECT_NE(thread, caller);
  EXPECT_EQ(runtime.run_blocking_and_wait([] { return std::string("done"); }), "done");
}

// A starter that fails like pthread_create under a thread limit, after letting `allowed` threads start.
ThreadStarter failing_after(int allowed) {
  auto started = std::make_shared<std::atomic<int>>(0);
  return [started, allowed](std::function<void()> body) {
    if (started->fetch_add(1) >= allowed) throw std::system_error(EAGAIN, std::generic_category());
    return std::thread(std::move(body));
  };
}

// With no thread running and none to be started, a task runs on the caller instead of waiting for ever: so
// start-up's waits return and every command is answered.
TEST(Runtime, WithoutAnyThreadTasksRunOnTheCaller) {
  Runtime runtime(RuntimeOptions{.start_thread = failing_after(0)});
  EXPECT_EQ(runtime.run_and_wait([] { return 7; }), 7);
  EXPECT_EQ(runtime.run_blocking_and_wait([] { return std::this_thread::get_id(); }),
            std::this_thread::get_id());
  std::atomic<int> ran{0};
  EXPECT_TRUE(runtime.spawn([&] { ++ran; }));
  EXPECT_TRUE(runtime.spawn_blocking([&] { ++ran; }));
  EXPECT_EQ(ran.load(), 2);  // already done when spawn returned
  EXPECT_EQ(runtime.worker_count(), 0u);
}

// A pool that has a thread but cannot start a second one queues the task for the thread it has.
TEST(Runtime, WhenNoMoreThreadsStartTasksWaitForTheRunningOne) {
  Runtime runtime(RuntimeOptions{.core_workers = 1, .start_thread = failing_after(1)});
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<std::thread::id> first_thread;
  ASSERT_TRUE(runtime.spawn([&, released] {
    first_thread.set_value(std::this_thread::get_id());
    released.wait();
  }));
  const std::thread::id worker = first_thread.get_future().get();
  std::promise<std::thread::id> second_thread;
  ASSERT_TRUE(runtime.spawn([&] { second_thread.set_value(std::this_thread::get_id()); }));
  release.set_value();
  EXPECT_EQ(second_thread.get_future().get(), worker);
  EXPECT_EQ(runtime.worker_count(), 1u);
}

TEST(Runtime, RunAndWaitPassesAnExceptionToTheCaller) {
  Runtime runtime;
  EXPECT_THROW(runtime.run_and_wait([]() -> int { throw std::runtime_error("boom"); }), std::runtime_error);
}

TEST(Runtime, WorkersGrowSoThatManyWaitingTasksDoNotStarveEachOther) {
  // Commands wait up to 30 seconds for the one database connection; 64 of them waiting at once must all be
  // running, well beyond the core of 4 threads.
  Runtime runtime;
  constexpr int kTasks = 64;
  Rendezvous rendezvous(kTasks);
  std::atomic<int> met{0};
  std::atomic<int> finished{0};
  for (int i = 0; i < kTasks; ++i) {
    ASSERT_TRUE(runtime.spawn([&] {
      if (rendezvous.arrive_and_wait()) ++met;
      ++finished;
    }));
  }
  runtime.shutdown();
  EXPECT_EQ(finished.load(), kTasks);
  EXPECT_EQ(met.load(), kTasks);
}

TEST(Runtime, NeverRunsMoreThreadsThanItsCap) {
  Runtime runtime({.core_workers = 1, .max_workers = 3});
  std::atomic<int> running{0};
  std::atomic<int> most{0};
  std::atomic<int> finished{0};
  for (int i = 0; i < 30; ++i) {
    runtime.spawn([&] {
      const int now = ++running;
      int seen = most.load();
      while (now > seen && !most.compare_exchange_weak(seen, now)) {
      }
      std::this_thread::sleep_for(2ms);
      --running;
      ++finished;
    });
  }
  runtime.shutdown();
  EXPECT_EQ(finished.load(), 30);
  EXPECT_LE(most.load(), 3);
}

TEST(Runtime, BlockingWorkRunsWhileEveryWorkerIsBusy) {
  Runtime runtime({.core_workers = 1, .max_workers = 1});
  // The only worker waits for blocking work; the blocking pool must not depend on a free worker.
  const int value = runtime.run_and_wait([&] { return runtime.run_blocking_and_wait([] { return 7; }); });
  EXPECT_EQ(value, 7);
}

TEST(Runtime, ATaskThatThrowsDoesNotTakeItsThreadDown) {
  Runtime runtime({.core_workers = 1, .max_workers = 1});
  runtime.spawn([] { throw std::runtime_error("a faulty task"); });
  EXPECT_EQ(runtime.run_and_wait([] { return 1; }), 1);
}

TEST(Runtime, ShutdownFinishesQueuedTasksAndRefusesNewOnes) {
  Runtime runtime({.core_workers = 1, .max_workers = 2});
  std::atomic<int> finished{0};
  for (int i = 0; i < 200; ++i) {
    runtime.spawn([&] { ++finished; });
    runtime.spawn_blocking([&] { ++finished; });
  }
  runtime.shutdown();
  EXPECT_EQ(finished.load(), 400);
  EXPECT_EQ(runtime.worker_count(), 0u);
  EXPECT_FALSE(runtime.spawn([] {}));
  EXPECT_FALSE(runtime.spawn_blocking([] {}));
  // Waiting on a stopped runtime still gives an answer instead of hanging.
  EXPECT_EQ(runtime.run_and_wait([] { return 3; }), 3);
}

TEST(Runtime, IdleThreadsAboveTheCoreEnd) {
  Runtime runtime({.core_workers = 1, .idle_timeout = 20ms});
  constexpr int kTasks = 8;
  Rendezvous rendezvous(kTasks);
  std::atomic<int> finished{0};
  for (int i = 0; i < kTasks; ++i) {
    runtime.spawn([&] {
      rendezvous.arrive_and_wait();
      ++finished;
    });
  }
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while ((finished.load() < kTasks || runtime.worker_count() > 1) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(finished.load(), kTasks);
  EXPECT_EQ(runtime.worker_count(), 1u);
  // The pool grows again after shrinking.
  EXPECT_EQ(runtime.run_and_wait([] { return 5; }), 5);
}

}  // namespace
}  // namespace wexlo::core
