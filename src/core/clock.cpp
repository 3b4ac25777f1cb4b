#include "core/clock.h"

#include <atomic>

namespace wexlo::core {
namespace {

// Nanoseconds since the epoch of the pinned time; kNotPinned when the system clock is used.
constexpr std::int64_t kNotPinned = INT64_MIN;
std::atomic<std::int64_t> pinned_ns{kNotPinned};

}  // namespace

Instant now_utc() {
  const std::int64_t pinned = pinned_ns.load(std::memory_order_relaxed);
  if (pinned != kNotPinned) return Instant(std::chrono::nanoseconds(pinned));
  return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
}

void set_now_for_testing(std::optional<Instant> instant) {
  pinned_ns.store(instant ? instant->time_since_epoch().count() : kNotPinned, std::memory_order_relaxed);
}

}  // namespace wexlo::core
