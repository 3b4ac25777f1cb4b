// The report commands on a small shop written with plain SQL: orders around midnight India time over two
// months, advances and settlements, a void, a cancellation, an edited bill with a manual discount that left
// the order overpaid, a trashed order, a creator who is no counter account, expenses and stock. Every figure
// is checked against a table worked out by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/time.h"
#include "support/counter_fixture.h"

namespace wexlo::insights {
namespace {

using json::Json;
using testing::CounterFixture;

// For literals known to parse: the optional is dereferenced without a check, so a mistyped time is
// undefined behaviour and not a test failure.
core::Instant at(std::string_view text) {
  return *core::parse_timestamp(text);
}

// Becomes one order item and `quantity` pieces. `total_minor` is the price of the whole line, not
// of one piece.
struct Line {
  const char* service;
  int quantity;
  std::int64_t total_minor;
};

// The total is not a field: `add` works it out as subtotal less discount. Rows are filled by
// position, so an order with only a later optional field, such as the trashed o5, needs nullptr in
// the places before it.
struct Order {
  const char* id;
  const char* number;
  const char* received_at;
  const char* status;
  std::int64_t subtotal_minor;
  std::int64_t discount_minor;
  const char* created_by;  // "admin", "ravi" or an id
  // May be empty: o7 has no lines and so no pieces, which keeps it out of the dashboard's queue.
  std::vector<Line> lines;
  const char* promised_at = nullptr;
  const char* updated_at = nullptr;
  const char* trashed_at = nullptr;
};

// A `voided_at` makes the same row count twice in the reports: as money taken at `recorded_at` and
// as a refund at `voided_at`.
struct Payment {
  const char* id;
  const char* order_id;
  std::int64_t amount_minor;
  const char* method;
  const char* kind;
  const char* recorded_at;
  const char* recorded_by;
  const char* voided_at = nullptr;
  const char* reason = nullptr;
};

class ReportsTest : public ::testing::Test {
 protected:
  // The order of the steps matters: `who` needs `ravi_` to fill in the creator of an order or
  // payment, and the payments name orders that must be there first.
  explicit ReportsTest(testing::CounterFixtureOptions options = {}) : counter_(std::move(options)) {
    ravi_ = counter_.create_staff("Ravi", "2468")["id"].get<std::string>();
    // This account is written to the older user table alone. Orders and payments may carry its id,
    // yet the reports find no name for it.
    counter_.execute(
        "INSERT INTO local_users(id,full_name,pin_hash,pin_salt,role,created_at,updated_at) VALUES "
        "('legacy-1','Old Owner','h','s','admin','2025-01-01T00:00:00Z','2025-01-01T00:00:00Z')");
    for (const Order& order : orders()) add(order);
    for (const Payment& payment : payments()) add(payment);
    // Two changes for o4, so that the later one has to be picked as the time since when it is
    // ready. The change of o9 is only 20 hours old on the dashboard's morning, too recent for its
    // 48-hour list.
    audit("order_status_changed", "o4", "2026-03-04T01:00:00+00:00");
    audit("order_status_changed", "o4", "2026-03-04T06:00:00+00:00");
    audit("order_status_changed", "o9", "2026-03-05T10:00:00+00:00");
    // Again two rows for one order: the order list must show the later time as the moment of
    // cancellation.
    audit("order_cancelled", "o3", "2026-03-06T02:00:00+00:00");
    audit("order_cancelled", "o3", "2026-03-06T03:30:00+00:00");
    // One expense on each of the two days and one in February, so a day, the month and the wider
    // range have different sums.
    expense("2026-03-05", 25000);
    expense("2026-03-06", 7000);
    expense("2026-02-10", 1000);
    // The three sides of the low-stock rule: exactly at the minimum counts, a minimum of 0 does
    // not, and 3 against 2 is above it.
    stock("Detergent", 5, 5);
    stock("Hangers", 0, 0);
    stock("Softener", 3, 2);
  }

  // Turns the names used in the tables into the ids that the fixture made at run time; other text,
  // such as "legacy-1", is taken as an id already.
  std::string who(const char* name) const {
    const std::string_view n(name);
    return n == "admin" ? counter_.admin_id() : n == "ravi" ? ravi_ : std::string(n);
  }

  // Day A is 2026-03-05 in India, day B 2026-03-06; the shop day turns at 18:30 UTC.
  static std::vector<Order> orders() {
    return {
        {"o1",
         "202603050001",
         "2026-03-05T04:30:00.000Z",
         "collected",
         50000,
         0,
         "admin",
         {{"Wash + Press", 2, 20000}, {"Dry Clean", 1, 30000}}},
        // 23:45 in India on day A, with a manual discount; its card advance is voided after midnight.
        {"o2",
         "202603050002",
         "2026-03-05T18:15:00.000Z",
         "received",
         10000,
         1000,
         "ravi",
         {{"Iron", 4, 10000}},
         "2026-03-07T18:15:00.000Z"},
        // 00:10 in India on day B, stored in SQLite's own time form; cancelled on day B.
        {"o3",
         "202603060001",
         "2026-03-05 18:40:00",
         "cancelled",
         30000,
         3000,
         "admin",
         {{"Wash", 3, 30000}}},
        {"o4",
         "202603040001",
         "2026-03-04T06:30:00.000Z",
         "ready",
         20000,
         0,
         "legacy-1",
         {{"Wash", 2, 20000}}},
        {"o5",
         "202603050003",
         "2026-03-05T06:30:00.000Z",
         "received",
         40000,
         0,
         "admin",
         {{"Wash", 4, 40000}},
         nullptr,
         nullptr,
         "2026-03-05T07:00:00+00:00"},
        {"o6",
         "202602100001",
         "2026-02-10T05:30:00.000Z",
         "collected",
         15000,
         0,
         "admin",
         {{"Wash", 1, 15000}}},
        {"o7", "202602200002", "2026-02-20T05:00:00.000Z", "washing", 5000, 0, "admin", {}},
        {"o8",
         "202602200001",
         "2026-02-20T05:00:00.000Z",
         "ironing",
         12000,
         0,
         "ravi",
         {{"Iron", 2, 12000}},
         "2026-03-06T05:59:59.000Z"},
        // Edited after it was paid: the total went down to 80 rupees, so it is overpaid.
        {"o9",
         "202603050004",
         "2026-03-05T08:00:00.000Z",
         "ready",
         10000,
         2000,
         "admin",
         {{"Wash + Press", 1, 10000}}},
        {"o10",
         "202602250001",
         "2026-02-25T06:00:00.000Z",
         "ready",
         3000,
         0,
         "admin",
         {{"Wash", 1, 3000}},
         nullptr,
         "2026-03-01 06:00:00"},
    };
  }

