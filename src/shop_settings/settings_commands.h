// Reading and saving the shop settings from the counter.
#pragma once

#include "shop_settings/shop_settings.h"
#include "staff/session.h"
#include "storage/database_state.h"

namespace wexlo::shop_settings {

// Any signed-in account; reads on the read-only pool outside any transaction.
Result<ShopSettings> get_shop_settings(const storage::DatabaseState& state,
                                       const staff::CounterSession& session);

// An active administrator: validates, writes only the rows whose text changes and one audit row listing every
// change, in one counter write transaction. Answers the cleaned record.
Result<ShopSettings> save_shop_settings(const storage::DatabaseState& state,
                                        const staff::CounterSession& session, const ShopSettings& settings);

}  // namespace wexlo::shop_settings
