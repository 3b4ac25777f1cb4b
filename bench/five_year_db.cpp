// Builds the benchmarks' five-year shop database (see five_year_db.h): the schema through the storage layer,
// then every row through prepared statements with bound parameters, one transaction per year.
#include "bench/five_year_db.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/hash.h"
#include "core/time.h"
#include "staff/account.h"
#include "storage/database_state.h"
#include "storage/migrations.h"
#include "storage/sqlite.h"

namespace wexlo::bench {
namespace {

using namespace std::chrono_literals;
using core::Instant;
using storage::Connection;
using storage::Statement;

// The device id written to `app_settings` and to the `origin_device_id` of the customers, orders,
// machines, stock items and expenses made here. Payments are the exception: their statement writes
// the fixed word `counter` in that column.
constexpr std::string_view kDeviceId = "b3c1d5e7f9a1b3c5d7e9f1a3b5c7d9e1";
// One moment, ten in the morning shop time, stamped on the setup rows so that none of them carries
// the time of the build.
constexpr std::string_view kSetupTime = "2021-12-31T04:30:00.000Z";

// splitmix64: small, fast and the same on every platform, so the file never depends on the library's
// distributions.
class Random {
 public:
  // The whole file draws from one stream, so the seed fixes every row. Adding, removing or moving
  // a single draw changes everything drawn after it, even in unrelated tables.
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    // The state grows by a fixed odd step and wraps at 64 bits, which is defined for unsigned
    // integers. The lines below only mix a copy of it, so the mixing never feeds back into the
    // state.
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // 0 .. n-1
  std::int64_t below(std::int64_t n) {
    // `n` must be above zero, since zero would divide by zero and a negative value would turn into
    // a huge unsigned one. The remainder favours small values slightly, by an amount that does not
    // matter for ranges this small next to 64 bits.
    return static_cast<std::int64_t>(next() % static_cast<std::uint64_t>(n));
  }
  // lo .. hi inclusive
  std::int64_t between(std::int64_t lo, std::int64_t hi) { return lo + below(hi - lo + 1); }
  // true with a probability of `per_mille` / 1000
  bool chance(int per_mille) { return below(1000) < per_mille; }
  // Builds a random version 4 UUID from two draws, in lower case with hyphens. It takes its bits
  // from the seeded stream, so ids repeat from build to build like all other values.
  std::string uuid() {
    static constexpr char kHex[] = "0123456789abcdef";
    // Braces guarantee that the two draws happen from left to right, so the halves cannot swap
    // between compilers.
    std::uint64_t halves[2] = {next(), next()};
    unsigned char bytes[16];
    // Shifting takes the bytes from lowest to highest whatever the machine's byte order is;
    // copying the memory would not.
    for (int i = 0; i < 16; ++i) bytes[i] = static_cast<unsigned char>(halves[i / 8] >> (8 * (i % 8)));
    // The high half of byte 6 becomes the version digit 4 and the low half stays random: 0xab
    // becomes 0x4b.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
    // The top two bits of byte 8 become binary 10, the standard variant, so that digit is 8, 9, a
    // or b.
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
    std::string text;
    text.reserve(36);
    for (int i = 0; i < 16; ++i) {
      // Hyphens go in before bytes 4, 6, 8 and 10, which gives the usual groups of 8, 4, 4, 4 and
      // 12 digits.
      if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
      text.push_back(kHex[bytes[i] >> 4]);
      text.push_back(kHex[bytes[i] & 0x0f]);
    }
    return text;
  }
  // Fills the `payload_hash` columns. Each of the four draws is padded to 16 digits, so the text
  // is always 64 long, the length of a SHA-256 in hex, but it is not computed from any payload.
  std::string hex64() {
    std::string text;
    for (int i = 0; i < 4; ++i) text += fmt::format("{:016x}", next());
    return text;
  }

 private:
  std::uint64_t state_;
};

// Runs one prepared insert and resets it for the next row. The values must come in the order of
// the statement's question marks, and `prepare()` must have filled the optional, because it is
// dereferenced without a check. A failed bind or run returns at once without the reset; the
// callers pass the error up and the build ends there.
template <class... Params>
Result<void> put(std::optional<Statement>& statement, const Params&... params) {
  TRY(storage::detail::bind_all(*statement, params...));
  TRY(statement->run());
  return statement->reset();
}

// Amounts are counted in whole paise throughout and become rupees only when written to a column
// that holds rupees, so 12345 is stored as 123.45. Sums and comparisons stay in integers and pick
// up no rounding.
double as_rupees(std::int64_t paise) {
  return static_cast<double>(paise) / 100.0;
}

// One garment and service pair that the shop offers, with its price in paise. `version` is the
// version of the rate and is copied to each order line that uses it; `weight` is the pair's share
// in the draw made by `pick_cell()`.
struct Cell {
  std::string garment_id, service_id, garment, service, service_key;
  std::int64_t price = 0, version = 0, weight = 1;
};

// What later orders need to know about a customer already in the database. `discount` mirrors the
// ten percent row in `counter_discounts`, so that an order can be priced without a query.
struct Customer {
  std::string id, name, phone;
  bool discount = false;
};

// One line of an order being built. `cell` points into `card_`, which does not change once
// `load_card()` has finished. `unit_price` is the price charged, which can be lower than the price
// in the cell.
struct Line {
  const Cell* cell;
  std::int64_t quantity, unit_price, total;
  bool tagged;
};

// A payment already inserted for the current order. A voided one stays in the list with `live`
// false, so the sums that follow must skip it.
struct Payment {
  std::string id;
  std::int64_t amount;
  std::string method;
  bool live = true;
};

// Forty first names and thirty last names give 1200 full names, so customers can share a name; the
// phone number and the code tell them apart. Changing the order or the number of names changes the
// customers drawn from the same seed.
constexpr std::array<std::string_view, 40> kFirstNames = {
    "Aarav",   "Vivaan", "Aditya", "Vihaan",  "Arjun",  "Sai",    "Reyansh", "Ayaan",  "Krishna", "Ishaan",
    "Shaurya", "Atharv", "Ananya", "Diya",    "Aadhya", "Saanvi", "Pari",    "Anika",  "Navya",   "Myra",
    "Meera",   "Kavya",  "Riya",   "Sneha",   "Pooja",  "Rahul",  "Amit",    "Suresh", "Ramesh",  "Sunita",
    "Lata",    "Geeta",  "Manoj",  "Prakash", "Vijay",  "Sachin", "Nikhil",  "Rohan",  "Tanvi",   "Shruti"};
constexpr std::array<std::string_view, 30> kLastNames = {
    "Patil",  "Deshmukh", "Kulkarni", "Joshi", "Pawar", "Jadhav",   "Shinde",    "More", "Gaikwad", "Chavan",
    "Kale",   "Bhosale",  "Sawant",   "Naik",  "Kadam", "Salunkhe", "Mane",      "Shah", "Mehta",   "Iyer",
    "Sharma", "Verma",    "Gupta",    "Reddy", "Nair",  "Pillai",   "Deshpande", "Apte", "Gokhale", "Rane"};

// These go by position with the ids in `accounts_and_settings()`: the administrator first, then
// the staff in the order of `kFiveYearStaffIds`. The last one is the account that is made
// inactive.
constexpr std::array<std::string_view, 5> kAccountNames = {"Owner Asha", "Ravi Counter", "Sunita Counter",
                                                           "Imran Counter", "Former Staff"};

// Four is the least width, not a limit: 7 becomes 0007 and 12345 stays as it is.
std::string pad4(std::int64_t n) {
  return fmt::format("{:04}", n);
}

// One draw decides, against rising limits: 44 percent cash, 46 percent UPI, 5 percent card, and
// 2.5 percent each for bank transfer and other.
std::string method_pick(Random& random) {
  const std::int64_t u = random.below(1000);
  if (u < 440) return "cash";
  if (u < 900) return "upi";
  if (u < 950) return "card";
  if (u < 975) return "bank_transfer";
  return "other";
}

// Used for what happens when an order is saved and for its print jobs. Later events use
// `at_seconds()`, so both forms appear in the file.
std::string at_millis(Instant t) {
  return core::rfc3339_millis_z(t);
}
// Rounding down means the written time is never later than the moment it stands for.
std::string at_seconds(Instant t) {
  return core::rfc3339(std::chrono::floor<std::chrono::seconds>(t));
}

// The order of the values matters. Stages are compared with `<` and `>=` to see how far an order
// got, and they index `kStageWords` and `kStageAfter`. The second table ends at `kReady`, so
// `kCollected` and `kCancelled` must not be used with it.
enum Stage {
  kReceived,
  kWashing,
  kDrying,
  kIroning,
  kQualityCheck,
  kPacking,
  kReady,
  kCollected,
  kCancelled
};
// Must stay in the order of `Stage`, which is the index; these words go into the order's status
// and the audit details.
constexpr std::array<std::string_view, 9> kStageWords = {"received", "washing",       "drying",
                                                         "ironing",  "quality_check", "packing",
                                                         "ready",    "collected",     "cancelled"};
// How long after receipt an order reaches each processing stage.
constexpr std::array<std::chrono::hours, 7> kStageAfter = {0h, 3h, 8h, 12h, 18h, 22h, 26h};

// Writes the whole history through a connection to a database that already has its schema and
// seeds. `run()` is meant to be called once: it reads the rate card, prepares the inserts, writes
// the accounts and stock, then walks the days in order. Each order is invented in memory from the
// random stream, the card and the customers so far, and its rows follow from that. The first error
// stops the run and leaves the file incomplete.
class Generator {
 public:
  Generator(Connection& db, const ShopDataOptions& options)
      : db_(db), options_(options), random_(options.seed) {}