  // On day A p1, p2, p3, p5 and p8 come to 20000 + 30000 + 5000 + 20000 + 10000 = 85000. p6 falls
  // on that day too but belongs to the trashed o5, so it must not show up. p4 is taken at 00:10 on
  // day B, and p7 belongs to February. p8 is 2000 more than the 8000 that o9 now costs.
  static std::vector<Payment> payments() {
    return {
        {"p1", "o1", 20000, "cash", "advance", "2026-03-05T04:30:00.000Z", "admin"},
        {"p2", "o1", 30000, "upi", "settlement", "2026-03-05T12:00:00+00:00", "admin"},
        {"p3", "o2", 5000, "card", "advance", "2026-03-05T18:15:00.000Z", "ravi", "2026-03-05T19:00:00+00:00",
         "Wrong amount"},
        {"p4", "o3", 27000, "upi", "advance", "2026-03-05 18:40:00", "admin", "2026-03-06T03:30:00+00:00",
         "Customer cancelled"},
        {"p5", "o4", 20000, "bank_transfer", "settlement", "2026-03-05T05:30:00+00:00", "legacy-1"},
        {"p6", "o5", 40000, "cash", "advance", "2026-03-05T06:30:00.000Z", "admin"},
        {"p7", "o6", 15000, "cash", "advance", "2026-02-10T05:30:00.000Z", "admin"},
        {"p8", "o9", 10000, "cash", "settlement", "2026-03-05T09:00:00+00:00", "admin"},
    };
  }

  // Writes the order, its items and its pieces with plain SQL, so the figures under test do not
  // depend on the commands that normally create orders. Amounts are divided by 100 because these
  // columns hold rupees. The phone is made from the bill number: 202603050001 gives 9603050001,
  // the number that the phone search looks for.
  void add(const Order& o) {
    // For o2 this is 10000 - 1000 = 9000, which is the billed amount the reports must show.
    const std::int64_t total = o.subtotal_minor - o.discount_minor;
    counter_.execute(
        "INSERT INTO "
        "orders(id,order_number,customer_name,customer_phone,order_type,received_at,expected_ready_at,"
        "status,subtotal,discount_type,discount_value,discount_amount,total_amount,payment_status,created_by,"
        "created_at,updated_at,origin_device_id,trashed_at,trashed_by) "
        "VALUES(?,?,?,?,'piece',?,?,?,?,'fixed',?,?,"
        "?,'unpaid',?,?,?,'test',?,?)",
        o.id, o.number, std::string("Customer ") + o.id, "9" + std::string(o.number).substr(3), o.received_at,
        opt(o.promised_at), o.status, o.subtotal_minor / 100.0, o.discount_minor / 100.0,
        o.discount_minor / 100.0, total / 100.0, who(o.created_by), o.received_at,
        o.updated_at ? o.updated_at : o.received_at, opt(o.trashed_at),
        o.trashed_at ? std::optional<std::string>(counter_.admin_id()) : std::nullopt);
    // `position` runs on across the lines of an order: o1, with lines of 2 and 1 pieces, has
    // positions 1 to 3. The total is summed beforehand because it is written into every piece.
    int position = 0;
    int total_pieces = 0;
    for (const Line& line : o.lines) total_pieces += line.quantity;
    // The line total is stored twice, in rupees and in hundredths, and the two have to agree.
    for (std::size_t l = 0; l < o.lines.size(); ++l) {
      const std::string item = std::string(o.id) + "-i" + std::to_string(l);
      counter_.execute(
          "INSERT INTO order_items(id,order_id,item_name,service_name,service_type,quantity,rate,line_total,"
          "created_at,line_total_minor) VALUES(?,?,'Shirt',?,'piece',?,0,?,?,?)",
          item, o.id, o.lines[l].service, static_cast<double>(o.lines[l].quantity),
          o.lines[l].total_minor / 100.0, o.received_at, o.lines[l].total_minor);
      for (int q = 0; q < o.lines[l].quantity; ++q) {
        ++position;
        // The short id drops the century from the bill number, so the first piece of o1 is
        // 2603050001-1.
        counter_.execute(
            "INSERT INTO "
            "order_pieces(id,short_id,order_id,order_item_id,garment_snapshot,service_snapshot,position,"
            "total,created_at) VALUES(?,?,?,?,'Shirt',?,?,?,?)",
            item + "-" + std::to_string(position),
            std::string(o.number).substr(2) + "-" + std::to_string(position), o.id, item, o.lines[l].service,
            position, total_pieces, o.received_at);
      }
    }
  }

  // Voids are entered by the administrator whoever recorded the payment. For Ravi's p3 the two
  // differ, which lets the tests tell whether a refund is booked to the right person.
  void add(const Payment& p) {
    counter_.execute(
        "INSERT INTO "
        "payments(id,order_id,amount,method,recorded_at,recorded_by,voided_at,voided_by,void_reason,"
        "created_at,updated_at,origin_device_id,kind) VALUES(?,?,?,?,?,?,?,?,?,?,?,'counter',?)",
        p.id, p.order_id, p.amount_minor / 100.0, p.method, p.recorded_at, who(p.recorded_by),
        opt(p.voided_at), p.voided_at ? std::optional<std::string>(counter_.admin_id()) : std::nullopt,
        opt(p.reason), p.recorded_at, p.voided_at ? p.voided_at : p.recorded_at, p.kind);
  }

  // The id is made of action and time, so two rows with the same action need different times to
  // keep their ids apart.
  void audit(const char* action, const char* order_id, const char* created_at) {
    counter_.execute(
        "INSERT INTO counter_audit(id,actor_id,action,entity_type,entity_id,details_json,created_at) "
        "VALUES(?,?,?,'order',?,'{}',?)",
        std::string(action) + "-" + created_at, counter_.admin_id(), action, order_id, created_at);
  }

