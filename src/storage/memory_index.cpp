// The memory-kept index: its compact key maps, the order texts, the change hooks that keep it current, the
// background builds and the checks for commits from outside.
#include "storage/memory_index.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <functional>
#include <limits>

#include "core/text.h"

namespace wexlo::storage {
namespace {

using namespace std::chrono_literals;

// The key maps of a generation: the three text keys, then the audit trail's (entity type, entity id).
constexpr std::size_t kItems = 0;
constexpr std::size_t kJobs = 1;
constexpr std::size_t kMatches = 2;
constexpr std::size_t kAudit = 3;
constexpr std::size_t kMapCount = 4;

constexpr std::size_t map_of(IndexedKey key) {
  switch (key) {
    case IndexedKey::kOrderItems:
      return kItems;
    case IndexedKey::kPrintJobs:
      return kJobs;
    case IndexedKey::kPieceMatches:
      return kMatches;
  }
  return kItems;
}

// SQLite refuses LIKE patterns longer than this (the library's SQLITE_MAX_LIKE_PATTERN_LENGTH).
constexpr std::size_t kLongestLikePattern = 50'000;
// Rows read between two looks at the stop request while building.
constexpr std::int64_t kRowsBetweenStopChecks = 1 << 16;
// A search whose candidates are more than this share of the orders is left to the plain statement.
constexpr std::size_t kMostCandidatesShare = 8;
constexpr std::size_t kFewestCandidatesLimit = 256;
// A rebuild pays once a quarter of the build's rows were deleted or changed (after clearing all orders, at
// once), or once the rows added since, kept in plain hash maps at several times the bytes of a built row,
// are a sixteenth of them.
constexpr std::size_t kChangedShare = 4;
constexpr std::size_t kFewestChanged = 64;
constexpr std::size_t kAddedShare = 16;
constexpr std::size_t kFewestAdded = 65'536;
// The orders changed since the build are read back by every list of the newest received and every count:
// once they are a sixteenth of the orders, a rebuild pays.
constexpr std::size_t kFewestTouched = 4'096;
constexpr auto kIdleWait = 250ms;
constexpr auto kOutsideCheckInterval = 2s;

std::uint64_t hash_text(std::string_view text) {
  return std::hash<std::string_view>{}(text);
}

std::uint64_t hash_audit(std::string_view entity_type, std::string_view entity_id) {
  const std::uint64_t a = hash_text(entity_type);
  return a ^ (hash_text(entity_id) + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
}

std::uint32_t bucket_hash(std::uint64_t hash) {
  return static_cast<std::uint32_t>(hash ^ (hash >> 32));
}

char fold(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

void append_folded(std::string& out, std::string_view text) {
  for (char c : text) out.push_back(fold(c));
}

// Hashed key -> rowids, as offsets into one array per map: 4 bytes a bucket and 4 bytes a row, no keys kept.
// A bucket holds the rows of every key that falls into it.
class KeyMap {
 public:
  // `packed` holds (bucket hash << 32 | rowid) per row; it is consumed.
  void build(std::vector<std::uint64_t>& packed) {
    const std::size_t buckets = std::bit_ceil(std::max<std::size_t>(packed.size() / 4, 1));
    mask_ = static_cast<std::uint32_t>(buckets - 1);
    starts_.assign(buckets + 1, 0);
    for (std::uint64_t entry : packed) ++starts_[((entry >> 32) & mask_) + 1];
    for (std::size_t b = 1; b <= buckets; ++b) starts_[b] += starts_[b - 1];
    rowids_.resize(packed.size());
    std::vector<std::uint32_t> next(starts_.begin(), starts_.end() - 1);
    for (std::uint64_t entry : packed) {
      rowids_[next[(entry >> 32) & mask_]++] = static_cast<std::uint32_t>(entry);
    }
    packed.clear();
    packed.shrink_to_fit();
  }

  void find(std::uint64_t hash, std::vector<std::int64_t>& out) const {
    if (starts_.empty()) return;
    const std::uint32_t bucket = bucket_hash(hash) & mask_;
    for (std::uint32_t i = starts_[bucket]; i < starts_[bucket + 1]; ++i) out.push_back(rowids_[i]);
  }

  std::size_t size() const { return rowids_.size(); }
  std::size_t bytes() const { return (starts_.capacity() + rowids_.capacity()) * sizeof(std::uint32_t); }

 private:
  std::uint32_t mask_ = 0;
  std::vector<std::uint32_t> starts_;
  std::vector<std::uint32_t> rowids_;
};

// The bill number, phone and name of orders, ASCII letters folded to lower case, in one text: a NUL, then
// per order its three fields each followed by a NUL, so a search never runs from one field into the next.
// Orders whose fields are not all plain text (not text, holding a NUL, not UTF-8) are not matched here but
// named by every search.
class OrderTexts {
 public:
  void add(std::int64_t rowid, std::optional<std::string_view> bill, std::optional<std::string_view> phone,
           std::optional<std::string_view> name) {
    const auto plain = [](const std::optional<std::string_view>& text) {
      return text && text->find('\0') == std::string_view::npos && core::is_valid_utf8(*text);
    };
    if (!plain(bill) || !plain(phone) || !plain(name) ||
        arena_.size() + bill->size() + phone->size() + name->size() + 3 >
            std::numeric_limits<std::uint32_t>::max()) {
      always_.push_back(rowid);
      return;
    }
    starts_.push_back(static_cast<std::uint32_t>(arena_.size()));
    rowids_.push_back(rowid);
    for (std::string_view field : {*bill, *phone, *name}) {
      append_folded(arena_, field);
      arena_.push_back('\0');
    }
  }

  // Adds the orders with `needle` in a field to `out` (a needle that begins with a NUL may also match the
  // start of a field, a needle that ends with one its end).
  void find(std::string_view needle, std::vector<std::int64_t>& out) const {
    if (needle.empty() || starts_.empty()) return;
    const bool leads_with_nul = needle.front() == '\0';
    std::size_t from = 0;
    while (from < arena_.size()) {
      const void* hit = ::memmem(arena_.data() + from, arena_.size() - from, needle.data(), needle.size());
      if (hit == nullptr) break;
      const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(hit) - arena_.data());
      const std::size_t probe = leads_with_nul ? at + 1 : at;
      const auto record = std::upper_bound(starts_.begin(), starts_.end(), probe) - starts_.begin() - 1;
      if (record < 0) break;
      out.push_back(rowids_[static_cast<std::size_t>(record)]);
      const std::size_t next = static_cast<std::size_t>(record) + 1 < starts_.size()
                                   ? starts_[static_cast<std::size_t>(record) + 1]
                                   : arena_.size();
      from = leads_with_nul ? next - 1 : next;
    }
  }

  const std::vector<std::int64_t>& always() const { return always_; }
  std::size_t size() const { return rowids_.size() + always_.size(); }
  std::size_t bytes() const {
    return arena_.capacity() + starts_.capacity() * sizeof(std::uint32_t) +
           (rowids_.capacity() + always_.capacity()) * sizeof(std::int64_t);
  }

 private:
  std::string arena_ = std::string(1, '\0');
  std::vector<std::uint32_t> starts_;
  std::vector<std::int64_t> rowids_;
  std::vector<std::int64_t> always_;
};

// One row the writer wrote, as the index keeps it.
struct KeyChange {
  std::size_t map = 0;
  std::uint64_t hash = 0;
  std::int64_t rowid = 0;
};

struct OrderChange {
  std::int64_t rowid = 0;
  std::optional<std::string> bill, phone, name;
  bool texts = true;  // the three texts are new (an added order, or one of them changed)
};

// An order's receipt instant as the build read it.
struct ReceivedEntry {
  std::int64_t epoch = 0;
  std::int64_t rowid = 0;
};

// Newest first, then by rowid.
bool newer(const ReceivedEntry& a, const ReceivedEntry& b) {
  return a.epoch != b.epoch ? a.epoch > b.epoch : a.rowid < b.rowid;
}

std::optional<std::string> owned(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  return std::string(*text);
}

}  // namespace

// What a build read from its snapshot, and what the writer wrote since it began.
struct Generation {
  std::array<KeyMap, kMapCount> maps;
  OrderTexts orders;
  // Every order the build read with a receipt instant, newest first, except those whose instant is the
  // clock's ("now" and its kind), which are in `received_always`.
  std::vector<ReceivedEntry> received;
  std::vector<std::int64_t> received_always;
  std::vector<std::int64_t> received_none;  // read without a receipt instant (no time, not text)
  std::vector<std::int64_t> trashed;        // read with a `trashed_at`
  std::uint64_t built_epoch = 0;
  std::size_t built_rows = 0;

