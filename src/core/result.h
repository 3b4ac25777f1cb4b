// Errors are values: a fallible function returns Result<T>, whose error is the sentence the user sees.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace wexlo {

template <class T = void>
using Result = std::expected<T, std::string>;

// The error side of a Result, for `return fail("Enter a 10-digit mobile number.");`.
inline std::unexpected<std::string> fail(std::string message) {
  return std::unexpected<std::string>(std::move(message));
}

namespace detail {
template <class T>
T take_value(std::expected<T, std::string>& result) {
  return std::move(*result);
}
inline void take_value(std::expected<void, std::string>&) {}
}  // namespace detail

}  // namespace wexlo

// TRY(expr): evaluates a Result; on error returns that error from the enclosing function, otherwise the
// expression's value is the Result's value (nothing for Result<void>). Uses a GNU statement expression.
#define TRY(...)                                                                       \
  ({                                                                                   \
    auto wexlo_try_result_ = (__VA_ARGS__);                                            \
    if (!wexlo_try_result_) {                                                          \
      return ::std::unexpected<::std::string>(::std::move(wexlo_try_result_).error()); \
    }                                                                                  \
    ::wexlo::detail::take_value(wexlo_try_result_);                                    \
  })