  // The steps depend on each other. The card must be read before a line can be picked, the inserts
  // prepared before `put()` is called, and the setup transaction closed before the first year
  // opens its own.
  Result<void> run() {
    TRY(load_card());
    TRY(prepare());
    TRY(accounts_and_settings());
    // The last shop day is fixed and `days` counts back from it, so a shorter history drops the
    // earliest days. With `days` at 1 both ends are the same date.
    const std::chrono::sys_days last_day{std::chrono::year(2026) / std::chrono::December / 31};
    const std::chrono::sys_days first_day = last_day - std::chrono::days(options_.days - 1);
    // The moment the data treats as now. Ages of orders and waiting print jobs are measured from
    // here and not from the clock, which keeps the file the same whenever it is built.
    end_ = kFiveYearNow;

    // Orders per day: week ends are busier; the counts add up to exactly the orders asked for.
    std::vector<std::int64_t> weights;
    std::int64_t weight_sum = 0;
    for (int d = 0; d < options_.days; ++d) {
      const std::chrono::weekday wd{first_day + std::chrono::days(d)};
      // A week weighs 2 x 13 + 5 x 9 = 71, so a Saturday takes about 18 percent of the week's
      // orders and a weekday about 13.
      const std::int64_t w = (wd == std::chrono::Sunday || wd == std::chrono::Saturday) ? 13 : 9;
      weights.push_back(w);
      weight_sum += w;
    }
    std::int64_t cumulative = 0;
    std::int64_t handed_out = 0;
    std::optional<int> open_year;
    std::optional<storage::Transaction> transaction;
    for (int d = 0; d < options_.days; ++d) {
      const std::chrono::sys_days day = first_day + std::chrono::days(d);
      const int year = static_cast<int>(std::chrono::year_month_day(day).year());
      // An empty optional differs from any year, so the first day opens the first transaction.
      // After that a new one starts whenever the year changes.
      if (open_year != year) {
        if (transaction) TRY(transaction->commit());
        // The finished transaction is dropped before the next BEGIN, because SQLite does not nest
        // them.
        transaction.reset();
        transaction.emplace(TRY(storage::Transaction::begin(db_, "BEGIN IMMEDIATE")));
        open_year = year;
      }
      cumulative += weights[static_cast<std::size_t>(d)];
      // Rounds the running total and not each day, so no order is lost. With 100 orders and two
      // days weighing 9 and 13, the totals are 900 / 22 = 40 and 2200 / 22 = 100, so the days get
      // 40 and 60. On the last day `cumulative` equals `weight_sum` and the total is exact.
      const std::int64_t until = cumulative * options_.orders / weight_sum;
      TRY(shop_day(day, until - handed_out));
      handed_out = until;
      TRY(month_rows(day));
    }
    // The last year has no following day to close it, so it is committed here. With no days at all
    // there is nothing open.
    if (transaction) TRY(transaction->commit());
    return {};
  }

 private:
  Result<void> load_card() {
    // Reads only pairs that are configured, available and active on both sides. The full ORDER BY
    // matters: `pick_cell()` walks the cells in this order, so a different one would give
    // different orders from the same seed.
    Statement rows = TRY(db_.prepare(
        "SELECT r.garment_id, r.service_id, r.price_minor, r.version, g.name_en, s.name, s.service_key "
        "FROM garment_service_rates r JOIN garments g ON g.id = r.garment_id "
        "JOIN service_methods s ON s.id = r.service_id "
        "WHERE r.configured = 1 AND r.available = 1 AND g.active = 1 AND s.active = 1 "
        "ORDER BY g.sort_order, g.id, s.sort_order, s.id"));
    while (TRY(rows.step())) {
      Cell cell;
      cell.garment_id = TRY(rows.text("garment_id"));
      cell.service_id = TRY(rows.text("service_id"));
      cell.price = TRY(rows.integer("price_minor"));
      cell.version = TRY(rows.integer("version"));
      cell.garment = TRY(rows.text("name_en"));
      cell.service = TRY(rows.text("name"));
      cell.service_key = TRY(rows.text("service_key"));
      // Shirts and everyday wear are most of the work; bedding and lehengas are rare.
      cell.weight = cell.garment_id == "g-shirt"                                      ? 40
                    : (cell.garment_id == "g-saree" || cell.garment_id == "g-blouse") ? 8
                                                                                      : 2;
      // Ironing a shirt is the most common job of all, so it replaces the 40 just given to shirts.
      if (cell.service_key == "iron" && cell.garment_id == "g-shirt") cell.weight = 60;
      card_.push_back(std::move(cell));
    }
    // Without a cell there is nothing to sell: `card_weight_` would be 0 and `pick_cell()` would
    // ask for a number below zero.
    if (card_.empty()) return fail("the rate card has no offered cell");
    for (const Cell& cell : card_) card_weight_ += cell.weight;
    return {};
  }