  // The id comes from the date alone, so a second expense on the same date would repeat it.
  void expense(const char* date, std::int64_t minor) {
    counter_.execute(
        "INSERT INTO "
        "expenses(id,expense_date,category,amount,payment_method,created_by,created_at,updated_at,"
        "origin_device_id) VALUES(?,?,'Supplies',?,'cash',?,?,?,'test')",
        std::string("e-") + date, date, minor / 100.0, counter_.admin_id(), date, date);
  }

  void stock(const char* name, double current, double minimum) {
    counter_.execute(
        "INSERT INTO inventory_items(id,name,current_quantity,unit,minimum_quantity,created_at,updated_at,"
        "origin_device_id) VALUES(?,?,?,'kg',?,'2026-01-01','2026-01-01','test')",
        std::string("s-") + name, name, current, minimum);
  }

  // A null pointer becomes an empty optional, so that the column is stored as NULL and not as an
  // empty text.
  static std::optional<std::string> opt(const char* text) {
    return text ? std::optional<std::string>(text) : std::nullopt;
  }

  // The range is given in shop time without an offset. A key in `extra` is added to it, or
  // replaces `from` or `to` if it has that name.
  static Json filter(const char* from, const char* to, Json extra = Json::object()) {
    Json f = {{"from", from}, {"to", to}};
    for (auto& [key, value] : extra.items()) f[key] = value;
    return f;
  }
  // Midnight to midnight in India, that is 18:30 UTC on the day before to 18:30 UTC.
  static Json day_a() { return filter("2026-03-05T00:00", "2026-03-06T00:00"); }
  static Json day_b() { return filter("2026-03-06T00:00", "2026-03-07T00:00"); }

  // The default limit holds the whole test shop on one page, so tests that are not about paging
  // can leave both numbers out.
  Json page(std::string_view command, const Json& f, std::uint32_t offset = 0, std::uint32_t limit = 25) {
    return counter_.ok(command, {{"filter", f}, {"offset", offset}, {"limit", limit}});
  }

  // Values that are not text are given as their JSON form, so a missing name appears as "null" and
  // does not stop the test with a type error.
  static std::vector<std::string> column(const Json& items, const char* key) {
    std::vector<std::string> out;
    for (const Json& item : items)
      out.push_back(item[key].is_string() ? item[key].get<std::string>() : item[key].dump());
    return out;
  }

