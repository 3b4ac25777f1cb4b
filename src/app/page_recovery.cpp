// The rate limit of reloads after a crashed web process.
#include "app/page_recovery.h"

namespace wexlo::app {

ReloadLimit::Clock::duration ReloadLimit::next_reload(Clock::time_point now) {
  constexpr auto kWindow = std::chrono::minutes(1);
  while (!reloads_.empty() && now - reloads_.front() >= kWindow) reloads_.pop_front();
  Clock::time_point at = now;
  if (reloads_.size() >= kReloadsPerMinute) {
    at = reloads_[reloads_.size() - kReloadsPerMinute] + kWindow;
  }
  reloads_.push_back(at);
  return at - now;
}

}  // namespace wexlo::app
