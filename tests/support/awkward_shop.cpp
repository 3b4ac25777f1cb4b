#include "support/awkward_shop.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace wexlo::testing {
namespace {

struct Customer {
  std::string id;
  std::string name;
  std::string phone;
  std::optional<std::string> alternate_phone = std::nullopt;
  std::string created_at = "2026-01-01T00:00:00.000Z";
};

struct Order {
  std::string id;
  std::string number;
  std::optional<std::string> customer_id;
  std::string phone;
  std::string received_at;
  std::string status;
  double total;
  std::string created_by = "admin";                      // "admin" stands for the fixture's administrator
  std::optional<std::string> updated_at = std::nullopt;  // the receipt time when absent
  std::optional<std::string> expected_ready_at = std::nullopt;
  double discount = 0;
  std::optional<std::string> trashed_at = std::nullopt;
};

struct Line {
  std::string id;
  std::string order_id;
  std::string service;
  std::string type;  // piece, weight or combined
  double quantity;
  double line_total;
  std::optional<std::int64_t> line_total_minor;
  std::string created_at = "2026-03-01T00:00:00.000Z";
};

struct Piece {
  std::string id;
  std::string order_id;
  std::string line_id;
  std::int64_t position;
  bool tagged = true;
};

struct Payment {
  std::string id;
  std::string order_id;
  double amount;
  std::string method;
  std::string recorded_at;
  std::optional<std::string> voided_at = std::nullopt;
  std::string kind = "settlement";
  std::string recorded_by = "admin";
};

struct Audit {
  std::string action;
  std::string entity_type;
  std::string entity_id;
  std::string created_at;
};

const std::vector<Customer> kCustomers = {
    {"c-asha", "Asha", "9876543210"},
    {"c-asha-2", "asha", "9876500000"},  // the same name in another case, created at the same time
    {"c-bala", "Bala", "9123456780", std::nullopt, "2026-01-02T00:00:00.000Z"},
    {"c-chitra", "Chitra", "9123456780", std::nullopt, "2026-01-02 00:00:00"},  // shares Bala's phone
    {"c-deepa", "Deepa_50%", "9000000002"},
    {"c-eshan", "Eshan", "9000000003"},
    {"c-farah", "Farah", "9000000004"},
    {"c-ganesh", "Ganesh", "9000000005", "9000000001"},
    {"c-hari", "Hari", "9000000006"},
    {"c-isha", "Isha", "9000000007"},
};

const std::vector<Order> kOrders = {
    // Received at the very start of the shop day.
    {"o01", "B-0001", "c-asha", "9876543210", "2026-03-04T18:30:00.000Z", "received", 500, "admin",
     std::nullopt, "2026-03-06T11:30:00.000Z"},
    // A second before the day, in SQLite's form; ready for exactly 48 hours by its latest audit row.
    {"o02", "b-0001", "c-asha", "9876543210", "2026-03-04 18:29:59", "ready", 270, "staff",
     "2026-03-02T10:00:00Z", std::nullopt, 30},
    // No customer id: found by phone, for both customers who have it; received as the next day begins.
    {"o03", "B-0003", std::nullopt, "9123456780", "2026-03-05T18:30:00+00:00", "washing", 120},
    // Cancelled on the day (its later cancellation row), received on the day, last updated the next day.
    {"o04", "B-0004", "c-asha", "9876543210", "2026-03-05 04:00:00", "cancelled", 400, "admin",
     "2026-03-06T01:00:00Z"},
    // Written with India's offset, on the day; in the trash.
    {"o05", "B-0005", "c-bala", "9123456780", "2026-03-05T00:10:00+05:30", "received", 350, "admin",
     std::nullopt, std::nullopt, 0, "2026-03-05T07:00:00Z"},
    {"o06", "B-0006", "c-chitra", "9123456780", "2026-02-20T08:00:00.000Z", "collected", 800},
    // Migrated without pieces; the same receipt text as o08.
    {"o07", "B-0007", "c-deepa", "9000000002", "2026-03-05T10:00:00.000Z", "packing", 600},
    // Ready without any status-change audit row: waiting since its last update.
    {"o08", "B-0008", "c-deepa", "9000000002", "2026-03-05T10:00:00.000Z", "ready", 150, "admin",
     "2026-03-01T00:00:00Z"},
    // Ready for a second less than 48 hours.
    {"o09", "B-0009", "c-eshan", "9000000003", "2026-03-01T05:00:00Z", "ready", 300},
    // The last millisecond of the day, by a creator who is no counter account, discounted, promised a
    // second before now.
    {"o10", "B-0010", "c-farah", "9000000004", "2026-03-05T18:29:59.999Z", "drying", 300, "legacy",
     std::nullopt, "2026-03-05T11:59:59Z", 50},
    // Cancelled without an audit row: its last update is the time of cancellation.
    {"o11", "B-0011", "c-asha", "9876543210", "2026-02-28T00:00:00Z", "cancelled", 200, "admin",
     "2026-03-05T09:00:00Z"},
    // Cancelled by an audit row a second before the day, updated on the day: the audit row decides.
    {"o12", "B-0012", "c-isha", "9000000007", "2026-03-01T00:00:00Z", "cancelled", 90, "staff",
     "2026-03-05T08:00:00Z"},
    // A receipt time that is no time at all.
    {"o13", "B-0013", "c-ganesh", "9000000005", "not a time", "received", 75},
    // Overpaid.
    {"o14", "B-0014", "c-ganesh", "9000000005", "2026-03-05T11:00:00.000Z", "quality_check", 1000},
    {"o15", "B-0015", "c-ganesh", "9000000005", "2026-03-05T12:00:00Z", "ironing", 250},
    // The first second of the day in India's own form, whose text holds the day's date.
    {"o17", "B-0017", "c-isha", "9000000007", "2026-03-05T00:00:00+05:30", "received", 40},
    // No customer id and a phone that no customer has.
    {"o16", "B-0016", std::nullopt, "9999999999", "2026-03-03T12:00:00.000Z", "collected", 60},
};

const std::vector<Line> kLines = {
    {"l01", "o01", "Wash", "piece", 2, 500, 50000},
    {"l02", "o02", "Iron", "combined", 2.7, 300, std::nullopt},
    {"l03", "o03", "Wash", "weight", 3.5, 120, 12000},
    {"l04", "o04", "Dry clean", "piece", 1, 400, 40000},
    {"l05", "o05", "Wash", "piece", 1, 350, 35000},
    {"l06", "o06", "Dry clean", "piece", 2, 800, std::nullopt},
    {"l07", "o07", "Wash", "piece", 3, 450, 45000},
    {"l07b", "o07", "Iron", "piece", 1, 150, 15000, "2026-03-01 00:00:00"},
    {"l09", "o09", "Iron", "piece", 3, 300, 30000},
    {"l10", "o10", "Wash", "weight", 1.5, 350, 35000},
    {"l13", "o13", "Iron", "piece", 1, 75, 7500},
    {"l14", "o14", "Dry clean", "combined", 4, 1000, 100000},
    {"l15", "o15", "Iron", "piece", 5, 250, 25000},
};

const std::vector<Piece> kPieces = {
    {"p01a", "o01", "l01", 1}, {"p01b", "o01", "l01", 2, false}, {"p02", "o02", "l02", 1},
    {"p03", "o03", "l03", 1},  {"p04", "o04", "l04", 1},         {"p05", "o05", "l05", 1},
    {"p06", "o06", "l06", 1},  {"p08", "o08", "l07", 1},  // the piece of o08 is on a line of o07
    {"p09", "o09", "l09", 1},  {"p10", "o10", "l10", 1},         {"p13", "o13", "l13", 1},
    {"p14", "o14", "l14", 1},  {"p15", "o15", "l15", 1},         {"p17", "o17", "l15", 1},
};

const std::vector<Payment> kPayments = {
    {"pay01", "o01", 200, "cash", "2026-03-04T18:30:00.000Z", std::nullopt, "advance"},
    {"pay02", "o02", 270, "upi", "2026-03-05T05:00:00+00:00", std::nullopt, "settlement", "staff"},
    // The last second of the day, before its order was received.
    {"pay03", "o03", 100, "card", "2026-03-05T18:29:59Z"},
    // Taken two days before, voided on the day by the cancellation.
    {"pay04", "o04", 150, "cash", "2026-03-03T10:00:00Z", "2026-03-05T06:00:00.000Z", "advance"},
    {"pay05", "o05", 300, "upi", "2026-03-05T03:00:00Z"},
    // Taken and voided on the day, then taken again by another method.
    {"pay06", "o06", 800, "cash", "2026-03-05 06:30:00", "2026-03-05 06:35:00"},
    {"pay07", "o06", 800, "bank_transfer", "2026-03-05T06:40:00Z"},
    {"pay08", "o10", 100, "other", "2026-03-05T10:00:00Z", std::nullopt, "settlement", "legacy"},
    {"pay09", "o14", 1200, "card", "2026-03-05T12:00:00Z", std::nullopt, "advance"},
    // The last second of the day, written with the largest offset (its text holds the next day's date), for
    // an order received days before.
    {"pay10", "o09", 100, "credit", "2026-03-06T08:29:59+14:00"},
    // A second before the day, voided as the next day begins.
    {"pay11", "o02", 50, "cash", "2026-03-04T18:29:59Z", "2026-03-05T18:30:00Z", "advance", "staff"},
    // Taken days before, voided on the day, at the time written into its order as the cancellation.
    {"pay12", "o11", 200, "upi", "2026-02-28T00:00:00Z", "2026-03-05T09:00:00Z"},
    {"pay13", "o16", 60, "cash", "2026-03-03T12:00:00.000Z"},
};

const std::vector<Audit> kAudit = {
    {"order_status_changed", "order", "o02", "2026-03-02T09:00:00+00:00"},
    {"order_status_changed", "order", "o02", "2026-03-03T12:00:00.000Z"},
    {"order_status_changed", "order", "o09", "2026-03-03T12:00:01Z"},
    {"order_status_changed", "order", "o09", "2026-03-02T12:00:00Z"},
    {"order_status_changed", "order", "o01", "2026-03-04T18:31:00Z"},
    // Another kind of entity with an order's id, and another action on an order.
    {"order_status_changed", "print_job", "o08", "2026-03-05T11:00:00Z"},
    {"order_cancelled", "print_job", "o12", "2026-03-05T11:00:00Z"},
    {"payment_recorded", "order", "o09", "2026-03-05T11:00:00Z"},
    {"order_cancelled", "order", "o04", "2026-03-01T10:00:00Z"},
    {"order_cancelled", "order", "o04", "2026-03-05T06:00:00.000Z"},
    {"order_cancelled", "order", "o12", "2026-03-04T18:29:59Z"},
    // A cancellation of an order that is no longer cancelled, and of one that is not in the table.
    {"order_cancelled", "order", "o06", "2026-03-05T07:00:00Z"},
    {"order_cancelled", "order", "o-gone", "2026-03-05T07:00:00Z"},
};

}  // namespace

