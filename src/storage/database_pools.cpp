// The writer pool and the read-only pools on the local database file, each failure in its own sentence.
#include "storage/database_pools.h"

#include <fmt/format.h>

namespace wexlo::storage {

// Turns a path and a few choices into an open ConnectionPool, or into an error that puts the
// pool's own text behind a sentence naming the access mode. DatabaseState::open relies on the
// order: a one-connection writer without WAL for the schema work, closed again, then the WAL
// writer with the memory index's observer, then the reader.
Result<std::shared_ptr<ConnectionPool>> connect_writer_pool(const std::filesystem::path& database_path,
                                                            std::size_t max_connections, bool wal,
                                                            std::shared_ptr<ConnectionObserver> observer) {
  auto pool =
      ConnectionPool::open(database_path, OpenOptions{.create = true, .wal = wal},
                           PoolOptions{.max_connections = max_connections, .observer = std::move(observer)});
  if (!pool) return fail(fmt::format("Could not open the writable local database: {}", pool.error()));
  return pool;
}

Result<std::shared_ptr<ConnectionPool>> connect_reader_pool(const std::filesystem::path& database_path,
                                                            std::size_t max_connections) {
  // Start-up opens this pool only after the writer pool has lent a connection, since nothing here
  // would create a missing file.
  auto pool = ConnectionPool::open(database_path, OpenOptions{.read_only = true, .create = false},
                                   PoolOptions{.max_connections = max_connections});
  if (!pool) return fail(fmt::format("Could not open the read-only local database: {}", pool.error()));
  return pool;
}

}  // namespace wexlo::storage
