#include "storage/pool.h"

#include <fmt/format.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>

namespace wexlo::storage {

std::optional<FileIdentity> file_identity(const std::filesystem::path& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

// ---- PooledConnection ----

PooledConnection::PooledConnection(PooledConnection&& other) noexcept
    : pool_(std::move(other.pool_)), slot_(std::move(other.slot_)) {}

PooledConnection& PooledConnection::operator=(PooledConnection&& other) noexcept {
  if (this != &other) {
    release();
    pool_ = std::move(other.pool_);
    slot_ = std::move(other.slot_);
  }
  return *this;
}

PooledConnection::~PooledConnection() {
  release();
}

void PooledConnection::release() {
  if (pool_ && slot_) pool_->give_back(std::move(slot_));
  pool_.reset();
  slot_.reset();
}

// ---- ConnectionPool ----

Result<std::shared_ptr<ConnectionPool>> ConnectionPool::open(const std::filesystem::path& path,
                                                             const OpenOptions& options,
                                                             const PoolOptions& pool_options) {
  std::shared_ptr<ConnectionPool> pool(new ConnectionPool(path, options, pool_options));
  auto first = TRY(pool->open_slot());
  if (pool_options.observer) pool_options.observer->opened(*first->connection);
  {
    std::lock_guard lock(pool->mutex_);
    pool->open_count_ = 1;
    pool->idle_.push_back(std::move(first));
  }
  return pool;
}

ConnectionPool::~ConnectionPool() = default;

void ConnectionPool::pin_file(FileIdentity identity) {
  pinned_ = identity;
}

bool ConnectionPool::file_moved() const {
  return pinned_ && file_identity(path_) != pinned_;
}

Result<std::unique_ptr<ConnectionPool::Slot>> ConnectionPool::open_slot() {
  if (file_moved()) return fail(kDatabaseFileReplaced);
  auto connection = TRY(Connection::open(path_, options_));
  // One read attaches the connection to the file's write-ahead log now, while the file at the path is still
  // the one the pool opened. A connection that first read after the file was replaced would open a log by
  // path, beside the new file, and mix the old file's pages into it. A file that cannot be read is left for
  // the caller's own statements to report.
  (void)connection.execute_script("SELECT count(*) FROM sqlite_master");
  int moved = 0;
  if (sqlite3_file_control(connection.handle(), "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK &&
      moved) {
    return fail(kDatabaseFileReplaced);
  }
  auto slot = std::make_unique<Slot>();
  slot->connection.emplace(std::move(connection));
  slot->opened_at = std::chrono::steady_clock::now();
  slot->idle_since = slot->opened_at;
  return slot;
}

bool ConnectionPool::expired(const Slot& slot, std::chrono::steady_clock::time_point now) const {
  return now - slot.opened_at >= pool_options_.max_lifetime ||
         now - slot.idle_since >= pool_options_.idle_timeout;
}

bool ConnectionPool::usable(Slot& slot, std::chrono::steady_clock::time_point now) {
  if (expired(slot, now) && !file_moved()) return false;
  Connection& connection = *slot.connection;
  if (!connection.autocommit()) {
    // A transaction its last user could not end: roll it back, or give up on this connection.
    (void)connection.execute_script("ROLLBACK");
    if (!connection.autocommit()) return false;
  }
  return true;
}

bool ConnectionPool::connection_free_locked() const {
  return !idle_.empty() || open_count_ < pool_options_.max_connections;
}

Result<PooledConnection> ConnectionPool::acquire() {
  const auto deadline = std::chrono::steady_clock::now() + pool_options_.acquire_timeout;
  std::unique_lock lock(mutex_);
  if (closed_) return fail("the database connection pool is closed");
  if (!waiting_.empty() || !connection_free_locked()) {
    // Someone is already waiting, or nothing is free: take a ticket and wait until it is the oldest one and a
    // connection is free.
    const std::uint64_t ticket = next_ticket_++;
    waiting_.push_back(ticket);
    const auto my_turn = [&] { return closed_ || (waiting_.front() == ticket && connection_free_locked()); };
    const bool served = changed_.wait_until(lock, deadline, my_turn);
    waiting_.erase(std::find(waiting_.begin(), waiting_.end(), ticket));
    // The next ticket may now be first in line (or the pool closed): every waiter checks again.
    changed_.notify_all();
    if (closed_) return fail("the database connection pool is closed");
    if (!served) {
      return fail(fmt::format(
          "timed out after {} seconds waiting for the database connection",
          std::chrono::duration_cast<std::chrono::seconds>(pool_options_.acquire_timeout).count()));
    }
  }
  std::unique_ptr<Slot> slot;
  if (!idle_.empty()) {
    slot = std::move(idle_.back());
    idle_.pop_back();
  } else {
    ++open_count_;
  }
  lock.unlock();
  ConnectionObserver* observer = pool_options_.observer.get();
  if (slot && usable(*slot, std::chrono::steady_clock::now())) {
    if (observer) observer->lent(*slot->connection);
    return PooledConnection(shared_from_this(), std::move(slot));
  }
  // The new connection is opened before the stale one closes (its place in the count is reused), so an
  // observer sees no moment without one.
  auto fresh = open_slot();
  if (fresh && observer) observer->opened(*(*fresh)->connection);
  if (slot && observer) observer->retiring(*slot->connection);
  slot.reset();
  if (!fresh) {
    lock.lock();
    --open_count_;
    changed_.notify_all();
    return fail(std::move(fresh).error());
  }
  if (observer) observer->lent(*(*fresh)->connection);
  return PooledConnection(shared_from_this(), std::move(*fresh));
}

std::optional<PooledConnection> ConnectionPool::try_acquire() {
  std::unique_lock lock(mutex_);
  if (closed_ || !waiting_.empty() || idle_.empty()) return std::nullopt;
  // Only a connection that acquire would lend as it is; one it would put right or replace stays for it.
  Slot& last = *idle_.back();
  const auto now = std::chrono::steady_clock::now();
  if (expired(last, now) || !last.connection->autocommit()) return std::nullopt;
  std::unique_ptr<Slot> slot = std::move(idle_.back());
  idle_.pop_back();
  lock.unlock();
  if (pool_options_.observer) pool_options_.observer->lent(*slot->connection);
  return PooledConnection(shared_from_this(), std::move(slot));
}

Result<PooledTransaction> ConnectionPool::begin(std::string_view begin_sql) {
  PooledConnection lease = TRY(acquire());
  Transaction transaction = TRY(Transaction::begin(lease.connection(), begin_sql));
  return PooledTransaction(std::move(lease), std::move(transaction));
}

void ConnectionPool::give_back(std::unique_ptr<Slot> slot) {
  std::unique_lock lock(mutex_);
  if (closed_) {
    lock.unlock();
    slot.reset();
    lock.lock();
    --open_count_;
  } else {
    slot->idle_since = std::chrono::steady_clock::now();
    idle_.push_back(std::move(slot));
  }
  changed_.notify_all();
}

void ConnectionPool::close() {
  std::unique_lock lock(mutex_);
  closed_ = true;
  std::vector<std::unique_ptr<Slot>> idle = std::move(idle_);
  idle_.clear();
  open_count_ -= idle.size();
  lock.unlock();
  idle.clear();
  lock.lock();
  changed_.wait(lock, [this] { return open_count_ == 0; });
}

std::size_t ConnectionPool::waiting_count() const {
  std::lock_guard lock(mutex_);
  return waiting_.size();
}

bool ConnectionPool::is_closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

}  // namespace wexlo::storage
