// When the page's web process ends unexpectedly (a crash, the memory limit), the window reloads the page, so
// the cashier is never left with a blank window; the session lives in the program, so the reloaded page
// signs the same account back in. A page that keeps crashing is reloaded at most a few times a minute.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>

namespace wexlo::app {

inline constexpr std::size_t kReloadsPerMinute = 3;

class ReloadLimit {
 public:
  using Clock = std::chrono::steady_clock;

  // How long to wait before reloading after a crash at `now`: zero when fewer than kReloadsPerMinute
  // reloads happened in the minute before, otherwise until the oldest of them is a minute old. The reload
  // is counted at the time it will happen.
  Clock::duration next_reload(Clock::time_point now);

 private:
  std::deque<Clock::time_point> reloads_;  // times of the reloads of the last minute, oldest first
};

}  // namespace wexlo::app
