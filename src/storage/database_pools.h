// Opening the two kinds of pool on the local database file: the writer pool that every write shares, and
// read-only pools (the run-time reads that are not part of a write, and validating files).
#pragma once

#include <filesystem>
#include <memory>

#include "core/result.h"
#include "storage/pool.h"

namespace wexlo::storage {

// Read-write, creating the file when missing, foreign keys on, busy time-out 5 s, acquire time-out 30 s; the
// journal mode becomes WAL only when `wal` is true. `observer`, when given, is told of every connection the
// pool opens and lends. "Could not open the writable local database: {}".
Result<std::shared_ptr<ConnectionPool>> connect_writer_pool(
    const std::filesystem::path& database_path, std::size_t max_connections, bool wal,
    std::shared_ptr<ConnectionObserver> observer = nullptr);

// Read-only, never creating the file, foreign keys on, busy time-out 5 s, acquire time-out 30 s.
// "Could not open the read-only local database: {}".
Result<std::shared_ptr<ConnectionPool>> connect_reader_pool(const std::filesystem::path& database_path,
                                                            std::size_t max_connections);

}  // namespace wexlo::storage