void fill_awkward_shop(CounterFixture& counter) {
  const std::string admin = counter.admin_id();
  auto actor = [&](const std::string& who) {
    if (who == "staff") return std::string(kAwkwardStaffId);
    if (who == "legacy") return std::string(kAwkwardLegacyId);
    return admin;
  };
  counter.execute(
      "INSERT INTO counter_accounts(id,full_name,pin_hash,pin_salt,role,active,created_at,updated_at) "
      "VALUES(?,'Ravi','x','x','staff',1,'2026-01-01T00:00:00Z','2026-01-01T00:00:00Z')",
      kAwkwardStaffId);
  for (std::string_view id : {kAwkwardStaffId, kAwkwardLegacyId}) {
    counter.execute(
        "INSERT INTO local_users(id,full_name,pin_hash,pin_salt,role,created_at,updated_at) "
        "VALUES(?,'Someone','x','x','admin','2026-01-01T00:00:00Z','2026-01-01T00:00:00Z')",
        id);
  }
  for (const Customer& c : kCustomers) {
    counter.execute(
        "INSERT INTO customers(id,customer_code,name,phone,alternate_phone,created_at,updated_at,"
        "origin_device_id) VALUES(?,?,?,?,?,?,?,'test')",
        c.id, "C-" + c.id, c.name, c.phone, c.alternate_phone, c.created_at, c.created_at);
  }
  counter.execute(
      "INSERT INTO counter_discounts(id,scope,customer_id,percent_bp,label,active,created_at,updated_at) "
      "VALUES('d-asha','customer','c-asha',500,'',1,'2026-01-01T00:00:00Z','2026-01-01T00:00:00Z')");
  for (const Order& o : kOrders) {
    const std::optional<std::string> trashed_by =
        o.trashed_at ? std::optional<std::string>(admin) : std::nullopt;
    counter.execute(
        "INSERT INTO orders(id,order_number,customer_id,customer_name,customer_phone,order_type,received_at,"
        "expected_ready_at,status,subtotal,discount_amount,total_amount,payment_status,created_by,created_at,"
        "updated_at,origin_device_id,trashed_at,trashed_by) "
        "VALUES(?,?,?,?,?,'piece',?,?,?,?,?,?,'unpaid',?,?,?,'test',?,?)",
        o.id, o.number, o.customer_id, "Customer of " + o.id, o.phone, o.received_at, o.expected_ready_at,
        o.status, o.total + o.discount, o.discount, o.total, actor(o.created_by), o.received_at,
        o.updated_at.value_or(o.received_at), o.trashed_at, trashed_by);
  }
  for (const Line& l : kLines) {
    counter.execute(
        "INSERT INTO order_items(id,order_id,item_name,service_name,service_type,quantity,rate,line_total,"
        "created_at,line_total_minor) VALUES(?,?,'Shirt',?,?,?,0,?,?,?)",
        l.id, l.order_id, l.service, l.type, l.quantity, l.line_total, l.created_at, l.line_total_minor);
  }
  for (const Piece& p : kPieces) {
    counter.execute(
        "INSERT INTO order_pieces(id,short_id,order_id,order_item_id,garment_snapshot,service_snapshot,"
        "position,total,created_at,tagged) VALUES(?,?,?,?,'Shirt','Wash',?,1,'2026-03-01T00:00:00Z',?)",
        p.id, p.id + "-tag", p.order_id, p.line_id, p.position, p.tagged);
  }
  for (const Payment& p : kPayments) {
    const std::optional<std::string> voided_by =
        p.voided_at ? std::optional<std::string>(admin) : std::nullopt;
    counter.execute(
        "INSERT INTO payments(id,order_id,amount,method,recorded_at,recorded_by,voided_at,voided_by,"
        "created_at,updated_at,origin_device_id,kind) VALUES(?,?,?,?,?,?,?,?,?,?,'counter',?)",
        p.id, p.order_id, p.amount, p.method, p.recorded_at, actor(p.recorded_by), p.voided_at, voided_by,
        p.recorded_at, p.recorded_at, p.kind);
  }
  int n = 0;
  for (const Audit& a : kAudit) {
    counter.execute(
        "INSERT INTO counter_audit(id,actor_id,action,entity_type,entity_id,details_json,created_at) "
        "VALUES(?,?,?,?,?,'{}',?)",
        "audit-" + std::to_string(++n), admin, a.action, a.entity_type, a.entity_id, a.created_at);
  }
}

}  // namespace wexlo::testing
