// A memory-kept index for the keys the database file has no index on, which the file format may not gain
// (other programs read the same file): an order's `order_items` and `print_jobs` rows, an entity's
// `counter_audit` rows and a piece's `piece_matches` rows, by rowid; a copy of the three texts the order
// search looks in (bill number, phone, name) of every order; and every order's receipt instant and whether
// it is in the trash, for the lists of the newest received and the work-queue counts.
//
// It only ever names candidates. Keys are hashed, and rows that were deleted or changed since stay named
// until the next rebuild, so a reader reads every named row back by its rowid and checks the real condition
// again: the index can never add a wrong row. It never misses one: every row that a read's snapshot holds
// is among the named ones.
//
// How it stays exact:
// - It is built in the background from one read snapshot of a private connection, and from then on told of
//   every row the writer connection inserts or changes (SQLite's pre-update hook), at the moment it is
//   written, before it commits. A row that exists in any snapshot is therefore named, including a write
//   transaction's own uncommitted rows, which reads inside that transaction see.
// - Removals are never applied one by one (a reader on an older snapshot may still see the row); deleted and
//   changed rows are counted, and once they are many the index is rebuilt from a new snapshot and swapped
//   in. A read that began its snapshot before the build's snapshot does not use the new build.
// - A commit by any other connection or process (the writer connection's `PRAGMA data_version` changes)
//   drops the index at once; it is rebuilt, and until it is ready the plain statements answer.
//
// How to use it:
//   IndexedRead read = TRY(state.begin_indexed_read());          // read transaction on the read-only pool
//   if (const IndexView* index = read.view()) {
//     std::vector<std::int64_t> rows = index->rows(IndexedKey::kOrderItems, order_id);
//     // SELECT ... WHERE rowid IN (SELECT value FROM json_each(?)) AND order_id=? ...
//   } else { /* the plain statement */ }
// Inside a write transaction, `IndexView::for_writer(connection)` gives the index for that connection.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/background_threads.h"
#include "core/result.h"
#include "storage/pool.h"
#include "storage/sqlite.h"

namespace wexlo::storage {

// The row sets kept by one text key.
enum class IndexedKey {
  kOrderItems,    // `order_items` by `order_id`
  kPrintJobs,     // `print_jobs` by `order_id`
  kPieceMatches,  // `piece_matches` by `piece_id`
};

struct Generation;

// The index as one read may use it. Every list it gives is a superset of the true rows: read them back by
// rowid and check the condition again.
class IndexView {
 public:
  // The index for reads on `connection` when it is the watched writer connection (inside or outside a
  // write transaction), or nothing.
  static std::optional<IndexView> for_writer(const Connection& connection);

  // Rowids that may hold the rows whose key column equals `key`, ascending.
  std::vector<std::int64_t> rows(IndexedKey which, std::string_view key) const;
  // Rowids of `counter_audit` that may hold the rows of (entity type, entity id), ascending.
  std::vector<std::int64_t> audit_rows(std::string_view entity_type, std::string_view entity_id) const;
  // Rowids of `orders` whose bill number, phone or name may contain one of `contains` (as a LIKE "contains"
  // pattern compares: ASCII letters in either case, other characters as written), or whose bill number may
  // be `bill`; ascending. Nothing when the index cannot tell (an empty text), or when so many orders qualify
  // that the plain statement is the better way.
  std::optional<std::vector<std::int64_t>> orders_matching(const std::vector<std::string>& contains,
                                                           const std::optional<std::string>& bill) const;

  // Orders by their receipt instant (`unixepoch(received_at)`), for the lists of the newest received.
  // `rowids` holds every order whose instant is `lowest` or later, among others: the `count` newest that the
  // build read (more when several share the last instant), every order added or changed since, and every
  // order whose instant moves with the clock. `lowest` is absent when the build read no more than `count`
  // orders with an instant: `rowids` then holds every order.
  struct Received {
    std::vector<std::int64_t> rowids;
    std::optional<std::int64_t> lowest;
  };
  Received received_newest(std::size_t count) const;
  // Rowids that hold every order whose receipt instant is in [from, to), among others.
  std::vector<std::int64_t> received_between(std::int64_t from, std::int64_t to) const;
  // Rowids that hold every order in the trash (`trashed_at` not NULL), among others.
  std::vector<std::int64_t> trashed_orders() const;
  // The orders the index knows, and the ones that every receipt-time read names (added or changed since
  // the build, or read with the clock).
  std::size_t order_count() const;
  std::size_t received_unsorted() const;

  // The test mode: every read is answered both ways and a difference is an error.
  bool checking() const { return checking_; }

 private:
  friend class MemoryIndex;
  IndexView(std::shared_ptr<const Generation> generation, bool checking)
      : generation_(std::move(generation)), checking_(checking) {}