  // Prepares the statements used for each day's rows, once for the whole run. Values that do not
  // vary are written into the SQL, so the question marks do not match the column list one for one;
  // check the VALUES part when changing a `put()` call.
  Result<void> prepare() {
    customer_ = TRY(db_.prepare(
        "INSERT INTO customers(id,customer_code,name,phone,address,customer_type,created_at,updated_at,"
        "origin_device_id) VALUES(?,?,?,?,?,'regular',?,?,?)"));
    // 1000 basis points are ten percent. `one_order()` uses the same 1000 for customers with
    // `discount` set, so the two must change together.
    discount_ = TRY(db_.prepare(
        "INSERT INTO counter_discounts(id,scope,customer_id,percent_bp,label,active,created_at,updated_at,"
        "updated_by) VALUES(?,'customer',?,1000,'Regular customer',1,?,?,?)"));
    sequence_ = TRY(db_.prepare("INSERT INTO order_day_sequences(day,next_number) VALUES(?,?)"));
    order_ = TRY(db_.prepare(
        "INSERT INTO orders(id,order_number,customer_id,customer_name,customer_phone,order_type,received_at,"
        "expected_ready_at,status,subtotal,discount_type,discount_value,discount_amount,total_amount,"
        "payment_status,created_by,created_at,updated_at,origin_device_id,idempotency_key,trashed_at,trashed_"
        "by) "
        "VALUES(?,?,?,?,?,'piece',?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"));
    request_ = TRY(
        db_.prepare("INSERT INTO counter_order_requests(idempotency_key,order_id,payload_hash,created_at) "
                    "VALUES(?,?,?,?)"));
    // The fixed 0 is `weight_kg`, as lines here are sold by the piece. The line's price and total
    // are stored twice, in rupees and in paise.
    item_ = TRY(db_.prepare(
        "INSERT INTO "
        "order_items(id,order_id,service_id,item_name,service_name,service_type,quantity,weight_kg,"
        "rate,line_total,created_at,garment_id,service_method_id,unit_price_minor,line_total_minor,rate_"
        "version) "
        "VALUES(?,?,?,?,?,'piece',?,0,?,?,?,?,?,?,?,?)"));
    piece_ = TRY(db_.prepare(
        "INSERT INTO order_pieces(id,short_id,order_id,order_item_id,garment_id,service_id,garment_snapshot,"
        "service_snapshot,position,total,created_at,tagged) VALUES(?,?,?,?,?,?,?,?,?,?,?,?)"));
    payment_ = TRY(db_.prepare(
        "INSERT INTO payments(id,order_id,amount,method,reference_number,recorded_at,recorded_by,voided_at,"
        "voided_by,void_reason,created_at,updated_at,origin_device_id,kind) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,"
        "'counter',?)"));
    payment_request_ = TRY(db_.prepare(
        "INSERT INTO counter_payment_requests(request_id,order_id,payment_id,payload_hash,created_at) "
        "VALUES(?,?,?,?,?)"));
    split_request_ = TRY(db_.prepare(
        "INSERT INTO counter_split_payment_requests(request_id,order_id,cash_payment_id,upi_payment_id,"
        "payload_hash,created_at) VALUES(?,?,?,?,?,?)"));
    collection_request_ = TRY(
        db_.prepare("INSERT INTO counter_collection_requests(request_id,order_id,created_at) VALUES(?,?,?)"));
    job_ = TRY(db_.prepare(
        "INSERT INTO "
        "print_jobs(id,order_id,kind,state,printer_id,os_job_id,payload_json,created_at,updated_at,"
        "last_error,skipped) VALUES(?,?,?,?,?,?,?,?,?,?,?)"));
    attempt_ = TRY(db_.prepare(
        "INSERT INTO print_job_attempts(id,print_job_id,attempted_at,finished_at,state,os_job_id,error) "
        "VALUES(?,?,?,?,?,?,?)"));
    audit_ = TRY(db_.prepare(
        "INSERT INTO counter_audit(id,actor_id,action,entity_type,entity_id,details_json,created_at) "
        "VALUES(?,?,?,'order',?,?,?)"));
    // Here the entity type is a parameter: `checklist()` puts the stage name there and the order's
    // id after it.
    stage_audit_ = TRY(db_.prepare(
        "INSERT INTO counter_audit(id,actor_id,action,entity_type,entity_id,details_json,created_at) "
        "VALUES(?,?,'pieces_matched',?,?,'{}',?)"));
    match_ = TRY(db_.prepare(
        "INSERT INTO piece_matches(id,order_id,piece_id,stage,matched_by,matched_at) VALUES(?,?,?,?,?,?)"));
    expense_ = TRY(db_.prepare(
        "INSERT INTO "
        "expenses(id,expense_date,category,description,amount,payment_method,created_by,created_at,"
        "updated_at,origin_device_id) VALUES(?,?,?,?,?,?,?,?,?,?)"));
    stock_ = TRY(db_.prepare(
        "INSERT INTO inventory_transactions(id,inventory_item_id,change_quantity,transaction_type,reason,"
        "created_by,created_at) VALUES(?,?,?,?,?,?,?)"));
    return {};
  }

  // Writes what exists before the first order: accounts, settings, machines and stock. These rows
  // are few, so they use one-off `execute` calls, and their own transaction keeps them together.
  Result<void> accounts_and_settings() {
    storage::Transaction transaction = TRY(storage::Transaction::begin(db_, "BEGIN IMMEDIATE"));
    // The administrator must stay first, because index 0 is what gives an account the admin role
    // below.
    std::vector<std::string> ids = {std::string(kFiveYearAdminId)};
    for (std::string_view id : kFiveYearStaffIds) ids.emplace_back(id);
    for (std::size_t i = 0; i < ids.size(); ++i) {
      const std::string salt = "bench-salt-" + ids[i];
      // All accounts share one PIN, but each has its own salt made from its id, so the stored
      // hashes differ and are still the same in every build.
      const std::string hash = staff::hash_pin(kFiveYearAdminPin, salt);
      const bool active = i + 1 < ids.size();  // the last staff member left at the end of 2024
      TRY(db_.execute(
          "INSERT INTO counter_accounts(id,full_name,pin_hash,pin_salt,role,active,created_at,updated_at) "
          "VALUES(?,?,?,?,?,?,?,?)",
          ids[i], kAccountNames[i], hash, salt, i == 0 ? "admin" : "staff", active ? 1 : 0, kSetupTime,
          active ? std::string(kSetupTime) : std::string("2025-01-01T04:30:00+00:00")));
      // The mirror row never carries a usable hash of the PIN.
      TRY(
          db_.execute("INSERT INTO local_users(id,full_name,pin_hash,pin_salt,role,created_at,updated_at) "
                      "VALUES(?,?,?,?,'admin',?,?)",
                      ids[i], kAccountNames[i], core::hex(core::sha256("mirror:" + ids[i])), "bench-mirror",
                      kSetupTime, kSetupTime));
    }
    // Fixed values where the schema's seeds take the clock or chance, so every build gives the same file.
    TRY(db_.execute("UPDATE app_settings SET value=? WHERE key='device_id'", kDeviceId));
    // There is no WHERE on purpose: each row of the table gets the setup time in place of the time
    // it was seeded.
    TRY(db_.execute("UPDATE app_settings SET updated_at=?", kSetupTime));
    // The same name is written into every bill's payload in `one_order()`; keep the two alike.
    TRY(db_.execute("UPDATE app_settings SET value='Wexlo Laundry, Kothrud' WHERE key='shop_name'"));
    TRY(db_.execute("UPDATE garment_service_rates SET updated_at=?", kSetupTime));
    TRY(db_.execute("UPDATE services SET created_at=?, updated_at=?", kSetupTime, kSetupTime));
    TRY(db_.execute("UPDATE app_meta SET updated_at=?", kSetupTime));
    // Machines and the inventory with two items at or below their minimum.
    const std::array<std::string_view, 4> machines = {"Front loader 1", "Front loader 2", "Dryer",
                                                      "Steam press"};
    for (std::size_t i = 0; i < machines.size(); ++i) {
      TRY(db_.execute(
          "INSERT INTO machines(id,name,machine_type,capacity,purchase_date,last_maintenance_date,"
          "next_maintenance_date,notes,created_at,updated_at,origin_device_id) "
          "VALUES(?,?,?,?,?,?,?,NULL,?,?,?)",
          fmt::format("machine-{}", i + 1), machines[i], i < 2 ? "washer" : (i == 2 ? "dryer" : "press"),
          i < 3 ? "10 kg" : "", "2021-11-15", "2026-10-01", "2027-01-10", kSetupTime, kSetupTime, kDeviceId));
    }
    struct Stock {
      std::string_view name, unit;
      double current, minimum;
    };
    // Softener, 3 against a minimum of 5, and hangers, 180 against 200, are the two low items. The
    // position gives the id, `stock-1` to `stock-8`, and `month_rows()` writes movements for the
    // first seven, so bill paper rolls have none.
    const std::array<Stock, 8> stock = {{{"Detergent", "kg", 42.5, 10},
                                         {"Softener", "l", 3, 5},
                                         {"Stain remover", "l", 6.25, 2},
                                         {"Starch", "kg", 12, 4},
                                         {"Hangers", "pcs", 180, 200},
                                         {"Garment covers", "pcs", 900, 300},
                                         {"Tag rolls", "rolls", 14, 4},
                                         {"Bill paper rolls", "rolls", 22, 0}}};
    for (std::size_t i = 0; i < stock.size(); ++i) {
      TRY(db_.execute(
          "INSERT INTO inventory_items(id,name,current_quantity,unit,minimum_quantity,purchase_cost,notes,"
          "created_at,updated_at,origin_device_id) VALUES(?,?,?,?,?,NULL,NULL,?,?,?)",
          fmt::format("stock-{}", i + 1), stock[i].name, stock[i].current, stock[i].unit, stock[i].minimum,
          kSetupTime, kSetupTime, kDeviceId));
    }
    return transaction.commit();
  }

