// Migration step 4: bill numbers counted per shop day, advance payments told apart from later settlements,
// and pieces that may go without a tag.
#include "storage/migration_step_sql.h"

namespace wexlo::storage {

std::string_view migration_step_04_sql() {
  return R"sql(
CREATE TABLE order_day_sequences (
  day TEXT PRIMARY KEY NOT NULL,
  next_number INTEGER NOT NULL DEFAULT 1
);

ALTER TABLE payments ADD COLUMN kind TEXT NOT NULL DEFAULT 'settlement' CHECK (kind IN ('advance', 'settlement'));

-- Money taken at the very instant the order was received (the same text) was its advance.
UPDATE payments SET kind = 'advance'
WHERE EXISTS (
  SELECT 1 FROM orders WHERE orders.id = payments.order_id AND orders.received_at = payments.recorded_at
);

ALTER TABLE order_pieces ADD COLUMN tagged INTEGER NOT NULL DEFAULT 1 CHECK (tagged IN (0, 1));
)sql";
}

}  // namespace wexlo::storage
