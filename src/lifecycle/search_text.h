// The one length limit that the counter's quick searches (orders, customers) put on what is typed.
#pragma once

#include <cstddef>
#include <string_view>

#include "core/result.h"
#include "core/text.h"

namespace wexlo::lifecycle {

// Characters (Unicode scalar values, after trimming White_Space) a search text may hold. Nobody types more
// into a search box; a far longer text would only reach SQLite as a LIKE pattern it refuses as too complex.
inline constexpr std::size_t kMaxSearchTextChars = 100;

inline Result<void> check_search_text(std::string_view query) {
  if (core::char_count(core::trim(query)) > kMaxSearchTextChars) {
    return fail("Keep the search to 100 characters or fewer.");
  }
  return {};
}

}  // namespace wexlo::lifecycle