  // The administrator takes 25 percent, the first two staff 30 and 25. The last 20 percent is
  // shared by the third and the former staff member until the end of 2024, then goes to the third
  // alone. One number is drawn on either path, so the date does not shift the stream.
  std::string_view pick_actor(std::chrono::sys_days day) {
    const bool former_here = day < std::chrono::sys_days{std::chrono::year(2025) / 1 / 1};
    const std::int64_t u = random_.below(100);
    if (u < 25) return kFiveYearAdminId;
    if (u < 55) return kFiveYearStaffIds[0];
    if (u < 80) return kFiveYearStaffIds[1];
    if (u < 90 || !former_here) return kFiveYearStaffIds[2];
    return kFiveYearStaffIds[3];
  }

  // Returns a known customer or adds a new one, dated `at`. The pointer goes into `customers_` and
  // holds only until a later call adds a customer, since the vector may then move its contents. An
  // order therefore picks its customer once and is finished before the next one starts.
  Result<const Customer*> pick_customer(const std::string& at) {
    // The first order finds an empty register and has to add a customer. After that about 7
    // percent of visits bring a new one.
    if (!customers_.empty() && !random_.chance(70)) {
      // Regulars come back more often: half the visits go to the first tenth of the register.
      const auto n = static_cast<std::int64_t>(customers_.size());
      // With 250 customers, half of these visits draw from the first 25 and the rest from all 250.
      // Below ten customers `n / 10` is 0, so the lower bound of 1 keeps the draw valid.
      const std::int64_t index =
          random_.chance(500) ? random_.below(std::max<std::int64_t>(1, n / 10)) : random_.below(n);
      return &customers_[static_cast<std::size_t>(index)];
    }
    Customer customer;
    std::string code;
    // The code is the first eight digits of the id. If it is taken, a new id is drawn too, so the
    // code always matches its id.
    do {
      customer.id = random_.uuid();
      code = "C-" + customer.id.substr(0, 8);
    } while (!codes_.insert(code).second);
    // The number of customers so far is this one's place in the register. It differs for each
    // customer, which the phone formula below relies on: 0 gives 9000104729 and 1 gives
    // 9000112648.
    const auto k = customers_.size();
    customer.name = fmt::format("{} {}", kFirstNames[random_.below(kFirstNames.size())],
                                kLastNames[random_.below(kLastNames.size())]);
    // A permutation of the ten-digit mobile numbers beginning with 9 keeps every phone different.
    customer.phone = fmt::format("9{:09}", (static_cast<std::uint64_t>(k) * 7919 + 104729) % 1'000'000'000);
    customer.discount = random_.chance(40);
    const std::optional<std::string> address =
        random_.chance(300)
            ? std::optional<std::string>(fmt::format("{} Karve Road, Pune", 1 + random_.below(400)))
            : std::nullopt;
    TRY(put(customer_, customer.id, code, customer.name, customer.phone, address, at, at, kDeviceId));
    if (customer.discount) {
      TRY(put(discount_, random_.uuid(), customer.id, at, at, kFiveYearAdminId));
    }
    // The customer joins the list only after its rows are written, so later orders cannot name one
    // whose insert failed.
    customers_.push_back(std::move(customer));
    return &customers_.back();
  }

  // A weighted draw by walking the card. With weights 60, 40 and 8, a draw of 70 passes the first
  // cell, leaves 10, and lands in the second. The draw is below the sum of the weights, so the
  // walk finds a cell and the return after the loop is not reached.
  const Cell& pick_cell() {
    std::int64_t u = random_.below(card_weight_);
    for (const Cell& cell : card_) {
      if (u < cell.weight) return cell;
      u -= cell.weight;
    }
    return card_.back();
  }

  Result<void> audit(std::string_view actor, std::string_view action, std::string_view order_id,
                     std::string_view details, std::string_view at) {
    return put(audit_, random_.uuid(), actor, action, order_id, details, at);
  }

  // Writes one payment and returns its id, which the callers need for request rows and audit
  // details. `amount` is in paise. A payment known to be voided later is written in its final
  // state at once, with the administrator as the one who voided it.
  Result<std::string> insert_payment(std::string_view order_id, std::int64_t amount, std::string_view method,
                                     std::string_view at, std::string_view actor, std::string_view kind,
                                     std::optional<std::string> voided_at,
                                     std::optional<std::string> reason) {
    std::string id = random_.uuid();
    // The chance is drawn only for UPI, because `&&` stops early. Three in ten of those get a
    // reference and the rest stay null.
    const std::optional<std::string> reference =
        method == "upi" && random_.chance(300)
            ? std::optional<std::string>(fmt::format("UPI{:012}", random_.below(1'000'000'000'000)))
            : std::nullopt;
    const std::optional<std::string> voided_by =
        voided_at ? std::optional<std::string>(kFiveYearAdminId) : std::nullopt;
    // The void is the last change to the row, so it sets `updated_at`.
    const std::string updated = voided_at ? *voided_at : std::string(at);
    TRY(put(payment_, id, order_id, as_rupees(amount), method, reference, at, actor, voided_at, voided_by,
            reason, at, updated, kind));
    return id;
  }

  // Writes a job in its final state. Jobs still waiting, or skipped, get no attempt row, while a
  // job that was sent gets exactly one. `skipped` keeps a job waiting however old it is.
  Result<void> print_job(std::string_view order_id, std::string_view kind, const std::string& payload,
                         Instant created, bool skipped, std::optional<Instant> cancelled_at) {
    const std::string id = random_.uuid();
    const std::string created_text = at_millis(created);
    const std::string printer = kind == "bill" ? "Counter_Bill" : "Counter_Tags";
    // Jobs of the last two hours are still waiting; older ones went to the printer seconds after the save.
    const bool waiting = skipped || created > end_ - 2h;
    if (waiting) {
      // Cancelling an order ends a job that has not been sent yet. A skipped job stays pending
      // even then, with its flag set.
      if (!skipped && cancelled_at) {
        return put(job_, id, order_id, kind, "failed", std::nullopt, std::nullopt, payload, created_text,
                   at_seconds(*cancelled_at), "The order was cancelled.", 0);
      }
      return put(job_, id, order_id, kind, "pending", std::nullopt, std::nullopt, payload, created_text,
                 created_text, std::nullopt, skipped ? 1 : 0);
    }
    // Of the jobs sent, 0.4 percent failed and 0.2 percent are uncertain. Only the others get a
    // number from the print system, the first being 1001, so the numbers have no gaps.
    const std::int64_t u = random_.below(1000);
    std::string state = "submitted";
    std::optional<std::string> os_job;
    std::optional<std::string> error;
    if (u < 4) {
      state = "failed";
      error = "The printer is not answering. Check that it is switched on and connected.";
    } else if (u < 6) {
      state = "uncertain";
      error = "The print system did not confirm the job. Check the printer before printing again.";
    } else {
      os_job = fmt::format("{}-{}", printer, ++os_job_number_);
    }
    const std::string attempted = at_millis(created + 1s);
    const std::string finished = at_millis(created + 3s);
    // The attempt starts one second after the job is created and ends two seconds later; that end
    // is also the job's last change.
    TRY(put(job_, id, order_id, kind, state, printer, os_job, payload, created_text, finished, error, 0));
    return put(attempt_, random_.uuid(), id, attempted, finished, state, os_job, error);
  }

  // Writes one day: the times first, then the bill counter, then the orders. A day with no orders
  // still gets its counter row, with 1 as the next number.
  Result<void> shop_day(std::chrono::sys_days day, std::int64_t count) {
    // Noon UTC is half past five in the afternoon in India, on the same date, so the key cannot
    // slip to the day before or after.
    const std::string key = core::ist_day_key(Instant(day) + 12h);
    // Orders come in between 09:00 and 19:00 shop time.
    const Instant midnight = Instant(day) - core::kIstOffset;
    std::vector<std::int64_t> offsets;
    offsets.reserve(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i)
      offsets.push_back(random_.between(9 * 3'600'000, 19 * 3'600'000 - 1));
    // Bill numbers are given out in this order, so sorting first makes a higher number mean a
    // later order within the day.
    std::sort(offsets.begin(), offsets.end());
    // The counter holds the next free number: after 40 orders it is 41.
    TRY(put(sequence_, key, count + 1));
    for (std::int64_t i = 0; i < count; ++i) {
      TRY(one_order(day, key + pad4(i + 1),
                    midnight + std::chrono::milliseconds(offsets[static_cast<std::size_t>(i)])));
    }
    return {};
  }

  // Decides an order's whole life first and then writes its rows. The order's own row comes late,
  // because its status, payment status and last update depend on the events before it. The lines,
  // payments and pieces only need its id, which is drawn at the start; foreign keys are off, so
  // payments may be inserted before their order.
  Result<void> one_order(std::chrono::sys_days day, const std::string& bill_number, Instant received) {
    const std::string order_id = random_.uuid();
    const std::string saved_at = at_millis(received);
    const std::string actor(pick_actor(day));
    const Customer& customer = *TRY(pick_customer(saved_at));

    // Lines: one to four different garment and service cells.
    std::vector<Line> lines;
    // Each chance applies to what the one before left over: 45 percent have one line, 55 x 0.55 =
    // 30 percent two, about 16 percent three and 9 percent four.
    const std::int64_t line_count = 1 + (random_.chance(450)   ? 0
                                         : random_.chance(550) ? 1
                                         : random_.chance(650) ? 2
                                                               : 3);
    // Repeated cells are rejected, so a short rate card might never fill the lines. After 20 tries
    // the order keeps what it has, which is at least one line because the first pick cannot be a
    // repeat.
    for (int tries = 0; static_cast<std::int64_t>(lines.size()) < line_count && tries < 20; ++tries) {
      const Cell& cell = pick_cell();
      if (std::any_of(lines.begin(), lines.end(), [&](const Line& l) { return l.cell == &cell; })) continue;
      const std::int64_t quantity =
          cell.garment_id == "g-shirt" ? random_.between(1, 5) : random_.between(1, 3);
      std::int64_t unit = cell.price;
      if (unit > 1000 && random_.chance(8)) unit -= 500;  // a price the cashier lowered at the counter
      lines.push_back(Line{&cell, quantity, unit, unit * quantity, cell.service_key != "iron"});
    }
    // `pieces` counts everything and `tagged` leaves out ironing. They differ on mixed orders: the
    // piece rows carry the first as their total, the printed tags the second.
    std::int64_t subtotal = 0;
    std::int64_t pieces = 0;
    std::int64_t tagged = 0;
    for (const Line& line : lines) {
      subtotal += line.total;
      pieces += line.quantity;
      if (line.tagged) tagged += line.quantity;
    }
    const std::int64_t percent_bp = customer.discount ? 1000 : 0;
    std::int64_t manual = 0;
    // Applies from 200 rupees, and only without a customer discount, so the two never add up. It
    // is a tenth rounded down to ten rupees: 23450 gives 2345, then 2, then 2000. At the smallest
    // subtotal it is still 2000, so 0 safely means that none was given.
    if (percent_bp == 0 && subtotal >= 20000 && random_.chance(30)) manual = subtotal / 10 / 1000 * 1000;
    // Adding 5000 before dividing by 10000 rounds half a paisa up: ten percent of 1255 is 126.
    // With no percentage the result is 0.
    const std::int64_t discount = manual > 0 ? manual : (subtotal * percent_bp + 5000) / 10000;
    const std::int64_t total = subtotal - discount;

    // What happened to the order afterwards, decided from how long ago it came in.
    const auto age = end_ - received;
    Stage stage;
    std::vector<std::pair<Instant, Stage>> moves;  // stage changes by the lifecycle
    std::optional<Instant> collected_at;
    std::optional<Instant> cancelled_at;
    Stage cancelled_from = kReceived;
    if (random_.chance(15)) {
      stage = kCancelled;
      auto after = std::chrono::minutes(random_.between(30, 30 * 60));
      // A cancellation that would fall after now is moved to half the order's age: for an order
      // ten hours old, to five hours after it came in.
      if (after >= age) after = std::chrono::duration_cast<std::chrono::minutes>(age / 2);
      cancelled_at = received + after;
      // The limits leave room for the moves below. Washing starts at 2 hours and needs a
      // cancellation at 3 or later; ready is reached at 18 hours and needs 20. No move therefore
      // comes after the cancellation.
      cancelled_from = after < 3h ? kReceived : after < 20h ? kWashing : kReady;
      if (cancelled_from >= kWashing) moves.emplace_back(received + 2h, kWashing);
      if (cancelled_from == kReady) moves.emplace_back(received + 18h, kReady);
    } else {
      stage = kReceived;
      // Finds the last stage the age allows. The extra hour covers the random minutes added to the
      // move below, so the move is never in the future. At ten hours, drying (8 + 1) has been
      // reached and ironing (12 + 1) has not.
      for (int s = kWashing; s <= kReady; ++s) {
        if (age >= kStageAfter[static_cast<std::size_t>(s)] + 1h) stage = static_cast<Stage>(s);
      }
      if (stage >= kWashing)
        moves.emplace_back(received + 2h + std::chrono::minutes(random_.below(60)), kWashing);
      // Only the start of washing and the latest stage are recorded; stages between them leave no
      // audit row.
      if (stage > kWashing) {
        const Instant reached = received + kStageAfter[stage] + std::chrono::minutes(random_.below(60));
        moves.emplace_back(reached, stage);
      }
      if (stage == kReady && !random_.chance(15)) {
        const Instant ready_at = moves.back().first;
        const Instant at = ready_at + std::chrono::minutes(random_.between(60, 8 * 24 * 60));
        // A pickup too close to now is dropped and the order stays ready, which is how recent
        // orders come to be waiting on the shelf.
        if (at < end_ - 10min) {
          collected_at = at;
          stage = kCollected;
        }
      }
    }
    std::optional<Instant> trashed_at;
    if (random_.chance(3)) {
      // Trashing follows the last thing that happened to the order. It does not change `stage`, so
      // the order keeps its status and only gains `trashed_at` and `trashed_by`.
      const Instant last = collected_at    ? *collected_at
                           : cancelled_at  ? *cancelled_at
                           : moves.empty() ? received
                                           : moves.back().first;
      const Instant at = last + std::chrono::minutes(random_.between(5, 3 * 24 * 60));
      if (at < end_) trashed_at = at;
    }

    // Money: an advance at the counter, the balance at collection, the odd void.
    std::vector<Payment> payments;
    std::string last_update = saved_at;
    if (total > 0 && random_.chance(350)) {
      // The advance is the full total unless it is made partial, which happens half the time from
      // 20 rupees up. It is then 20 to 80 percent, rounded down to ten rupees but not below ten:
      // 45 percent of 12500 is 5625, so 5000.
      std::int64_t amount = total;
      if (total >= 2000 && random_.chance(500))
        amount = std::max<std::int64_t>(1000, total * random_.between(20, 80) / 100 / 1000 * 1000);
      const std::string method = method_pick(random_);
      std::optional<std::string> voided;
      std::optional<std::string> reason;
      // Cancelled orders are left out because the cancellation voids their live payments itself.
      // Ten minutes of room keeps the void, five minutes after the save, in the past.
      if (!cancelled_at && random_.chance(5) && received + 10min < end_) {
        voided = at_seconds(received + 5min);
        reason = "Customer paid later.";
      }
      const std::string id =
          TRY(insert_payment(order_id, amount, method, saved_at, actor, "advance", voided, reason));
      payments.push_back(Payment{id, amount, method, !voided});
      if (voided)
        TRY(audit(kFiveYearAdminId, "payment_voided", order_id,
                  fmt::format(R"({{"amountMinor":{},"method":"{}","paymentId":"{}","reason":"{}"}})", amount,
                              method, id, *reason),
                  *voided));
    }

    // The order, its request key, lines, pieces, print jobs and its save's audit rows.
    const std::string key = random_.uuid();
    const std::string promised = at_millis(received + 48h);

    // Later events, in time order, with the payments they bring.
    std::vector<std::pair<Instant, std::string>> stage_audits;
    for (const auto& [at, s] : moves) stage_audits.emplace_back(at, at_seconds(at));
    for (std::size_t i = 0; i < moves.size(); ++i) {
      TRY(audit(pick_actor(day), "order_status_changed", order_id, "{}", stage_audits[i].second));
      last_update = stage_audits[i].second;
    }
    // Kept outside the block because the collection checklist further down must name the same
    // person.
    std::string_view collector;
    if (collected_at) {
      const std::string at = at_seconds(*collected_at);
      std::int64_t live = 0;
      for (const Payment& p : payments) live += p.live ? p.amount : 0;
      // Only live payments count, so a voided advance is owed again. An advance is never above the
      // total, so this is not negative; at 0 the order is collected without another payment.
      const std::int64_t balance = total - live;
      collector = pick_actor(day);
      if (balance >= 2 && random_.chance(30)) {
        // Half in whole rupees goes to cash and the rest to UPI: 12345 splits into 6100 and 6245.
        // With at least 2 paise to share and at least 1 in cash, neither part is zero and the two
        // add up to the balance.
        const std::int64_t cash = std::max<std::int64_t>(1, balance / 2 / 100 * 100);
        const std::int64_t upi = balance - cash;
        const std::string cash_id = TRY(
            insert_payment(order_id, cash, "cash", at, collector, "settlement", std::nullopt, std::nullopt));
        const std::string upi_id = TRY(
            insert_payment(order_id, upi, "upi", at, collector, "settlement", std::nullopt, std::nullopt));
        payments.push_back(Payment{cash_id, cash, "cash", true});
        payments.push_back(Payment{upi_id, upi, "upi", true});
        TRY(put(split_request_, random_.uuid(), order_id, cash_id, upi_id, random_.hex64(), at));
        TRY(audit(collector, "split_payment_recorded", order_id,
                  fmt::format(R"({{"cashMinor":{},"cashPaymentId":"{}","upiMinor":{},"upiPaymentId":"{}"}})",
                              cash, cash_id, upi, upi_id),
                  at));
      } else if (balance > 0) {
        std::string method = method_pick(random_);
        // A wrong entry is voided after 2 to 20 minutes and replaced at 25, so the void comes
        // before the new payment. The 30 minutes asked for here keep both before now.
        const bool wrong = random_.chance(12) && *collected_at + 30min < end_;
        std::optional<std::string> voided;
        std::optional<std::string> reason;
        if (wrong) {
          voided = at_seconds(*collected_at + std::chrono::minutes(random_.between(2, 20)));
          reason = "Entered with the wrong method.";
        }
        const std::string id =
            TRY(insert_payment(order_id, balance, method, at, collector, "settlement", voided, reason));
        payments.push_back(Payment{id, balance, method, !wrong});
        TRY(put(payment_request_, random_.uuid(), order_id, id, random_.hex64(), at));
        TRY(audit(collector, "payment_recorded", order_id, "{}", at));
        if (wrong) {
          TRY(audit(kFiveYearAdminId, "payment_voided", order_id,
                    fmt::format(R"({{"amountMinor":{},"method":"{}","paymentId":"{}","reason":"{}"}})",
                                balance, method, id, *reason),
                    *voided));
          // The replacement always has a different method: UPI after cash, and cash after anything
          // else. It is live and the first is not, so the balance is counted once.
          const std::string again_method = method == "cash" ? "upi" : "cash";
          const std::string again_at = at_seconds(*collected_at + 25min);
          const std::string again =
              TRY(insert_payment(order_id, balance, again_method, again_at, kFiveYearAdminId, "settlement",
                                 std::nullopt, std::nullopt));
          payments.push_back(Payment{again, balance, again_method, true});
          TRY(put(payment_request_, random_.uuid(), order_id, again, random_.hex64(), again_at));
          TRY(audit(kFiveYearAdminId, "payment_recorded", order_id, "{}", again_at));
        }
      }
      TRY(put(collection_request_, random_.uuid(), order_id, at));
      TRY(audit(collector, "order_collected", order_id, "{}", at));
      last_update = at;
    }
    if (cancelled_at) {
      const std::string at = at_seconds(*cancelled_at);
      std::int64_t refund = 0;
      // These payments are already in the table, so they are changed with an update. Clearing
      // `live` as well makes `paid` come out as 0 below, and their sum is the refund named in the
      // audit row.
      for (Payment& p : payments) {
        if (!p.live) continue;
        refund += p.amount;
        p.live = false;
        TRY(db_.execute("UPDATE payments SET voided_at=?,voided_by=?,void_reason=?,updated_at=? WHERE id=?",
                        at, kFiveYearAdminId, "Customer cancelled the order.", at, p.id));
      }
      TRY(audit(kFiveYearAdminId, "order_cancelled", order_id,
                fmt::format(
                    R"({{"previousStatus":"{}","reason":"Customer cancelled the order.","refundMinor":{}}})",
                    kStageWords[cancelled_from], refund),
                at));
      last_update = at;
    }
    std::optional<std::string> trashed_text;
    if (trashed_at) {
      trashed_text = at_seconds(*trashed_at);
      TRY(audit(kFiveYearAdminId, "order_trashed", order_id,
                fmt::format(R"({{"status":"{}"}})", kStageWords[stage]), *trashed_text));
      last_update = *trashed_text;
    }

    // Counted again after all events, so voids, replacements and cancellations are included. The
    // order of the tests matters: a cancelled order is unpaid whatever its total, and an order
    // with a total of 0 is paid without any payment.
    std::int64_t paid = 0;
    for (const Payment& p : payments) paid += p.live ? p.amount : 0;
    std::string_view payment_status = "unpaid";
    if (stage == kCancelled)
      payment_status = "unpaid";
    else if (total == 0 || paid == total)
      payment_status = "paid";
    else if (paid > total)
      payment_status = "overpaid";
    else if (paid >= 1)
      payment_status = "partially_paid";

    // `discount_value` depends on the type next to it: rupees for a fixed discount, a percentage
    // otherwise. 1000 basis points are written as 10.0, and an order without a discount is a
    // percentage of 0.
    TRY(put(order_, order_id, bill_number, customer.id, customer.name, customer.phone, saved_at, promised,
            kStageWords[stage], as_rupees(subtotal), manual > 0 ? "fixed" : "percentage",
            manual > 0 ? as_rupees(discount) : static_cast<double>(percent_bp) / 100.0, as_rupees(discount),
            as_rupees(total), payment_status, actor, saved_at, last_update, kDeviceId, key, trashed_text,
            trashed_text ? std::optional<std::string>(kFiveYearAdminId) : std::nullopt));
    TRY(put(request_, key, order_id, random_.hex64(), saved_at));

    // Lines in order, then pieces: the tagged lines first, so tags read 1/T to T/T.
    std::vector<std::string> item_ids;
    // The item ids keep the order of `lines`, so the piece loop can find a line's item by the same
    // index.
    for (const Line& line : lines) {
      item_ids.push_back(random_.uuid());
      const Cell& c = *line.cell;
      TRY(put(item_, item_ids.back(), order_id, c.service_id, c.garment, c.service,
              static_cast<double>(line.quantity), as_rupees(line.unit_price), as_rupees(line.total), saved_at,
              c.garment_id, c.service_id, line.unit_price, line.total, c.version));
    }
    const std::string tag_prefix = bill_number.substr(2);
    std::int64_t position = 0;
    std::string tags_json;
    std::vector<std::string> piece_ids;
    // The first pass takes the tagged lines and the second the others, while `position` runs on.
    // Two ironed shirts followed by three washed sarees give the sarees 1 to 3 and the shirts 4
    // and 5; the piece rows say 5 in total and the tags say 3.
    for (int pass = 0; pass < 2; ++pass) {
      for (std::size_t l = 0; l < lines.size(); ++l) {
        const Line& line = lines[l];
        if (line.tagged != (pass == 0)) continue;
        for (std::int64_t q = 0; q < line.quantity; ++q) {
          ++position;
          const std::string short_id = fmt::format("{}-{}", tag_prefix, position);
          piece_ids.push_back(random_.uuid());
          TRY(put(piece_, piece_ids.back(), short_id, order_id, item_ids[l], line.cell->garment_id,
                  line.cell->service_id, line.cell->garment, line.cell->service, position, pieces, saved_at,
                  line.tagged ? 1 : 0));
          if (line.tagged) {
            if (!tags_json.empty()) tags_json += ',';
            tags_json +=
                fmt::format(R"({{"garment":"{}","pieceId":"{}","position":{},"service":"{}","total":{}}})",
                            line.cell->garment, short_id, position, line.cell->service, tagged);
          }
        }
      }
    }

    // The checklists: every piece of an order that went past packing was scanned there, an hour or so after
    // it reached the stage, and every piece of a collected order was scanned again when it was handed over.
    if (stage == kReady || stage == kCollected) {
      // This falls 23 to 24 hours after receipt, before the order can become ready at 26. An order
      // reaches this branch only with an age of at least 27 hours, so the scan is in the past.
      const std::string at =
          at_seconds(received + kStageAfter[kPacking] + 1h + std::chrono::minutes(random_.below(60)));
      TRY(checklist(order_id, piece_ids, "packing", pick_actor(day), at));
    }
    if (collected_at) TRY(checklist(order_id, piece_ids, "collection", collector, at_seconds(*collected_at)));

    std::string bill_lines;
    for (const Line& line : lines) {
      if (!bill_lines.empty()) bill_lines += ',';
      bill_lines += fmt::format(
          R"({{"garment":"{}","lineTotalMinor":{},"quantity":{},"service":"{}","unitPriceMinor":{}}})",
          line.cell->garment, line.total, line.quantity, line.cell->service, line.unit_price);
    }
    const std::string bill = fmt::format(
        R"({{"billNumber":"{}","customer":{{"name":"{}","phone":"{}"}},"discountMinor":{},"kind":"bill","lines":[{}],"promisedAt":"{}","receivedAt":"{}","shopName":"Wexlo Laundry, Kothrud","subtotalMinor":{},"totalMinor":{}}})",
        bill_number, customer.name, customer.phone, discount, bill_lines, promised, saved_at, subtotal,
        total);
    TRY(print_job(order_id, "bill", bill, received, random_.chance(80), cancelled_at));
    // An order with nothing but ironing has no tags, so it gets no tag job.
    if (tagged > 0) {
      const std::string tag_doc =
          fmt::format(R"({{"billNumber":"{}","customer":"{}","kind":"tags","tags":[{}]}})", bill_number,
                      customer.name, tags_json);
      TRY(print_job(order_id, "tags", tag_doc, received, false, cancelled_at));
    }

    TRY(audit(actor, "order_saved", order_id, "{}", saved_at));
    if (manual > 0) {
      TRY(audit(actor, "order_manual_discount", order_id,
                fmt::format(R"({{"automaticDiscountMinor":0,"manualDiscountMinor":{},"subtotalMinor":{}}})",
                            manual, subtotal),
                saved_at));
    }
    // A lowered price is not stored as a flag; it shows as a difference between the charged price
    // and the card's, and each such line gets an audit row.
    for (const Line& line : lines) {
      if (line.unit_price == line.cell->price) continue;
      TRY(audit(
          actor, "order_price_changed", order_id,
          fmt::format(
              R"({{"chargedPriceMinor":{},"garment":"{}","listPriceMinor":{},"quantity":{},"service":"{}"}})",
              line.unit_price, line.cell->garment, line.cell->price, line.quantity, line.cell->service),
          saved_at));
    }
    return {};
  }

  // One checklist scan of all the order's pieces at `stage`, as the checklist writes it.
  Result<void> checklist(std::string_view order_id, const std::vector<std::string>& piece_ids,
                         std::string_view stage, std::string_view actor, const std::string& at) {
    for (const std::string& piece_id : piece_ids) {
      TRY(put(match_, random_.uuid(), order_id, piece_id, stage, actor, at));
    }
    // The pieces share one audit row for the scan, written after their match rows with the same
    // time and person.
    return put(stage_audit_, random_.uuid(), actor, stage, order_id, at);
  }

  // Once a month, on its first day: rent, power, supplies and their stock movements.
  Result<void> month_rows(std::chrono::sys_days day) {
    const std::chrono::year_month_day ymd(day);
    // Called for every day and does nothing on the others. A history that starts in the middle of
    // a month has no rows for that month.
    if (ymd.day() != std::chrono::day(1)) return {};
    const std::string date =
        fmt::format("{:04}-{:02}-01", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()));
    const std::string at = fmt::format("{}T06:00:00+00:00", date);
    struct Spend {
      std::string_view category, description, method;
      std::int64_t lo, hi;
      int day_of_month;
    };
    const std::array<Spend, 6> spends = {
        {{"Rent", "Shop rent", "bank_transfer", 2500000, 2500000, 1},
         {"Electricity", "Power bill", "upi", 600000, 950000, 5},
         {"Supplies", "Detergent and softener", "cash", 150000, 400000, 8},
         {"Supplies", "Hangers and covers", "cash", 80000, 200000, 15},
         {"Maintenance", "Machine service", "cash", 0, 300000, 20},
         {"Salaries", "Counter staff", "bank_transfer", 4500000, 4500000, 28}}};
    for (const Spend& spend : spends) {
      // Amounts are in paise and rounded down to a whole rupee. Machine service can start from 0,
      // so a draw below 100 becomes 0 and that month has no such expense.
      const std::int64_t amount = random_.between(spend.lo, spend.hi) / 100 * 100;
      if (amount <= 0) continue;
      const std::string expense_date = fmt::format("{}-{:02}", date.substr(0, 7), spend.day_of_month);
      TRY(put(expense_, random_.uuid(), expense_date, spend.category, spend.description, as_rupees(amount),
              spend.method, kFiveYearAdminId, at, at, kDeviceId));
    }
    for (int item = 1; item <= 7; ++item) {
      TRY(put(stock_, random_.uuid(), fmt::format("stock-{}", item),
              static_cast<double>(random_.between(2, 20)), "stock_in", "Monthly purchase", kFiveYearAdminId,
              at));
      // Stock going out is stored as a negative change, so the movements of an item can be added
      // up.
      TRY(put(stock_, random_.uuid(), fmt::format("stock-{}", item),
              -static_cast<double>(random_.between(1, 2)), "stock_out", "Used at the counter",
              kFiveYearAdminId, at));
    }
    return {};
  }