  mutable std::mutex delta_mutex;
  std::array<std::unordered_multimap<std::uint64_t, std::int64_t>, kMapCount> delta;
  OrderTexts delta_orders;
  // Orders added or changed since the build (perhaps more than once each): their receipt time and their
  // trash column may be new.
  std::vector<std::int64_t> delta_touched;
  std::size_t delta_rows = 0;
  std::size_t changed_rows = 0;  // deleted or re-keyed rows and rolled-back additions: named in vain

  void add(const KeyChange& change) {
    std::lock_guard lock(delta_mutex);
    delta[change.map].emplace(change.hash, change.rowid);
    ++delta_rows;
  }
  void add(const OrderChange& change) {
    std::lock_guard lock(delta_mutex);
    if (change.texts) delta_orders.add(change.rowid, change.bill, change.phone, change.name);
    delta_touched.push_back(change.rowid);
    ++delta_rows;
  }
  void count_changed(std::size_t rows) {
    std::lock_guard lock(delta_mutex);
    changed_rows += rows;
  }

  void find(std::size_t map, std::uint64_t hash, std::vector<std::int64_t>& out) const {
    maps[map].find(hash, out);
    std::lock_guard lock(delta_mutex);
    const auto [first, last] = delta[map].equal_range(hash);
    for (auto it = first; it != last; ++it) out.push_back(it->second);
  }

