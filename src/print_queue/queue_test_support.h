// Helpers for the print queue's tests: an order with real bill and tag documents in its jobs, printer
// profiles written straight into the database, and fake CUPS clients for outcomes a real scheduler cannot
// produce.
#pragma once

#include <string>

#include "printing/print_document.h"
#include "printing/print_test_support.h"
#include "support/counter_fixture.h"
#include "support/order_rows.h"

namespace wexlo::print_queue::test {

inline std::string bill_payload() {
  return printing::PrintDocument{printing::test::two_piece_bill()}.to_json();
}

// A strip of `count` tags with ids "T1", "T2", ...
inline printing::TagDocument tags_of(int count) {
  printing::TagDocument tags = printing::test::one_tag();
  tags.pieces.clear();
  for (int i = 1; i <= count; ++i) {
    tags.pieces.push_back({"T" + std::to_string(i), "Shirt", "Wash", static_cast<std::uint32_t>(i),
                           static_cast<std::uint32_t>(count)});
  }
  return tags;
}
inline std::string tags_payload(int count = 2) {
  return printing::PrintDocument{tags_of(count)}.to_json();
}

// Order "o-1" with a pending bill job "bill-1" and a pending tag job "tags-1", both created at one instant
// as a save writes them.
inline void order_with_bill_and_tags(testing::CounterFixture& counter, const std::string& order_id = "o-1",
                                     const std::string& order_number = "202612190001") {
  testing::insert_order(counter, {.id = order_id, .order_number = order_number, .total_amount = 100});
  testing::insert_print_job(counter, {.id = "tags-" + order_id.substr(2),
                                      .order_id = order_id,
                                      .kind = "tags",
                                      .payload_json = tags_payload()});
  testing::insert_print_job(
      counter, {.id = "bill-" + order_id.substr(2), .order_id = order_id, .payload_json = bill_payload()});
}

// Both printer roles, as a save of the profiles leaves them.
inline void use_printers(testing::CounterFixture& counter, const std::string& bill, const std::string& tags) {
  for (const auto& [kind, printer] : {std::pair<std::string, std::string>{"bill", bill}, {"tags", tags}}) {
    counter.execute(
        "INSERT INTO printer_profiles(kind,printer_id,updated_at,updated_by) VALUES(?,?,?,?) ON "
        "CONFLICT(kind) "
        "DO UPDATE SET printer_id=excluded.printer_id",
        kind, printer, "2026-12-19T05:00:00+00:00", counter.admin_id());
  }
}

// A fake lpstat that lists the given printers as idle.
inline std::string fake_lpstat(const std::filesystem::path& folder,
                               const std::vector<std::string>& printers) {
  std::string body;
  for (const std::string& printer : printers) {
    body += "echo 'printer " + printer + " is idle.  enabled since Sat 26 Dec 2026 10:00:00 AM IST'\n";
  }
  return printing::test::script(folder / "lpstat", body);
}

}  // namespace wexlo::print_queue::test
