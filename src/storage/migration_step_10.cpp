// Migration step 10: a cash plus UPI split payment recorded as one request with two settlement payments.
#include "storage/migration_step_sql.h"

namespace wexlo::storage {

std::string_view migration_step_10_sql() {
  return R"sql(
CREATE TABLE counter_split_payment_requests (
  request_id TEXT PRIMARY KEY NOT NULL,
  order_id TEXT NOT NULL REFERENCES orders (id) ON DELETE CASCADE,
  cash_payment_id TEXT NOT NULL UNIQUE REFERENCES payments (id) ON DELETE CASCADE,
  upi_payment_id TEXT NOT NULL UNIQUE REFERENCES payments (id) ON DELETE CASCADE,
  payload_hash TEXT NOT NULL,
  created_at TEXT NOT NULL
);
CREATE INDEX idx_split_payment_requests_order ON counter_split_payment_requests (order_id);
)sql";
}

}  // namespace wexlo::storage