  std::size_t bytes() const {
    std::size_t total =
        orders.bytes() + received.capacity() * sizeof(ReceivedEntry) +
        (received_always.capacity() + received_none.capacity() + trashed.capacity()) * sizeof(std::int64_t);
    for (const KeyMap& map : maps) total += map.bytes();
    std::lock_guard lock(delta_mutex);
    // A node of an unordered_multimap: the pair, the next pointer, the cached hash, plus its bucket slot.
    constexpr std::size_t kNode = sizeof(std::uint64_t) * 2 + sizeof(void*) * 2 + sizeof(std::size_t);
    for (const auto& map : delta) total += map.size() * kNode + map.bucket_count() * sizeof(void*);
    return total + delta_orders.bytes() + delta_touched.capacity() * sizeof(std::int64_t);
  }
};

struct MemoryIndex::Columns {
  int items_order = -1;
  int jobs_order = -1;
  int matches_piece = -1;
  int audit_type = -1;
  int audit_id = -1;
  int orders_bill = -1;
  int orders_phone = -1;
  int orders_name = -1;
};

// The changes of the writer's transaction in progress, or of the last one that committed, which a snapshot
// taken now may not show yet. A build that starts copies them.
struct MemoryIndex::Pending {
  std::vector<KeyChange> keys;
  std::vector<OrderChange> orders;
  bool committed = false;  // the commit was under way: cleared when the next change comes

  void clear() {
    keys.clear();
    orders.clear();
    committed = false;
  }
};

class MemoryIndex::Watcher final : public ChangeWatcher {
 public:
  explicit Watcher(std::weak_ptr<MemoryIndex> index) : index(std::move(index)) {}
  void row_changing(const RowChange& change) override {
    if (auto owner = index.lock()) owner->row_changing(change);
  }
  void committing() override {
    if (auto owner = index.lock()) owner->transaction_ended(true);
  }
  void rolled_back() override {
    if (auto owner = index.lock()) owner->transaction_ended(false);
  }

  std::weak_ptr<MemoryIndex> index;
};

class MemoryIndex::Observer final : public ConnectionObserver {
 public:
  explicit Observer(std::weak_ptr<MemoryIndex> index) : index_(std::move(index)) {}
  void opened(Connection& connection) override {
    if (auto owner = index_.lock()) owner->connection_opened(connection);
  }
  void lent(Connection& connection) override {
    if (auto owner = index_.lock()) owner->connection_lent(connection);
  }
  void retiring(Connection& connection) override {
    if (auto owner = index_.lock()) owner->connection_retiring(connection);
  }

