// The save dialog's hand-over between a worker and the main thread, without opening a window: a worker never
// waits forever once the main loop has ended, and the main thread is refused outright.
#include "app/dialogs.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "app/main_thread.h"

namespace wexlo::app {
namespace {

const core::SaveDialogRequest kReportRequest{"Save the daily report", "daily-report-2026-12-21.csv",
                                             "CSV files", "*.csv"};

TEST(GtkSaveDialog, RefusesTheMainThread) {
  mark_main_thread();
  auto dialog = std::make_shared<GtkSaveDialog>();
  auto chosen = dialog->choose_save_path(kReportRequest);
  ASSERT_FALSE(chosen);
  EXPECT_FALSE(chosen.error().empty());
}

TEST(GtkSaveDialog, AWaitingWorkerIsAnsweredAsCancelledAtShutDown) {
  mark_main_thread();
  auto dialog = std::make_shared<GtkSaveDialog>();
  auto asked = std::async(std::launch::async, [&] { return dialog->choose_save_path(kReportRequest); });
  // The dialog never opens: the main loop does not turn. The worker waits...
  EXPECT_EQ(asked.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  // ...until the shell shuts the service down.
  dialog->shut_down();
  ASSERT_EQ(asked.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  auto chosen = asked.get();
  ASSERT_TRUE(chosen) << chosen.error();
  EXPECT_FALSE(chosen->has_value());
  // The hand-over still queued on the main loop opens nothing once the service is shut down.
  for (int turns = 0; turns < 10; ++turns) g_main_context_iteration(nullptr, FALSE);
}

TEST(GtkSaveDialog, AfterShutDownAnswersAtOnce) {
  mark_main_thread();
  auto dialog = std::make_shared<GtkSaveDialog>();
  dialog->shut_down();
  auto asked = std::async(std::launch::async, [&] { return dialog->choose_save_path(kReportRequest); });
  ASSERT_EQ(asked.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  auto chosen = asked.get();
  ASSERT_TRUE(chosen);
  EXPECT_FALSE(chosen->has_value());
}

}  // namespace
}  // namespace wexlo::app
