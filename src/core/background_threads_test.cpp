// Background threads: a stop wakes a sleeping body at once, a step under way is finished before the thread
// ends, shutdown joins every thread and refuses new ones, and a thread that cannot start is reported.
#include "core/background_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <future>
#include <system_error>

#include "core/runtime.h"

namespace wexlo::core {
namespace {

using namespace std::chrono_literals;

TEST(BackgroundThreads, AStopWakesASleepingBodyAndTheThreadIsJoined) {
  BackgroundThreads threads;
  std::atomic<int> rounds{0};
  std::atomic<bool> woke_by_stop{false};
  ASSERT_TRUE(threads.start("sleeper", [&](const StopSignal& stop) {
    while (!stop.stop_requested()) {
      ++rounds;
      // An hour's sleep: only the stop can end it within the test.
      if (stop.wait_for(std::chrono::hours(1))) woke_by_stop = true;
    }
  }));
  while (rounds.load() == 0) std::this_thread::yield();
  EXPECT_EQ(threads.running(), 1u);
  threads.stop_and_join();
  EXPECT_TRUE(woke_by_stop);
  EXPECT_EQ(rounds.load(), 1);
  EXPECT_EQ(threads.running(), 0u);
  // After shutdown no thread starts.
  std::atomic<bool> ran{false};
  EXPECT_FALSE(threads.start("late", [&](const StopSignal&) { ran = true; }));
  EXPECT_FALSE(ran);
}

// The runtime's shutdown lets a running command finish and a background step under way complete, and joins
// the background thread only after that: nothing of ours runs once shutdown returns.
TEST(BackgroundThreads, RuntimeShutdownFinishesTheStepUnderWayThenJoins) {
  std::atomic<bool> step_done{false};
  std::atomic<bool> command_done{false};
  std::promise<void> step_started;
  std::promise<void> command_started;
  {
    Runtime runtime;
    ASSERT_TRUE(runtime.background().start("backup", [&](const StopSignal& stop) {
      step_started.set_value();
      std::this_thread::sleep_for(100ms);  // a step that must not be cut short
      step_done = true;
      (void)stop.wait_for(std::chrono::hours(1));
    }));
    ASSERT_TRUE(runtime.spawn([&] {
      command_started.set_value();
      std::this_thread::sleep_for(100ms);
      command_done = true;
    }));
    step_started.get_future().wait();
    command_started.get_future().wait();
    runtime.shutdown();
    EXPECT_TRUE(step_done);
    EXPECT_TRUE(command_done);
    EXPECT_EQ(runtime.background().running(), 0u);
  }
}

TEST(BackgroundThreads, AThrowingBodyEndsOnlyItsThreadAndEndedThreadsAreJoinedByTheNextStart) {
  BackgroundThreads threads;
  std::atomic<bool> thrown{false};
  ASSERT_TRUE(threads.start("print-submit", [&](const StopSignal&) {
    thrown = true;
    throw std::runtime_error("the printer vanished");
  }));
  while (!thrown) std::this_thread::yield();
  std::promise<void> second_ran;
  ASSERT_TRUE(threads.start("print-submit", [&](const StopSignal&) { second_ran.set_value(); }));
  second_ran.get_future().wait();
  threads.stop_and_join();
  EXPECT_EQ(threads.running(), 0u);
}

TEST(BackgroundThreads, AThreadThatCannotStartIsReportedAndItsBodyNeverRuns) {
  BackgroundThreads threads(
      [](std::function<void()>) -> std::thread { throw std::system_error(EAGAIN, std::generic_category()); });
  std::atomic<bool> ran{false};
  EXPECT_FALSE(threads.start("backup", [&](const StopSignal&) { ran = true; }));
  EXPECT_FALSE(ran);
  EXPECT_EQ(threads.running(), 0u);
}

}  // namespace
}  // namespace wexlo::core