 private:
  std::weak_ptr<MemoryIndex> index_;
};

// ---- the view ----

std::optional<IndexView> IndexView::for_writer(const Connection& connection) {
  const auto* watcher = dynamic_cast<const MemoryIndex::Watcher*>(connection.change_watcher());
  if (watcher == nullptr) return std::nullopt;
  std::shared_ptr<MemoryIndex> index = watcher->index.lock();
  if (!index) return std::nullopt;
  return index->view_for_writer();
}

namespace {

std::vector<std::int64_t> sorted_unique(std::vector<std::int64_t> rows) {
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

}  // namespace

std::vector<std::int64_t> IndexView::rows(IndexedKey which, std::string_view key) const {
  std::vector<std::int64_t> out;
  generation_->find(map_of(which), hash_text(key), out);
  return sorted_unique(std::move(out));
}

std::vector<std::int64_t> IndexView::audit_rows(std::string_view entity_type,
                                                std::string_view entity_id) const {
  std::vector<std::int64_t> out;
  generation_->find(kAudit, hash_audit(entity_type, entity_id), out);
  return sorted_unique(std::move(out));
}

std::optional<std::vector<std::int64_t>> IndexView::orders_matching(
    const std::vector<std::string>& contains, const std::optional<std::string>& bill) const {
  std::vector<std::string> needles;
  for (const std::string& text : contains) {
    if (text.empty() || text.find('\0') != std::string::npos) return std::nullopt;
    std::string folded;
    append_folded(folded, text);
    needles.push_back(std::move(folded));
  }
  if (bill) {
    if (bill->find('\0') != std::string::npos) return std::nullopt;
    std::string whole(1, '\0');
    append_folded(whole, *bill);
    whole.push_back('\0');
    needles.push_back(std::move(whole));
  }
  const Generation& g = *generation_;
  std::vector<std::int64_t> out = g.orders.always();
  for (const std::string& needle : needles) g.orders.find(needle, out);
  std::size_t orders = g.orders.size();
  {
    std::lock_guard lock(g.delta_mutex);
    out.insert(out.end(), g.delta_orders.always().begin(), g.delta_orders.always().end());
    for (const std::string& needle : needles) g.delta_orders.find(needle, out);
    orders += g.delta_orders.size();
  }
  std::vector<std::int64_t> rows = sorted_unique(std::move(out));
  if (rows.size() > std::max(kFewestCandidatesLimit, orders / kMostCandidatesShare)) return std::nullopt;
  return rows;
}

IndexView::Received IndexView::received_newest(std::size_t count) const {
  const Generation& g = *generation_;
  Received out;
  std::size_t taken = g.received.size();
  if (count < g.received.size()) {
    taken = std::max<std::size_t>(count, 1);
    const std::int64_t lowest = g.received[taken - 1].epoch;
    while (taken < g.received.size() && g.received[taken].epoch == lowest) ++taken;
    out.lowest = lowest;
  }
  out.rowids.reserve(taken + g.received_always.size());
  for (std::size_t i = 0; i < taken; ++i) out.rowids.push_back(g.received[i].rowid);
  out.rowids.insert(out.rowids.end(), g.received_always.begin(), g.received_always.end());
  if (!out.lowest) out.rowids.insert(out.rowids.end(), g.received_none.begin(), g.received_none.end());
  {
    std::lock_guard lock(g.delta_mutex);
    out.rowids.insert(out.rowids.end(), g.delta_touched.begin(), g.delta_touched.end());
  }
  out.rowids = sorted_unique(std::move(out.rowids));
  return out;
}

std::vector<std::int64_t> IndexView::received_between(std::int64_t from, std::int64_t to) const {
  const Generation& g = *generation_;
  // Newest first: the instants below `to` begin at the first entry older than `to`.
  const auto first = std::partition_point(g.received.begin(), g.received.end(),
                                          [&](const ReceivedEntry& e) { return e.epoch >= to; });
  const auto last =
      std::partition_point(first, g.received.end(), [&](const ReceivedEntry& e) { return e.epoch >= from; });
  std::vector<std::int64_t> out;
  out.reserve(static_cast<std::size_t>(last - first) + g.received_always.size());
  for (auto it = first; it != last; ++it) out.push_back(it->rowid);
  out.insert(out.end(), g.received_always.begin(), g.received_always.end());
  {
    std::lock_guard lock(g.delta_mutex);
    out.insert(out.end(), g.delta_touched.begin(), g.delta_touched.end());
  }
  return sorted_unique(std::move(out));
}

std::vector<std::int64_t> IndexView::trashed_orders() const {
  const Generation& g = *generation_;
  std::vector<std::int64_t> out = g.trashed;
  {
    std::lock_guard lock(g.delta_mutex);
    out.insert(out.end(), g.delta_touched.begin(), g.delta_touched.end());
  }
  return sorted_unique(std::move(out));
}

std::size_t IndexView::order_count() const {
  const Generation& g = *generation_;
  std::lock_guard lock(g.delta_mutex);
  return g.orders.size() + g.delta_orders.size();
}

std::size_t IndexView::received_unsorted() const {
  const Generation& g = *generation_;
  std::lock_guard lock(g.delta_mutex);
  return g.received_always.size() + g.delta_touched.size();
}

std::optional<std::string> like_contains_literal(std::string_view pattern) {
  if (pattern.size() > kLongestLikePattern) return std::nullopt;
  pattern = pattern.substr(0, pattern.find('\0'));
  if (pattern.size() < 2 || pattern.front() != '%') return std::nullopt;
  std::string literal;
  std::size_t i = 1;
  for (; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '\\') {
      if (i + 1 >= pattern.size()) return std::nullopt;  // a dangling escape: SQLite's reading is its own
      literal.push_back(fold(pattern[++i]));
    } else if (c == '%') {
      break;
    } else if (c == '_') {
      return std::nullopt;
    } else {
      literal.push_back(fold(c));
    }
  }
  if (i != pattern.size() - 1) return std::nullopt;  // not one closing "%" at the very end
  return literal;
}

std::string rowid_list(const std::vector<std::int64_t>& rowids) {
  std::string text = "[";
  char buffer[24];
  for (std::size_t i = 0; i < rowids.size(); ++i) {
    if (i > 0) text.push_back(',');
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, rowids[i]);
    text.append(buffer, written.ptr);
  }
  text.push_back(']');
  return text;
}

// ---- the index ----

std::shared_ptr<MemoryIndex> MemoryIndex::create(std::filesystem::path path) {
  std::shared_ptr<MemoryIndex> index(new MemoryIndex(std::move(path)));
  index->watcher_ = std::make_shared<Watcher>(index);
  index->observer_ = std::make_shared<Observer>(index);
  return index;
}

MemoryIndex::MemoryIndex(std::filesystem::path path)
    : path_(std::move(path)), pending_(std::make_unique<Pending>()) {}

MemoryIndex::~MemoryIndex() = default;

std::shared_ptr<ConnectionObserver> MemoryIndex::writer_observer() {
  return observer_;
}

void MemoryIndex::set_writer_pool(std::weak_ptr<ConnectionPool> writer) {
  std::lock_guard lock(mutex_);
  writer_ = std::move(writer);
}

namespace {

// The place of `column` in `table`, or -1.
int column_place(Connection& connection, std::string_view table, std::string_view column) {
  auto statement = connection.query("SELECT cid FROM pragma_table_info(?) WHERE name=?", table, column);
  if (!statement) return -1;
  auto row = statement->step();
  if (!row || !*row) return -1;
  return static_cast<int>(statement->integer_at(0));
}

std::optional<std::int64_t> data_version(Connection& connection) {
  auto statement = connection.query("PRAGMA data_version");
  if (!statement) return std::nullopt;
  auto row = statement->step();
  if (!row || !*row || statement->column_type(0) != ValueType::kInteger) return std::nullopt;
  return statement->integer_at(0);
}

}  // namespace

void MemoryIndex::connection_opened(Connection& connection) {
  auto columns = std::make_unique<Columns>();
  columns->items_order = column_place(connection, "order_items", "order_id");
  columns->jobs_order = column_place(connection, "print_jobs", "order_id");
  columns->matches_piece = column_place(connection, "piece_matches", "piece_id");
  columns->audit_type = column_place(connection, "counter_audit", "entity_type");
  columns->audit_id = column_place(connection, "counter_audit", "entity_id");
  columns->orders_bill = column_place(connection, "orders", "order_number");
  columns->orders_phone = column_place(connection, "orders", "customer_phone");
  columns->orders_name = column_place(connection, "orders", "customer_name");
  const bool complete = columns->items_order >= 0 && columns->jobs_order >= 0 &&
                        columns->matches_piece >= 0 && columns->audit_type >= 0 && columns->audit_id >= 0 &&
                        columns->orders_bill >= 0 && columns->orders_phone >= 0 && columns->orders_name >= 0;
  const std::optional<std::int64_t> version = data_version(connection);
  {
    std::lock_guard lock(mutex_);
    // A file without these columns is not the one this index knows: it stays unbuilt.
    if (complete && !columns_) columns_ = std::move(columns);
    if (version) data_versions_[connection.handle()] = *version;
  }
  connection.watch_changes(watcher_);
}

void MemoryIndex::connection_lent(Connection& connection) {
  const std::optional<std::int64_t> version = data_version(connection);
  std::lock_guard lock(mutex_);
  auto known = data_versions_.find(connection.handle());
  if (!version || known == data_versions_.end()) {
    // Cannot tell what happened since: treat it as a change from outside.
    drop_locked();
    if (version) data_versions_[connection.handle()] = *version;
    return;
  }
  if (known->second != *version) {
    drop_locked();
    known->second = *version;
  }
}

void MemoryIndex::connection_retiring(Connection& connection) {
  connection_lent(connection);
  std::lock_guard lock(mutex_);
  data_versions_.erase(connection.handle());
}

void MemoryIndex::drop() {
  std::lock_guard lock(mutex_);
  drop_locked();
}

void MemoryIndex::drop_locked() {
  current_.reset();
  building_.reset();
  drop_requested_ = true;
}

void MemoryIndex::row_changing(const RowChange& change) {
  std::lock_guard lock(mutex_);
  if (!columns_) return;
  if (pending_->committed) pending_->clear();
  const Columns& c = *columns_;
  const std::string_view table = change.table();
  const bool insert = change.kind() == RowChange::Kind::kInsert;
  const bool remove = change.kind() == RowChange::Kind::kDelete;
  std::size_t changed = 0;
  std::optional<KeyChange> key;
  std::optional<OrderChange> order;

  const auto keyed = [&](std::size_t map, std::optional<std::uint64_t> old_hash,
                         std::optional<std::uint64_t> new_hash) {
    if (remove) {
      changed = 1;
      return;
    }
    const bool moved = !insert && (old_hash != new_hash || change.old_rowid() != change.new_rowid());
    if (moved) changed = 1;
    if (new_hash && (insert || moved)) key = KeyChange{map, *new_hash, change.new_rowid()};
  };
  const auto text_hash = [](std::optional<std::string_view> text) -> std::optional<std::uint64_t> {
    if (!text) return std::nullopt;
    return hash_text(*text);
  };

  if (table == "order_items") {
    keyed(kItems, text_hash(change.old_text(c.items_order)), text_hash(change.new_text(c.items_order)));
  } else if (table == "print_jobs") {
    keyed(kJobs, text_hash(change.old_text(c.jobs_order)), text_hash(change.new_text(c.jobs_order)));
  } else if (table == "piece_matches") {
    keyed(kMatches, text_hash(change.old_text(c.matches_piece)), text_hash(change.new_text(c.matches_piece)));
  } else if (table == "counter_audit") {
    const auto audit_hash = [](std::optional<std::string_view> type,
                               std::optional<std::string_view> id) -> std::optional<std::uint64_t> {
      if (!type || !id) return std::nullopt;
      return hash_audit(*type, *id);
    };
    keyed(kAudit, audit_hash(change.old_text(c.audit_type), change.old_text(c.audit_id)),
          audit_hash(change.new_text(c.audit_type), change.new_text(c.audit_id)));
  } else if (table == "orders") {
    if (remove) {
      changed = 1;
    } else {
      const auto same = [&](int column) { return change.old_text(column) == change.new_text(column); };
      const bool moved = !insert && (change.old_rowid() != change.new_rowid() || !same(c.orders_bill) ||
                                     !same(c.orders_phone) || !same(c.orders_name));
      if (moved) changed = 1;
      // Every added or changed order is named to the lists by receipt time and to the counts of the trash,
      // whatever changed: a NULL and a value that is not text look alike here. The texts are copied only
      // when they are new.
      OrderChange next;
      next.rowid = change.new_rowid();
      next.texts = insert || moved;
      if (next.texts) {
        next.bill = owned(change.new_text(c.orders_bill));
        next.phone = owned(change.new_text(c.orders_phone));
        next.name = owned(change.new_text(c.orders_name));
      }
      order = std::move(next);
    }
  } else {
    return;
  }

  for (const std::shared_ptr<Generation>& generation : {current_, building_}) {
    if (!generation) continue;
    if (key) generation->add(*key);
    if (order) generation->add(*order);
    if (changed > 0) generation->count_changed(changed);
  }
  if (key) pending_->keys.push_back(*key);
  if (order) pending_->orders.push_back(std::move(*order));
}

void MemoryIndex::transaction_ended(bool committed) {
  std::lock_guard lock(mutex_);
  if (committed) {
    pending_->committed = true;
    return;
  }
  // What the transaction added stays named, in vain.
  const std::size_t wasted = pending_->keys.size() + pending_->orders.size();
  for (const std::shared_ptr<Generation>& generation : {current_, building_}) {
    if (generation && wasted > 0) generation->count_changed(wasted);
  }
  pending_->clear();
}

std::optional<IndexView> MemoryIndex::view_since(std::uint64_t epoch) const {
  std::lock_guard lock(mutex_);
  if (!current_ || current_->built_epoch > epoch) return std::nullopt;
  return IndexView(current_, checking_.load());
}

std::optional<IndexView> MemoryIndex::view_for_writer() const {
  // The writer's own transaction is never older than the build.
  return view_since(std::numeric_limits<std::uint64_t>::max());
}

bool MemoryIndex::ready() const {
  std::lock_guard lock(mutex_);
  return current_ != nullptr;
}

bool MemoryIndex::wait_until_ready(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [this] { return current_ != nullptr; });
}

