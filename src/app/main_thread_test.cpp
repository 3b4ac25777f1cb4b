// Work handed to the main thread runs there, never on the worker that handed it over.
#include "app/main_thread.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace wexlo::app {
namespace {

TEST(RunOnMainThread, RunsAtOnceOnTheMainThread) {
  mark_main_thread();
  bool ran = false;
  run_on_main_thread([&] { ran = true; });
  EXPECT_TRUE(ran);
}

TEST(RunOnMainThread, WorkFromAWorkerWaitsForTheMainLoop) {
  mark_main_thread();
  std::atomic<bool> ran = false;
  std::thread::id ran_on;
  // Nobody holds the main context here, as at shut-down: the work must still not run on the worker.
  std::thread worker([&] {
    run_on_main_thread([&] {
      ran_on = std::this_thread::get_id();
      ran = true;
    });
  });
  worker.join();
  EXPECT_FALSE(ran);
  for (int turns = 0; !ran && turns < 100; ++turns) g_main_context_iteration(nullptr, FALSE);
  EXPECT_TRUE(ran);
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

}  // namespace
}  // namespace wexlo::app
