#include "storage/database_pools.h"

#include <fmt/format.h>

namespace wexlo::storage {
namespace {

PoolOptions pool_options(std::size_t max_connections) {
  PoolOptions options;
  options.max_connections = max_connections;
  return options;
}

}  // namespace

Result<std::shared_ptr<ConnectionPool>> connect_writer_pool(const std::filesystem::path& database_path,
                                                            std::size_t max_connections, bool wal) {
  OpenOptions options;
  options.create = true;
  options.wal = wal;
  auto pool = ConnectionPool::open(database_path, options, pool_options(max_connections));
  if (!pool) return fail(fmt::format("Could not open the writable local database: {}", pool.error()));
  return pool;
}

Result<std::shared_ptr<ConnectionPool>> connect_reader_pool(const std::filesystem::path& database_path,
                                                            std::size_t max_connections) {
  OpenOptions options;
  options.read_only = true;
  options.create = false;
  auto pool = ConnectionPool::open(database_path, options, pool_options(max_connections));
  if (!pool) return fail(fmt::format("Could not open the read-only local database: {}", pool.error()));
  return pool;
}

}  // namespace wexlo::storage