  CounterFixture counter_;
  std::string ravi_;
};

// Orders count by the time of receipt, payments by the time they were recorded and refunds by the
// time of the void. Gross is 50000 + 10000 + 10000 and the discounts are 1000 + 2000, leaving
// 67000; over 3 orders the average is 22333, the third dropped. Advances are p1 and p3, 25000, and
// settlements p2, p5 and p8, 60000. Profit is 85000 collected less 25000 of expenses; what was
// billed does not enter into it.
TEST_F(ReportsTest, SummaryOfADayCountsEachFigureByItsOwnClock) {
  const Json summary = counter_.ok("counter_sales_summary", {{"filter", day_a()}});
  // The lists have an order of their own to keep. Equal amounts stand in alphabetical order here:
  // "Dry Clean" before "Wash + Press", both 30000, and cash before upi. Methods include the ones
  // with a single payment, and legacy-1 is listed for its collection although it took no order
  // that day.
  const Json expected = {
      {"orders",
       3},  // o1, o2 (23:45 in India) and the edited o9; not o3 (00:10 next day), not the trashed o5
      {"pieces", 8},
      {"grossMinor", 70000},
      {"discountMinor", 3000},
      {"netBilledMinor", 67000},
      {"averageOrderMinor", 22333},
      {"collectedMinor", 85000},  // also o4's settlement, received the day before; not the trashed o5's cash
      {"refundedMinor", 0},       // o2's advance was voided after midnight
      {"advanceCollectedMinor", 25000},
      {"balanceCollectedMinor", 60000},
      {"advanceRefundedMinor", 0},
      {"balanceRefundedMinor", 0},
      {"netCollectedMinor", 85000},
      {"cancelledCount", 0},
      {"cancelledMinor", 0},
      {"expensesMinor", 25000},
      {"profitMinor", 60000},
      {"byMethod",
       Json::array(
           {{{"method", "cash"}, {"collectedMinor", 30000}, {"refundedMinor", 0}, {"payments", 2}},
            {{"method", "upi"}, {"collectedMinor", 30000}, {"refundedMinor", 0}, {"payments", 1}},
            {{"method", "bank_transfer"}, {"collectedMinor", 20000}, {"refundedMinor", 0}, {"payments", 1}},
            {{"method", "card"}, {"collectedMinor", 5000}, {"refundedMinor", 0}, {"payments", 1}}})},
      {"byStatus", Json::array({{{"status", "collected"}, {"orders", 1}, {"netBilledMinor", 50000}},
                                {{"status", "ready"}, {"orders", 1}, {"netBilledMinor", 8000}},
                                {{"status", "received"}, {"orders", 1}, {"netBilledMinor", 9000}}})},
      {"byStaff", Json::array({{{"staffId", counter_.admin_id()},
                                {"name", "Asha Admin"},
                                {"orders", 2},
                                {"netBilledMinor", 58000},
                                {"collectedMinor", 60000},
                                {"refundedMinor", 0}},
                               {{"staffId", ravi_},
                                {"name", "Ravi"},
                                {"orders", 1},
                                {"netBilledMinor", 9000},
                                {"collectedMinor", 5000},
                                {"refundedMinor", 0}},
                               {{"staffId", "legacy-1"},
                                {"name", nullptr},
                                {"orders", 0},
                                {"netBilledMinor", 0},
                                {"collectedMinor", 20000},
                                {"refundedMinor", 0}}})},
      {"byService", Json::array({{{"service", "Dry Clean"}, {"pieces", 1}, {"amountMinor", 30000}},
                                 {{"service", "Wash + Press"}, {"pieces", 3}, {"amountMinor", 30000}},
                                 {{"service", "Iron"}, {"pieces", 4}, {"amountMinor", 10000}}})},
  };
  // Compared as text, so the order of the keys counts as well as the values.
  EXPECT_EQ(summary.dump(), expected.dump());
}

// Day B takes in p4, 27000, and gives back p4 and p3, 27000 + 5000 = 32000. That leaves -5000 net,
// and -12000 once the 7000 of expenses are taken off. Negative results are reported as they are
// and not raised to 0.
TEST_F(ReportsTest, SummaryOfTheNextDayHasTheCancellationAndTheRefunds) {
  const Json summary = counter_.ok("counter_sales_summary", {{"filter", day_b()}});
  struct Figure {
    const char* key;
    std::int64_t value;
  };
  const Figure figures[] = {
      {"orders", 0},  // o3 is cancelled
      {"collectedMinor", 27000},
      {"refundedMinor", 32000},  // o2's card advance at 00:30 and o3's advance at its cancellation
      {"advanceRefundedMinor", 32000},
      {"balanceRefundedMinor", 0},
      {"netCollectedMinor", -5000},
      {"cancelledCount", 1},
      {"cancelledMinor", 27000},
      {"expensesMinor", 7000},
      {"profitMinor", -12000},
  };
  for (const Figure& f : figures) EXPECT_EQ(summary[f.key].get<std::int64_t>(), f.value) << f.key;
  // A refund belongs to whoever recorded the payment, not to whoever voided it.
  EXPECT_EQ(column(summary["byStaff"], "name"), (std::vector<std::string>{"Asha Admin", "Ravi"}));
  // p3 was recorded by Ravi and voided by the administrator, so the two readings would give
  // different rows.
  EXPECT_EQ(summary["byStaff"][1]["refundedMinor"], 5000);
  EXPECT_EQ(column(summary["byMethod"], "method"), (std::vector<std::string>{"upi", "card"}));
  // Card is listed because of its refund alone; `payments` counts money taken in the range, and
  // there was none by card.
  EXPECT_EQ(summary["byMethod"][1]["payments"], 0);

  // Cancelled orders are left out of the billed figures unless asked for. Asked for, o3 adds its
  // 30000 less 3000 of discount.
  const Json with_cancelled =
      counter_.ok("counter_sales_summary",
                  {{"filter", filter("2026-03-06T00:00", "2026-03-07T00:00", {{"includeCancelled", true}})}});
  EXPECT_EQ(with_cancelled["orders"], 1);
  EXPECT_EQ(with_cancelled["netBilledMinor"], 27000);
  EXPECT_EQ(with_cancelled["profitMinor"], -12000);  // including cancelled orders is no filter on the money
}

// A filter on orders also narrows the payments to those of the matching orders, while the staff
// filter and the method filter look at the payment itself.
TEST_F(ReportsTest, FiltersNarrowTheFiguresAndHideTheProfit) {
  struct Case {
    const char* what;
    Json extra;
    std::int64_t orders;
    std::int64_t collected;
  };
  // Cash finds o1 and o9 with p1 and p8, 20000 + 10000. Discounted orders are o2 and o9, 5000 +
  // 10000. For ready orders the two figures cover different orders: o9 alone was received that
  // day, but p5 for the older o4 was paid on it, so 20000 + 10000 are collected.
  const Case cases[] = {
      {"Ravi's orders and payments", {{"staffId", ravi_}}, 1, 5000},
      {"cash payments, and orders with a cash payment", {{"paymentMethods", {"cash"}}}, 2, 30000},
      {"discounted orders", {{"discountedOnly", true}}, 2, 15000},
      {"a bill number", {{"search", "0002"}}, 1, 5000},
      {"a phone number with its country code", {{"search", "+91 96030 50001"}}, 1, 50000},
      {"ready orders", {{"statuses", {"ready"}}}, 1, 30000},
  };
  for (const Case& c : cases) {
    const Json summary = counter_.ok("counter_sales_summary",
                                     {{"filter", filter("2026-03-05T00:00", "2026-03-06T00:00", c.extra)}});
    EXPECT_EQ(summary["orders"], c.orders) << c.what;
    EXPECT_EQ(summary["collectedMinor"], c.collected) << c.what;
    // The profit must be null and not 0: a zero would read as a real result.
    EXPECT_TRUE(summary["profitMinor"].is_null()) << c.what;
  }
}

// Summary and lists are separate commands, so this guards against a rule, such as leaving out the
// trash, being changed in one and not in the other.
TEST_F(ReportsTest, TheListsAddUpToTheSummary) {
  // Besides the two days, a range over two months that holds every order and payment of the shop,
  // the trashed and cancelled ones among them.
  for (const Json& f : {day_a(), day_b(), filter("2026-02-01T00:00", "2026-04-01T00:00")}) {
    const Json summary = counter_.ok("counter_sales_summary", {{"filter", f}});
    // The largest page allowed, so that the list is complete. With a smaller one the sums below
    // could miss rows while `total` still agreed.
    const Json orders = page("counter_sales_orders", f, 0, 100);
    const Json money = page("counter_sales_transactions", f, 0, 100);
    std::int64_t billed = 0, collected = 0, refunded = 0;
    for (const Json& row : orders["items"]) billed += row["totalMinor"].get<std::int64_t>();
    // Refund rows carry a positive amount and are told apart by `kind`, so they are summed
    // separately here and not subtracted.
    for (const Json& row : money["items"]) {
      (row["kind"] == "payment" ? collected : refunded) += row["amountMinor"].get<std::int64_t>();
    }
    EXPECT_EQ(orders["total"], summary["orders"]) << f.dump();
    EXPECT_EQ(billed, summary["netBilledMinor"].get<std::int64_t>()) << f.dump();
    EXPECT_EQ(collected, summary["collectedMinor"].get<std::int64_t>()) << f.dump();
    EXPECT_EQ(refunded, summary["refundedMinor"].get<std::int64_t>()) << f.dump();
  }
}

// Newest receipt first: o2 at 18:15, o9 at 08:00 and o1 at 04:30 UTC.
TEST_F(ReportsTest, OrderListRowsCarryPaymentsBalancesAndCancellations) {
  const Json day = page("counter_sales_orders", day_a());
  EXPECT_EQ(day["total"], 3);
  EXPECT_EQ(column(day["items"], "id"), (std::vector<std::string>{"o2", "o9", "o1"}));
  const Json& o2 = day["items"][0];
  EXPECT_EQ(o2["paidMinor"], 0);  // its only payment was voided
  EXPECT_EQ(o2["balanceMinor"], 9000);
  // A voided payment no longer counts as paid, yet its method stays in the list.
  EXPECT_EQ(o2["methods"], Json::array({"card"}));
  EXPECT_EQ(o2["staffName"], "Ravi");
  EXPECT_EQ(o2["pieceCount"], 4);
  EXPECT_EQ(o2["cancelledAt"], nullptr);
  // 8000 billed less 10000 paid would be -2000; the balance stops at 0, while the paid amount is
  // shown in full.
  EXPECT_EQ(day["items"][1]["balanceMinor"], 0);  // overpaid after the edit
  EXPECT_EQ(day["items"][1]["paidMinor"], 10000);
  EXPECT_EQ(day["items"][2]["methods"], Json::array({"cash", "upi"}));

  const Json cancelled = page("counter_sales_orders",
                              filter("2026-03-06T00:00", "2026-03-07T00:00", {{"includeCancelled", true}}));
  ASSERT_EQ(cancelled["items"].size(), 1u);
  EXPECT_EQ(cancelled["items"][0]["cancelledAt"], "2026-03-06T03:30:00+00:00");  // the later of two rows
  // With its payment voided, o3 would owe 27000 by plain subtraction; a cancelled order owes
  // nothing.
  EXPECT_EQ(cancelled["items"][0]["balanceMinor"], 0);
  // The stored text is passed on unchanged, here in SQLite's form without an offset.
  EXPECT_EQ(cancelled["items"][0]["receivedAt"], "2026-03-05 18:40:00");

  // o7 and o8 were received at the same instant, so the id decides, in descending order like the
  // time. o7 is listed although it has no pieces.
  const Json february = page("counter_sales_orders", filter("2026-02-01T00:00", "2026-03-01T00:00"));
  EXPECT_EQ(column(february["items"], "id"), (std::vector<std::string>{"o10", "o8", "o7", "o6"}));
  EXPECT_EQ(february["items"][0]["staffName"], "Asha Admin");

  // Offset 3 is just past the third and last row. The page is empty, but the count must still be 3
  // so that a pager can find its way back.
  const Json beyond = page("counter_sales_orders", day_a(), 3, 25);
  EXPECT_EQ(beyond["items"], Json::array());
  EXPECT_EQ(beyond["total"], 3);
}

// A payment and its void are two entries with times of their own. On day B p4 appears twice,
// refunded at 09:00 and taken at 00:10 in India, with the refund of p3 at 00:30 between them.
// Times are compared as instants: p4's payment is stored in SQLite's form and still takes its
// proper place.
TEST_F(ReportsTest, PaymentListHasPaymentsAndRefundsNewestFirst) {
  const Json day = page("counter_sales_transactions", day_a());
  EXPECT_EQ(day["total"], 5);
  EXPECT_EQ(column(day["items"], "id"), (std::vector<std::string>{"p3", "p2", "p8", "p5", "p1"}));
  EXPECT_EQ(day["items"][3]["staffName"], nullptr);  // recorded by an id that is no counter account

  const Json next = page("counter_sales_transactions", day_b());
  EXPECT_EQ(next["total"], 3);
  EXPECT_EQ(column(next["items"], "id"), (std::vector<std::string>{"p4", "p3", "p4"}));
  EXPECT_EQ(column(next["items"], "kind"), (std::vector<std::string>{"refund", "refund", "payment"}));
  const Json& refund = next["items"][1];
  // For a refund, `at` is the time of the void and not the time the money was taken.
  EXPECT_EQ(refund["at"], "2026-03-05T19:00:00+00:00");
  EXPECT_EQ(refund["amountMinor"], 5000);
  EXPECT_EQ(refund["staffName"], "Ravi");
  EXPECT_EQ(refund["voidedByName"], "Asha Admin");
  EXPECT_EQ(refund["voidReason"], "Wrong amount");
  EXPECT_EQ(refund["orderStatus"], "received");

  // Skips p3 and p2 of the five and takes the next two, in the same order as on the full page.
  const Json second = page("counter_sales_transactions", day_a(), 2, 2);
  EXPECT_EQ(column(second["items"], "id"), (std::vector<std::string>{"p8", "p5"}));
}

// Each point counts by the same rules as a summary of its own day, so the middle one repeats the
// figures of day A.
TEST_F(ReportsTest, GraphPointsSplitTheRangeIntoShopDays) {
  const Json series =
      counter_.ok("counter_sales_series",
                  {{"filter", filter("2026-03-04T00:00", "2026-03-07T00:00")}, {"bucket", "day"}});
  EXPECT_EQ(series["bucket"], "day");
  struct Point {
    const char* bucket;
    std::int64_t orders, pieces, net, collected, advance_collected, refunded, advance_refunded;
  };
  // On the 4th o4 is billed at 20000 but nothing is collected, as its settlement came a day later.
  // On the 6th o3 is cancelled and leaves no order, while its advance and both refunds still
  // count.
  const Point points[] = {
      {"2026-03-04", 1, 2, 20000, 0, 0, 0, 0},
      {"2026-03-05", 3, 8, 67000, 85000, 25000, 0, 0},
      {"2026-03-06", 0, 0, 0, 27000, 27000, 32000, 32000},
  };
  // Stops the test before the loop reads points that are not there.
  ASSERT_EQ(series["points"].size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    const Json& p = series["points"][i];
    const Point& e = points[i];
    EXPECT_EQ(p["bucket"], e.bucket);
    EXPECT_EQ(p["orders"], e.orders) << e.bucket;
    EXPECT_EQ(p["pieces"], e.pieces) << e.bucket;
    EXPECT_EQ(p["netBilledMinor"], e.net) << e.bucket;
    EXPECT_EQ(p["collectedMinor"], e.collected) << e.bucket;
    EXPECT_EQ(p["advanceCollectedMinor"], e.advance_collected) << e.bucket;
    // The settlements are what remains after the advances: 85000 - 25000 = 60000 on the 5th.
    EXPECT_EQ(p["balanceCollectedMinor"], e.collected - e.advance_collected) << e.bucket;
    EXPECT_EQ(p["refundedMinor"], e.refunded) << e.bucket;
    EXPECT_EQ(p["advanceRefundedMinor"], e.advance_refunded) << e.bucket;
  }

  // A range across midnight in India. The hours are labelled in shop time, so the second begins
  // the new date; there is no third point for 01:00, where the range ends.
  const Json hourly =
      counter_.ok("counter_sales_series",
                  {{"filter", filter("2026-03-05T23:00", "2026-03-06T01:00")}, {"bucket", "hour"}});
  EXPECT_EQ(column(hourly["points"], "bucket"),
            (std::vector<std::string>{"2026-03-05T23:00", "2026-03-06T00:00"}));
  EXPECT_EQ(hourly["points"][0]["orders"], 1);              // o2 at 23:45
  EXPECT_EQ(hourly["points"][1]["collectedMinor"], 27000);  // o3's advance at 00:10
  EXPECT_EQ(hourly["points"][1]["refundedMinor"], 5000);    // o2's void at 00:30

  // Month labels carry no day. February's four orders are o6, o7, o8 and o10.
  const Json monthly =
      counter_.ok("counter_sales_series",
                  {{"filter", filter("2026-02-01T00:00", "2026-04-01T00:00")}, {"bucket", "month"}});
  EXPECT_EQ(column(monthly["points"], "bucket"), (std::vector<std::string>{"2026-02", "2026-03"}));
  EXPECT_EQ(monthly["points"][0]["orders"], 4);
}

// Ravi is switched off first and must stay in the list, since his past orders can still be
// filtered. legacy-1 also made an order and took a payment, but is left out because it is no
// counter account.
TEST_F(ReportsTest, StaffOptionsListEveryoneWhoTookOrMadeMoney) {
  counter_.ok("counter_set_staff_active", {{"userId", ravi_}, {"active", false}});
  const Json options = counter_.ok("counter_sales_staff_options");
  EXPECT_EQ(options, Json::array({{{"id", counter_.admin_id()}, {"fullName", "Asha Admin"}},
                                  {{"id", ravi_}, {"fullName", "Ravi"}}}));
}

// The time is chosen to sit on the edges: o4 has been ready for exactly 48 hours, and the promise
// for o8 passed one second ago. The recent orders include the cancelled o3 but not the trashed o5,
// and o6 drops out as the ninth.
TEST_F(ReportsTest, DashboardOfTheNextMorning) {
  core::set_now_for_testing(at("2026-03-06T06:00:00.250Z"));  // 11:30 in India on day B
  const Json d = counter_.ok("counter_dashboard_overview");
  EXPECT_EQ(d["generatedAt"], "2026-03-06T06:00:00.250Z");
  EXPECT_EQ(d["todayDate"], "2026-03-06");
  EXPECT_EQ(d["monthStartDate"], "2026-03-01");
  // Today's figures must equal those of the sales summary for the whole day B. The clock stands at
  // 11:30, but nothing in the shop is recorded later that day.
  const Json day = counter_.ok("counter_sales_summary", {{"filter", day_b()}});
  for (const char* key :
       {"orders", "collectedMinor", "refundedMinor", "cancelledCount", "expensesMinor", "profitMinor"})
    EXPECT_EQ(d["today"][key], day[key]) << key;
  EXPECT_EQ(d["today"]["byService"], Json::array());
  struct Figure {
    const char* key;
    std::int64_t value;
  };
  // Orders are o1, o2, o4 and o9: 50000 + 9000 + 20000 + 8000 = 87000, on average 21750. Collected
  // is 85000 from day A plus 27000 from day B. Less 32000 refunded and 32000 of expenses, 48000
  // remain. The February rows must not enter.
  const Figure month[] = {{"orders", 4},
                          {"pieces", 10},
                          {"netBilledMinor", 87000},
                          {"averageOrderMinor", 21750},
                          {"collectedMinor", 112000},
                          {"refundedMinor", 32000},
                          {"cancelledCount", 1},
                          {"expensesMinor", 32000},
                          {"profitMinor", 48000}};
  for (const Figure& f : month) EXPECT_EQ(d["monthToDate"][f.key], f.value) << f.key;

  // Received is o2 alone, as o5 is in the trash; in process is o8; ready are o4, o9 and o10.
  EXPECT_EQ(d["queue"], Json({{"received", 1}, {"inProcess", 1}, {"ready", 3}}));  // o7 has no pieces
  // 9000 + 12000 + 3000 = 24000. o4 is paid in full, and the 2000 overpaid on o9 are not taken
  // off.
  EXPECT_EQ(d["receivable"], Json({{"orders", 3}, {"minor", 24000}}));             // o2, o8, o10
  EXPECT_EQ(d["lowStockCount"], 1);

  // Ready for 48 hours: o10 since its last update (no stage row), o4 since its latest stage change.
  EXPECT_EQ(d["readyWaiting"]["total"], 2);
  EXPECT_EQ(column(d["readyWaiting"]["orders"], "id"), (std::vector<std::string>{"o10", "o4"}));
  EXPECT_EQ(d["readyWaiting"]["orders"][0]["sinceAt"], "2026-03-01 06:00:00");
  // Counted from the last update of 1 March at 06:00 UTC, five full days before.
  EXPECT_EQ(d["readyWaiting"]["orders"][0]["daysWaiting"], 5);
  EXPECT_EQ(d["readyWaiting"]["orders"][1]["daysWaiting"], 2);
  EXPECT_EQ(d["readyWaiting"]["orders"][1]["overdue"], false);

  EXPECT_EQ(d["inProcess"]["total"], 2);
  const Json& first = d["inProcess"]["orders"][0];
  EXPECT_EQ(first["id"], "o8");  // the earliest promise first, one second overdue
  EXPECT_EQ(first["overdue"], true);
  // From 20 February 05:00 to 6 March 06:00 UTC are 14 days and an hour; in this list the wait
  // starts at the receipt.
  EXPECT_EQ(first["daysWaiting"], 14);
  EXPECT_EQ(first["balanceMinor"], 12000);
  // o2 is promised for the following day. Its place after o8 comes from that later promise, not
  // from its receipt.
  EXPECT_EQ(d["inProcess"]["orders"][1]["overdue"], false);

  // The eight greatest stored receipt texts: SQLite's own form sorts below the RFC 3339 texts of that day.
  EXPECT_EQ(column(d["recentOrders"], "id"),
            (std::vector<std::string>{"o2", "o9", "o1", "o3", "o4", "o10", "o8", "o7"}));

  core::set_now_for_testing(at("2026-03-06T05:59:00Z"));  // o4 has waited 47 hours 59 minutes
  EXPECT_EQ(column(counter_.ok("counter_dashboard_overview")["readyWaiting"]["orders"], "id"),
            (std::vector<std::string>{"o10"}));
}

// The report has no date argument and takes the day from the clock, so the test moves the clock
// from the last second of day A to the first of day B, and then to a day without records.
TEST_F(ReportsTest, DailyReportOfEachShopDay) {
  core::set_now_for_testing(at("2026-03-05T18:29:59Z"));  // 23:59:59 in India on day A
  const Json a = counter_.ok("counter_daily_report");
  // Rows go by bill number. A bill is listed if it was received or had money moving that day, so
  // o4 from the day before appears with 0 billed. Card and bank transfer share one column: 5000 +
  // 20000 = 25000. Net is cash + upi + other - refunds, so o9 nets 10000 although 8000 were
  // billed.
  const Json expected_a = {
      {"shopDate", "2026-03-05"},
      {"rows", Json::array({
                   {{"billNumber", "202603040001"},
                    {"billedMinor", 0},
                    {"cashMinor", 0},
                    {"upiMinor", 0},
                    {"otherMinor", 20000},
                    {"refundedMinor", 0},
                    {"netMinor", 20000}},
                   {{"billNumber", "202603050001"},
                    {"billedMinor", 50000},
                    {"cashMinor", 20000},
                    {"upiMinor", 30000},
                    {"otherMinor", 0},
                    {"refundedMinor", 0},
                    {"netMinor", 50000}},
                   {{"billNumber", "202603050002"},
                    {"billedMinor", 9000},
                    {"cashMinor", 0},
                    {"upiMinor", 0},
                    {"otherMinor", 5000},
                    {"refundedMinor", 0},
                    {"netMinor", 5000}},
                   {{"billNumber", "202603050004"},
                    {"billedMinor", 8000},
                    {"cashMinor", 10000},
                    {"upiMinor", 0},
                    {"otherMinor", 0},
                    {"refundedMinor", 0},
                    {"netMinor", 10000}},
               })},
      {"totals",
       {{"billedMinor", 67000},
        {"cashMinor", 30000},
        {"upiMinor", 30000},
        {"otherMinor", 25000},
        {"refundedMinor", 0},
        {"netMinor", 85000}}},
  };
  EXPECT_EQ(a.dump(), expected_a.dump());

  // One second later the report is that of a new day, with nothing carried over from the one
  // before.
  core::set_now_for_testing(at("2026-03-05T18:30:00Z"));  // midnight in India: day B
  const Json b = counter_.ok("counter_daily_report");
  EXPECT_EQ(b["shopDate"], "2026-03-06");
  EXPECT_EQ(column(b["rows"], "billNumber"), (std::vector<std::string>{"202603050002", "202603060001"}));
  EXPECT_EQ(b["rows"][0]["netMinor"], -5000);  // voided today, taken yesterday
  EXPECT_EQ(b["rows"][1]["billedMinor"], 0);   // cancelled: listed through its payments only
  EXPECT_EQ(b["rows"][1]["upiMinor"], 27000);
  // 27000 taken at 00:10 and given back at 09:00 cancel out, but both stay visible in their
  // columns.
  EXPECT_EQ(b["rows"][1]["netMinor"], 0);
  // The 32000 refunded are p3 and p4 together, set against 27000 taken: -5000.
  EXPECT_EQ(b["totals"], Json({{"billedMinor", 0},
                               {"cashMinor", 0},
                               {"upiMinor", 27000},
                               {"otherMinor", 0},
                               {"refundedMinor", 32000},
                               {"netMinor", -5000}}));

  // A day without records still gives a full report, with an empty list and zero totals. The
  // literal text also pins the order of the keys.
  core::set_now_for_testing(at("2026-01-10T10:00:00Z"));
  EXPECT_EQ(counter_.ok("counter_daily_report").dump(),
            R"({"shopDate":"2026-01-10","rows":[],"totals":{"billedMinor":0,"cashMinor":0,"upiMinor":0,)"
            R"("otherMinor":0,"refundedMinor":0,"netMinor":0}})");
}

// Where a request is wrong in two ways, the message tells which check comes first: page limits and
// bucket before the filter.
TEST_F(ReportsTest, RefusalsComeInTheOrderOfTheChecks) {
  struct Case {
    const char* command;
    Json args;
    std::string message;
  };
  const Json good = day_a();
  // A date without a time of day, which the filter refuses.
  const Json bad = filter("2026-03-05", "2026-03-06T00:00");
  // The largest page and offset, 100 and 100000, pass their check, so there the filter's message
  // appears. The hourly range is 32 days, the daily one 367 and the last eight days over ten
  // years.
  const Case cases[] = {
      {"counter_sales_orders",
       {{"filter", bad}, {"offset", 0}, {"limit", 101}},
       "Choose a page of 1 to 100 rows starting at most 100000 rows in."},
      {"counter_sales_orders",
       {{"filter", good}, {"offset", 0}, {"limit", 0}},
       "Choose a page of 1 to 100 rows starting at most 100000 rows in."},
      {"counter_sales_transactions",
       {{"filter", good}, {"offset", 100001}, {"limit", 25}},
       "Choose a page of 1 to 100 rows starting at most 100000 rows in."},
      {"counter_sales_orders",
       {{"filter", bad}, {"offset", 100000}, {"limit", 100}},
       "From must be a shop-time date and time like 2026-03-05T09:30."},
      {"counter_sales_series",
       {{"filter", bad}, {"bucket", "week"}},
       "Choose a graph bucket of hour, day or month."},
      {"counter_sales_series",
       {{"filter", bad}, {"bucket", "day"}},
       "From must be a shop-time date and time like 2026-03-05T09:30."},
      {"counter_sales_series",
       {{"filter", filter("2026-01-01T00:00", "2026-02-02T00:00")}, {"bucket", "hour"}},
       "A hourly graph can cover at most 31 days. Choose a shorter range or a wider bucket."},
      {"counter_sales_series",
       {{"filter", filter("2025-01-01T00:00", "2026-01-03T00:00")}, {"bucket", "day"}},
       "A daily graph can cover at most 366 days. Choose a shorter range or a wider bucket."},
      {"counter_sales_summary",
       {{"filter", filter("2026-03-05T00:00", "2036-03-13T00:00")}},
       "Choose a range of at most 10 years."},
  };
  for (const Case& c : cases) EXPECT_EQ(counter_.error(c.command, c.args), c.message) << c.args.dump();
  // The longest spans each bucket takes.
  counter_.ok("counter_sales_series",
              {{"filter", filter("2026-01-01T00:00", "2026-02-01T23:59")}, {"bucket", "hour"}});
  // 366 days and 23:59 are accepted, so the limits count whole days begun and finished; the range
  // refused above is one minute longer. The hourly case just before does the same with 31 days.
  counter_.ok("counter_sales_series",
              {{"filter", filter("2025-01-01T00:00", "2026-01-02T23:59")}, {"bucket", "day"}});
  // Without `to` the filter is refused; the wording is left open, only that there is one.
  EXPECT_NE(counter_.error("counter_sales_summary", {{"filter", {{"from", "2026-03-05T00:00"}}}}), "");
}

TEST_F(ReportsTest, StaffSeeOnlyTheDailyReport) {
  counter_.sign_in(ravi_, "2468");
  struct Case {
    const char* command;
    Json args;
    const char* action;
  };
  // The arguments are valid in each case, so the refusal can come only from the role. `action` is
  // the part of the sentence that differs between commands.
  const Case cases[] = {
      {"counter_dashboard_overview", Json::object(), "view the dashboard"},
      {"counter_sales_summary", {{"filter", day_a()}}, "view sales"},
      {"counter_sales_orders", {{"filter", day_a()}, {"offset", 0}, {"limit", 25}}, "view sales orders"},
      {"counter_sales_transactions",
       {{"filter", day_a()}, {"offset", 0}, {"limit", 25}},
       "view sales transactions"},
      {"counter_sales_series", {{"filter", day_a()}, {"bucket", "day"}}, "view the sales graph"},
      {"counter_sales_staff_options", Json::object(), "view the sales staff filter"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(counter_.error(c.command, c.args),
              fmt::format("Administrator access is required to {}.", c.action));
  }
  // The daily report is open to staff, but still needs a signed-in account, as the locked counter
  // shows next.
  EXPECT_TRUE(counter_.ok("counter_daily_report").is_object());
  counter_.call("counter_lock");
  EXPECT_EQ(counter_.error("counter_daily_report"), "Log in before using the local counter.");
  EXPECT_EQ(counter_.error("counter_export_daily_report_csv"), "Log in before using the local counter.");
}

// Works on a fresh fixture without the shop of the other tests. The average must be 0 and not a
// division by zero, and the profit 0 and not null, because no filter narrows it.
TEST(ReportsOnAnEmptyShop, EveryFigureIsZero) {
  CounterFixture counter;
  const Json summary = counter.ok("counter_sales_summary",
                                  {{"filter", {{"from", "2026-03-05T00:00"}, {"to", "2026-03-06T00:00"}}}});
  for (const char* key : {"orders", "netBilledMinor", "averageOrderMinor", "collectedMinor", "expensesMinor",
                          "profitMinor", "cancelledCount"}) {
    EXPECT_EQ(summary[key], 0) << key;
  }
  // Empty lists must be arrays, not null, so that a reader can loop over them.
  for (const char* key : {"byMethod", "byStatus", "byStaff", "byService"})
    EXPECT_EQ(summary[key], Json::array());
  // The administrator exists but has made no order and taken no payment, and so is not an option.
  EXPECT_EQ(counter.ok("counter_sales_staff_options"), Json::array());
}

// The names are equal when case is ignored, so the id has to decide. b-acct is inserted first, so
// rows returned in the order of insertion would fail.
TEST(ReportsStaffOptions, NamesDifferingOnlyInCaseSortById) {
  CounterFixture counter;
  for (const char* id : {"b-acct", "a-acct"}) {
    counter.execute(
        "INSERT INTO counter_accounts(id,full_name,pin_hash,pin_salt,role,active,created_at,updated_at) "
        "VALUES(?,?,'h','s','staff',1,'2026-01-01','2026-01-01')",
        id, std::string_view(id) == "a-acct" ? "RAVI" : "ravi");
    counter.execute(
        "INSERT INTO local_users(id,full_name,pin_hash,pin_salt,role,created_at,updated_at) "
        "VALUES(?,'x','h','s','admin','2026-01-01','2026-01-01')",
        id);
  }
  // b-acct is known through an order and a-acct, below, through a payment, so both ways into the
  // list are used.
  counter.execute(
      "INSERT INTO "
      "orders(id,order_number,customer_name,customer_phone,order_type,received_at,created_by,created_at,"
      "updated_at,origin_device_id) "
      "VALUES('o','1','C','9876543210','piece','2026-01-01','b-acct','x','x','t')");
  counter.execute(
      "INSERT INTO "
      "payments(id,order_id,amount,method,recorded_at,recorded_by,created_at,updated_at,origin_device_id)"
      " VALUES('p','o',1,'cash','2026-01-01','a-acct','x','x','t')");
  std::vector<std::string> ids;
  for (const Json& option : counter.ok("counter_sales_staff_options"))
    ids.push_back(option["id"].get<std::string>());
  EXPECT_EQ(ids, (std::vector<std::string>{"a-acct", "b-acct"}));
}

}  // namespace
}  // namespace wexlo::insights