  std::shared_ptr<const Generation> generation_;
  bool checking_ = false;
};

// A read transaction on the read-only pool together with the index as that transaction's snapshot may use
// it (none before the index is built, or when the snapshot is older than the build).
struct IndexedRead {
  PooledTransaction transaction;
  std::optional<IndexView> index;

  Connection& connection() const { return transaction.connection(); }
  const IndexView* view() const { return index ? &*index : nullptr; }
};

// The literal text a LIKE pattern with the backslash escape looks for, when the pattern is a plain
// "contains" pattern ("%" text "%", no other wildcard): the text cut at its first NUL (SQLite reads a
// pattern only that far) and its ASCII letters in lower case. Nothing for any other pattern, or one that
// SQLite refuses as too long.
std::optional<std::string> like_contains_literal(std::string_view pattern);

// `[1,2,3]`: rowids as the JSON array that `json_each` reads.
std::string rowid_list(const std::vector<std::int64_t>& rowids);

// The answer of `indexed(*index)`, or of `plain()` without an index. In the test mode both run, and a
// difference between them is the error "The memory index disagrees with the database: {what}.".
template <class Plain, class Indexed>
auto indexed_or_plain(const IndexView* index, std::string_view what, Plain plain, Indexed indexed)
    -> decltype(plain()) {
  if (index == nullptr) return plain();
  auto fast = indexed(*index);
  if (!fast || !index->checking()) return fast;
  auto slow = plain();
  if (!slow) return slow;
  if (!(*slow == *fast))
    return fail("The memory index disagrees with the database: " + std::string(what) + ".");
  return fast;
}

class MemoryIndex : public std::enable_shared_from_this<MemoryIndex> {
 public:
  // An index of the database at `path`, empty until its thread has built it.
  static std::shared_ptr<MemoryIndex> create(std::filesystem::path path);
  ~MemoryIndex();

  // The observer the writer pool is opened with: it puts the change hooks on each writer connection and
  // checks, each time the connection is lent, whether another connection committed since.
  std::shared_ptr<ConnectionObserver> writer_observer();
  // The writer pool, for the background checks for commits from outside (taken only when it is free).
  void set_writer_pool(std::weak_ptr<ConnectionPool> writer);

  // Builds the index and keeps it current until `stop`: rebuilds it when it was dropped or holds many
  // changed rows, and checks the writer connection for outside commits now and then. The body of the
  // index's background thread.
  void run(const core::StopSignal& stop);

  // Forgets the index and has it rebuilt: after the file was changed other than through the writer
  // connection (a restore, an outside program). The plain statements answer until it is ready again.
  void drop();

  // For a read on the read-only pool: the index counter, taken before the read's snapshot begins, then the
  // index that snapshot may use.
  std::uint64_t epoch() const { return epoch_.load(std::memory_order_acquire); }
  std::optional<IndexView> view_since(std::uint64_t epoch) const;
  std::optional<IndexView> view_for_writer() const;

  bool ready() const;
  // Waits until a build is in use (true) or `timeout` has passed (false).
  bool wait_until_ready(std::chrono::milliseconds timeout) const;
  // The bytes the index in use holds (0 when none).
  std::size_t memory_bytes() const;
  // Builds that have been put in use so far (for tests), and how long the last one took (for benchmarks).
  std::uint64_t builds() const;
  std::chrono::milliseconds last_build_time() const;

  // The test mode (see IndexView::checking).
  void set_checking(bool on) { checking_.store(on); }

 private:
  class Watcher;
  class Observer;
  struct Columns;
  struct Pending;

  friend class IndexView;
  explicit MemoryIndex(std::filesystem::path path);
  void row_changing(const RowChange& change);
  void transaction_ended(bool committed);
  void connection_opened(Connection& connection);
  void connection_lent(Connection& connection);
  void connection_retiring(Connection& connection);
  // Builds a new generation and puts it in use; false when stopped or failed.
  bool build(const core::StopSignal& stop);
  bool needs_build() const;
  // Forgets the index and asks for a rebuild; the caller holds `mutex_`.
  void drop_locked();
  void check_outside_commits();

  const std::filesystem::path path_;
  std::shared_ptr<Watcher> watcher_;
  std::shared_ptr<Observer> observer_;
  std::weak_ptr<ConnectionPool> writer_;
  std::atomic<std::uint64_t> epoch_{1};
  std::atomic<bool> checking_{false};
  std::atomic<bool> drop_requested_{false};

  mutable std::mutex mutex_;  // the generations, the pending changes, the column places, data versions
  mutable std::condition_variable changed_;
  std::shared_ptr<Generation> current_;
  std::shared_ptr<Generation> building_;
  std::unique_ptr<Pending> pending_;  // the writer's changes that a new snapshot may not show yet
  std::unique_ptr<Columns> columns_;  // where the key columns are; null until the writer connection opened
  std::unordered_map<sqlite3*, std::int64_t> data_versions_;
  std::uint64_t builds_ = 0;
  std::chrono::milliseconds last_build_time_{0};
};

}  // namespace wexlo::storage