std::size_t MemoryIndex::memory_bytes() const {
  std::shared_ptr<Generation> generation;
  {
    std::lock_guard lock(mutex_);
    generation = current_;
  }
  return generation ? generation->bytes() : 0;
}

std::uint64_t MemoryIndex::builds() const {
  std::lock_guard lock(mutex_);
  return builds_;
}

std::chrono::milliseconds MemoryIndex::last_build_time() const {
  std::lock_guard lock(mutex_);
  return last_build_time_;
}

bool MemoryIndex::needs_build() const {
  std::lock_guard lock(mutex_);
  if (!columns_) return false;
  if (drop_requested_ || !current_) return true;
  std::lock_guard delta_lock(current_->delta_mutex);
  return current_->changed_rows > std::max(kFewestChanged, current_->built_rows / kChangedShare) ||
         current_->delta_rows > std::max(kFewestAdded, current_->built_rows / kAddedShare) ||
         current_->delta_touched.size() > std::max(kFewestTouched, current_->orders.size() / kAddedShare);
}

namespace {

// Reads `sql` (rowid first, then the key columns) to its end, handing each row to `take`; false when told to
// stop.
template <class Take>
Result<bool> scan(Connection& connection, std::string_view sql, const core::StopSignal& stop,
                  const std::atomic<bool>& dropped, Take take) {
  Statement statement = TRY(connection.prepare(sql));
  std::int64_t rows = 0;
  while (TRY(statement.step())) {
    if (++rows % kRowsBetweenStopChecks == 0 && (stop.stop_requested() || dropped.load())) return false;
    take(statement);
  }
  return true;
}

std::optional<std::string_view> text_at(const Statement& row, int index) {
  if (row.column_type(index) != ValueType::kText) return std::nullopt;
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(row.handle(), index));
  const int size = sqlite3_column_bytes(row.handle(), index);
  if (data == nullptr) return std::string_view();
  return std::string_view(data, static_cast<std::size_t>(size));
}

}  // namespace

