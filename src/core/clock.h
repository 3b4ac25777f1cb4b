// The one source of "now" for the whole program; tests can pin it.
#pragma once

#include <chrono>
#include <optional>

namespace wexlo::core {

using Instant = std::chrono::sys_time<std::chrono::nanoseconds>;

// The current UTC time, or the pinned time while a test has set one.
Instant now_utc();

// Pins now_utc() to `instant` (nullopt goes back to the system clock). For tests only.
void set_now_for_testing(std::optional<Instant> instant);

}  // namespace wexlo::core
