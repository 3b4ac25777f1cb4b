// A small pool of SQLite connections to one file. The system's writer pool holds exactly one connection, so
// every write of the process (and every read inside a write) is serialised on it, while plain reads use the
// read-only pool beside it; a caller that cannot get a connection within the acquire time-out fails instead
// of waiting for ever. Waiters are served first come, first served: each takes a ticket, and a connection
// that comes back goes to the oldest waiting ticket, never to whoever happens to ask again first (a command
// that gives the connection back and asks at once queues behind the others). So a caller waits at most for
// the holds in front of it, even while backups hold the writer connection for seconds.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "core/result.h"
#include "storage/sqlite.h"

namespace wexlo::storage {

// Which file a path names: its device and inode. A file moved or copied over the path (a new file put in
// its place) or deleted changes it; writing into the file does not.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};
// The identity of the file at `path` now, or nothing when there is none (or it cannot be read).
std::optional<FileIdentity> file_identity(const std::filesystem::path& path);

// The sentence of every refusal after the database file was moved, replaced or deleted under the program.
inline constexpr const char* kDatabaseFileReplaced =
    "The database file laundry.db was moved, replaced or deleted while Wexlo was running, so nothing more "
    "can "
    "be saved; close Wexlo and start it again (the latest data is kept in the backups folder).";

// Told what the pool does with its connections (the writer pool's tell the memory index). Called on the
// thread that asked for the connection, outside the pool's lock.
class ConnectionObserver {
 public:
  virtual ~ConnectionObserver() = default;
  // A new connection, before it is first lent.
  virtual void opened(Connection&) {}
  // A connection about to be lent (also right after `opened`).
  virtual void lent(Connection&) {}
  // A connection about to be closed because it is too old, idle too long or broken; the one that replaces it
  // is already open.
  virtual void retiring(Connection&) {}
};

struct PoolOptions {
  std::size_t max_connections = 1;
  std::chrono::milliseconds acquire_timeout{30'000};
  std::chrono::milliseconds max_lifetime{30 * 60'000};
  std::chrono::milliseconds idle_timeout{10 * 60'000};
  std::shared_ptr<ConnectionObserver> observer = nullptr;
};

class ConnectionPool;

// A connection lent by the pool; it goes back when the lease is dropped.
class PooledConnection {
 public:
  PooledConnection(PooledConnection&& other) noexcept;
  PooledConnection& operator=(PooledConnection&& other) noexcept;
  PooledConnection(const PooledConnection&) = delete;
  PooledConnection& operator=(const PooledConnection&) = delete;
  ~PooledConnection();

  Connection& operator*() const { return *slot_->connection; }
  Connection* operator->() const { return &*slot_->connection; }
  Connection& connection() const { return *slot_->connection; }

  // Gives the connection back now.
  void release();

 private:
  friend class ConnectionPool;
  struct Slot {
    std::optional<Connection> connection;
    std::chrono::steady_clock::time_point opened_at;
    std::chrono::steady_clock::time_point idle_since;
  };
  PooledConnection(std::shared_ptr<ConnectionPool> pool, std::unique_ptr<Slot> slot)
      : pool_(std::move(pool)), slot_(std::move(slot)) {}

  std::shared_ptr<ConnectionPool> pool_;
  std::unique_ptr<Slot> slot_;
};

// A transaction together with the lease of its connection: while it is open the connection belongs to it.
// Dropped without commit, it rolls back before the connection goes back to the pool. Commit and rollback give
// the connection back at once, so a caller may read through the pool right after committing. After that the
// transaction hands out the ended-transaction stand-in (see Transaction): a statement sent through it fails
// with an error (and aborts in debug builds) instead of running inside whatever the next holder is doing.
class PooledTransaction {
 public:
  PooledTransaction(PooledConnection lease, Transaction transaction)
      : lease_(std::move(lease)), transaction_(std::move(transaction)) {}
  PooledTransaction(PooledTransaction&&) noexcept = default;

  Connection& connection() const { return transaction_.connection(); }
  Connection* operator->() const { return &transaction_.connection(); }
  Transaction& transaction() { return transaction_; }
  bool is_open() const { return transaction_.is_open(); }

  Result<void> commit() {
    auto committed = transaction_.commit();
    if (!transaction_.is_open()) lease_.release();
    return committed;
  }
  Result<void> rollback() {
    auto rolled_back = transaction_.rollback();
    lease_.release();
    return rolled_back;
  }

 private:
  PooledConnection lease_;  // declared first: destroyed after the transaction has rolled back
  Transaction transaction_;
};

class ConnectionPool : public std::enable_shared_from_this<ConnectionPool> {
 public:
  // Opens the pool and establishes its first connection at once, so a file that cannot be opened fails here.
  static Result<std::shared_ptr<ConnectionPool>> open(const std::filesystem::path& path,
                                                      const OpenOptions& options,
                                                      const PoolOptions& pool_options);

  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;
  ~ConnectionPool();

  // Lends a connection, waiting at most the acquire time-out. A lent connection is checked first: a
  // transaction left open by its last user is rolled back, and a connection that cannot be put right, or that
  // is past its lifetime or idle time, is replaced by a new one.
  Result<PooledConnection> acquire();

  // Lends an idle connection only when nobody is waiting and one is free and fit now; never waits and never
  // opens one (for occasional background checks that must not queue in front of the counter).
  std::optional<PooledConnection> try_acquire();

  // Lends the connection with a transaction begun by `begin_sql` ("BEGIN" or "BEGIN IMMEDIATE").
  Result<PooledTransaction> begin(std::string_view begin_sql = "BEGIN");

  // Refuses further acquires and waits until every lent connection has come back, then closes them all.
  void close();
  bool is_closed() const;

  // Callers waiting for a connection now (for tests).
  std::size_t waiting_count() const;

  // Ties the pool to the file now at its path. From then on it opens no connection while another file (or
  // none) stands under that path, since such a connection would read the new file through the old file's
  // write-ahead log, and it keeps the connections it has past their lifetime, since they are what still
  // reaches the data of its own file.
  void pin_file(FileIdentity identity);
  // True when the pool is pinned and its path no longer names the pinned file.
  bool file_moved() const;

  const std::filesystem::path& path() const { return path_; }

 private:
  friend class PooledConnection;
  using Slot = PooledConnection::Slot;

  ConnectionPool(std::filesystem::path path, OpenOptions options, PoolOptions pool_options)
      : path_(std::move(path)), options_(options), pool_options_(pool_options) {}

  Result<std::unique_ptr<Slot>> open_slot();
  // Past its lifetime, or idle too long: a connection the pool replaces before lending it again.
  bool expired(const Slot& slot, std::chrono::steady_clock::time_point now) const;
  bool usable(Slot& slot, std::chrono::steady_clock::time_point now);
  void give_back(std::unique_ptr<Slot> slot);

  const std::filesystem::path path_;
  const OpenOptions options_;
  const PoolOptions pool_options_;

  // Whether a connection could be handed out now: an idle one, or room to open one. Under the mutex.
  bool connection_free_locked() const;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::uint64_t> waiting_;  // tickets of the waiting callers, oldest first
  std::uint64_t next_ticket_ = 0;
  std::vector<std::unique_ptr<Slot>> idle_;
  std::size_t open_count_ = 0;  // idle plus lent connections, plus ones being opened
  bool closed_ = false;
  std::optional<FileIdentity> pinned_;  // set once, before the pool is shared
};

}  // namespace wexlo::storage