  // Not owned: the connection must outlive the generator, whose prepared statements belong to it.
  Connection& db_;
  ShopDataOptions options_;
  Random random_;
  // Set by `run()` before the first day; `one_order()` and `print_job()` read it.
  Instant end_;
  // Must not grow once orders are being made, because each `Line` points to its cell in here.
  std::vector<Cell> card_;
  std::int64_t card_weight_ = 0;
  std::vector<Customer> customers_;
  std::unordered_set<std::string> codes_;
  std::int64_t os_job_number_ = 1000;
  std::optional<Statement> customer_, discount_, sequence_, order_, request_, item_, piece_, payment_,
      payment_request_, split_request_, collection_request_, job_, attempt_, audit_, stage_audit_, match_,
      expense_, stock_;
};

// For failures a benchmark cannot go on from. Ending the process also releases the lock file, so a
// waiting program is not stuck.
[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "five-year database: %s\n", what.c_str());
  std::abort();
}

// The environment variable wins if it is set and not empty; otherwise the folder fixed at compile
// time is used.
std::filesystem::path data_folder() {
  if (const char* folder = std::getenv("WEXLO_BENCH_DATA"); folder && *folder) return folder;
  return WEXLO_BENCH_DATA_DIR;
}

}  // namespace

// Makes a new file at `path` and never touches an existing one. The state opened in the inner
// block is closed before the file is opened again for writing. An error can leave an incomplete
// file behind, so the caller has to remove it.
Result<void> build_shop_database(const std::filesystem::path& path, const ShopDataOptions& options) {
  if (std::filesystem::exists(path)) return fail(fmt::format("{} already exists", path.string()));
  {
    // The program's own opening creates the schema, its seeds and the device id, and validates the result.
    storage::DatabaseState state = storage::DatabaseState::open(path);
    if (!state.usable()) return fail(std::string(state.unusable_reason()));
  }
  std::error_code ignored;
  // The first opening may leave its lock file next to the database. The removal does not report a
  // missing file or any other failure.
  std::filesystem::remove(path.parent_path() / storage::kInstanceLockFileName, ignored);
  Connection db = TRY(Connection::open(path, storage::OpenOptions{.create = false, .foreign_keys = false}));
  // A file that is being built needs no crash safety (a failed build is thrown away), and rows go in before
  // the rows they name; the generator's test checks every foreign key of a finished file.
  TRY(
      db.execute_script("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; PRAGMA cache_size = -1048576; "
                        "PRAGMA temp_store = MEMORY;"));
  Generator generator(db, options);
  TRY(generator.run());
  return db.execute_script("PRAGMA journal_mode = DELETE; PRAGMA synchronous = FULL;");
}