bool MemoryIndex::build(const core::StopSignal& stop) {
  const auto started = std::chrono::steady_clock::now();
  auto generation = std::make_shared<Generation>();
  {
    std::lock_guard lock(mutex_);
    if (!columns_) return false;
    drop_requested_ = false;
    building_ = generation;
    for (const KeyChange& change : pending_->keys) generation->add(change);
    for (const OrderChange& change : pending_->orders) generation->add(change);
  }
  const auto abandon = [&] {
    std::lock_guard lock(mutex_);
    if (building_ == generation) building_.reset();
    return false;
  };

  auto read = [&]() -> Result<bool> {
    Connection connection = TRY(Connection::open(path_, OpenOptions{.read_only = true, .create = false}));
    Transaction snapshot = TRY(Transaction::begin(connection));
    // Only once the snapshot has begun is the build's place in the order of reads fixed.
    TRY(start_snapshot(connection));
    generation->built_epoch = epoch_.fetch_add(1, std::memory_order_acq_rel) + 1;

    std::array<std::vector<std::uint64_t>, kMapCount> packed;
    const auto keep = [&](std::size_t map, std::int64_t rowid, std::uint64_t hash) {
      if (rowid >= 0 && rowid <= std::numeric_limits<std::uint32_t>::max()) {
        packed[map].push_back(static_cast<std::uint64_t>(bucket_hash(hash)) << 32 |
                              static_cast<std::uint32_t>(rowid));
      } else {
        generation->add(KeyChange{map, hash, rowid});
      }
    };
    const struct {
      std::size_t map;
      const char* sql;
    } by_text[] = {{kItems, "SELECT rowid,order_id FROM order_items"},
                   {kJobs, "SELECT rowid,order_id FROM print_jobs"},
                   {kMatches, "SELECT rowid,piece_id FROM piece_matches"}};
    for (const auto& table : by_text) {
      const bool done = TRY(scan(connection, table.sql, stop, drop_requested_, [&](const Statement& row) {
        if (auto key = text_at(row, 1)) keep(table.map, row.integer_at(0), hash_text(*key));
      }));
      if (!done) return false;
    }
    if (!TRY(scan(connection, "SELECT rowid,entity_type,entity_id FROM counter_audit", stop, drop_requested_,
                  [&](const Statement& row) {
                    auto type = text_at(row, 1);
                    auto id = text_at(row, 2);
                    if (type && id) keep(kAudit, row.integer_at(0), hash_audit(*type, *id));
                  }))) {
      return false;
    }
    // The receipt instant exactly as the lists compute it. SQLite reads the texts "now", "subsec" and
    // "subsecond" (any letter case, up to a NUL) as the clock's time; every text that begins with one of
    // their first letters is read again by each list instead.
    if (!TRY(scan(connection,
                  "SELECT rowid,order_number,customer_phone,customer_name,unixepoch(received_at),"
                  "unicode(received_at) IN (78,83,110,115),trashed_at IS NOT NULL FROM orders ORDER BY rowid",
                  stop, drop_requested_, [&](const Statement& row) {
                    const std::int64_t rowid = row.integer_at(0);
                    generation->orders.add(rowid, text_at(row, 1), text_at(row, 2), text_at(row, 3));
                    if (row.integer_at(6) != 0) generation->trashed.push_back(rowid);
                    if (row.integer_at(5) != 0) {
                      generation->received_always.push_back(rowid);
                    } else if (row.column_type(4) == ValueType::kInteger) {
                      generation->received.push_back(ReceivedEntry{row.integer_at(4), rowid});
                    } else {
                      generation->received_none.push_back(rowid);
                    }
                  }))) {
      return false;
    }
    TRY(snapshot.commit());
    for (std::size_t map = 0; map < kMapCount; ++map) {
      generation->built_rows += packed[map].size();
      generation->maps[map].build(packed[map]);
    }
    generation->built_rows += generation->orders.size();
    std::sort(generation->received.begin(), generation->received.end(), newer);
    generation->received.shrink_to_fit();
    return true;
  }();
  if (!read || !*read) return abandon();

  {
    std::lock_guard lock(mutex_);
    if (building_ != generation) return false;  // dropped while it was being built
    current_ = std::move(generation);
    building_.reset();
    ++builds_;
    last_build_time_ =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  }
  changed_.notify_all();
  return true;
}

void MemoryIndex::check_outside_commits() {
  std::shared_ptr<ConnectionPool> writer;
  {
    std::lock_guard lock(mutex_);
    writer = writer_.lock();
  }
  // Lending the connection is the check (see connection_lent); it is given back at once.
  if (writer) (void)writer->try_acquire();
}

void MemoryIndex::run(const core::StopSignal& stop) {
  auto last_check = std::chrono::steady_clock::now();
  int failures = 0;
  while (!stop.stop_requested()) {
    if (needs_build()) {
      if (!build(stop)) {
        if (stop.stop_requested()) break;
        if (drop_requested_.load()) continue;  // dropped while building: start again at once
        // A failed build (the file unreadable for a moment) is tried again, less and less often.
        failures = std::min(failures + 1, 5);
        if (stop.wait_for(std::chrono::seconds(1 << failures))) break;
        continue;
      }
      failures = 0;
    }
    if (std::chrono::steady_clock::now() - last_check >= kOutsideCheckInterval) {
      check_outside_commits();
      last_check = std::chrono::steady_clock::now();
    }
    if (stop.wait_for(std::chrono::duration_cast<std::chrono::milliseconds>(kIdleWait))) break;
  }
}

}  // namespace wexlo::storage
