// Reloads after a crashed web process: at once while they are rare, then no more than three a minute.
#include "app/page_recovery.h"

#include <gtest/gtest.h>

namespace wexlo::app {
namespace {

using namespace std::chrono_literals;
using Clock = ReloadLimit::Clock;

TEST(ReloadLimit, ReloadsAtOnceUntilThreeInAMinuteThenWaitsForTheOldestToAge) {
  const Clock::time_point start{};
  struct Crash {
    Clock::duration at;
    Clock::duration wait;
  };
  const Crash crashes[] = {
      {0s, 0s},    // three crashes in quick succession reload at once
      {5s, 0s},    //
      {10s, 0s},   //
      {15s, 45s},  // the fourth waits until the first reload is a minute old (reloads at 60 s)
      {20s, 45s},  // the fifth until the second is (65 s)
      {200s, 0s},  // long after, at once again
  };
  ReloadLimit limit;
  for (const Crash& crash : crashes) {
    SCOPED_TRACE(std::chrono::duration_cast<std::chrono::seconds>(crash.at).count());
    EXPECT_EQ(limit.next_reload(start + crash.at), crash.wait);
  }
}

}  // namespace
}  // namespace wexlo::app