// The static is set up once per process, even with several threads, and later calls only return
// the path. The first call may take as long as a full build.
const std::filesystem::path& five_year_database() {
  static const std::filesystem::path file = [] {
    const std::filesystem::path folder = data_folder();
    std::filesystem::create_directories(folder);
    // Both versions are in the name, so a change of either builds a new file. A change to the
    // generated data needs a new `kFiveYearGeneratorVersion`, or the old file goes on being used.
    const std::filesystem::path target =
        folder /
        fmt::format("five-year-v{}-schema{}.db", kFiveYearGeneratorVersion, storage::kLatestSchemaVersion);
    // Several benchmark programs may ask at once: one builds, the others wait for it.
    const std::string lock_path = (folder / "five-year.lock").string();
    const int lock = ::open(lock_path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0) die("cannot lock " + lock_path);
    // Tested only once the lock is held, so a program that waited finds the file the other one
    // built and does not build it again.
    if (!std::filesystem::exists(target)) {
      // The work folder lies inside the data folder, so the rename below stays on one file system
      // and the finished file appears under its name in one step. A build that is interrupted
      // leaves nothing at `target`.
      const std::filesystem::path work = folder / fmt::format("building-{}", ::getpid());
      std::filesystem::remove_all(work);
      std::filesystem::create_directories(work);
      const auto started = std::chrono::steady_clock::now();
      std::fprintf(stderr, "Building the five-year benchmark database in %s ...\n", target.string().c_str());
      if (auto built = build_shop_database(work / storage::kDatabaseFileName, ShopDataOptions{}); !built) {
        std::filesystem::remove_all(work);
        die(built.error());
      }
      std::filesystem::rename(work / storage::kDatabaseFileName, target);
      std::filesystem::remove_all(work);
      const auto seconds =
          std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started)
              .count();
      std::fprintf(stderr, "Built it in %lld s.\n", static_cast<long long>(seconds));
    }
    ::close(lock);
    return target;
  }();
  return file;
}

// Gives a benchmark its own copy, which it can change without spoiling the shared file for others.
// The first call in a process may build that file. `folder` must exist, and a database already in
// it is overwritten.
std::filesystem::path copy_five_year_database(const std::filesystem::path& folder) {
  const std::filesystem::path copy = folder / storage::kDatabaseFileName;
  std::error_code error;
  std::filesystem::copy_file(five_year_database(), copy, std::filesystem::copy_options::overwrite_existing,
                             error);
  if (error) die("cannot copy the five-year database: " + error.message());
  return copy;
}

}  // namespace wexlo::bench
