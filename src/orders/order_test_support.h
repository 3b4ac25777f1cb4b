// Shared pieces of the order entry command tests: drafts on the seeded rate card, their quotes from the
// pricing command, save requests around them, and the clock pinned to one instant.
#pragma once

#include <string>

#include "core/clock.h"
#include "core/json.h"
#include "core/time.h"
#include "support/counter_fixture.h"

namespace wexlo::orders::testing {

// 19 Dec 2026, 11:00 in India.
inline core::Instant kSaveTime = *core::parse_timestamp("2026-12-19T05:30:00.000Z");

inline json::Json line(const std::string& garment, const std::string& service, std::uint32_t quantity) {
  return {{"garmentId", garment}, {"serviceId", service}, {"quantity", quantity}};
}

inline json::Json draft(json::Json items, const std::string& name = "Asha Patil",
                        const std::string& phone = "98765 43210") {
  return {{"customer", {{"name", name}, {"phone", phone}}}, {"items", std::move(items)}};
}

// One shirt washed and pressed, two shirts ironed.
inline json::Json shirts() {
  return draft({line("g-shirt", "svc-wash", 1), line("g-shirt", "svc-iron", 2)});
}

inline json::Json quote(wexlo::testing::CounterFixture& counter, const json::Json& order) {
  return counter.ok("counter_quote_order", {{"input", order}});
}

// The save request of `order` with the quote the pricing command gives now.
inline json::Json save_request(wexlo::testing::CounterFixture& counter, const json::Json& order,
                               const std::string& key = "key-1") {
  json::Json input = order;
  input["idempotencyKey"] = key;
  input["reviewedQuote"] = quote(counter, order);
  return input;
}

inline json::Json save(wexlo::testing::CounterFixture& counter, const json::Json& input) {
  return counter.ok("counter_save_order", {{"input", input}});
}

inline std::string save_error(wexlo::testing::CounterFixture& counter, const json::Json& input) {
  return counter.error("counter_save_order", {{"input", input}});
}

// A fixture with the clock pinned at kSaveTime (the fixture unpins it when it goes).
class PinnedCounter : public wexlo::testing::CounterFixture {
 public:
  PinnedCounter() { core::set_now_for_testing(kSaveTime); }
};

}  // namespace wexlo::orders::testing
