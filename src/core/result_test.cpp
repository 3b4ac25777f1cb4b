/*
 * Small functions chain TRY over int, void and move-only results, and one test checks that values
 * come through and errors return early.
 */
#include "core/result.h"

#include <gtest/gtest.h>

#include <memory>

namespace wexlo {
namespace {

Result<int> parse_positive(int value) {
  if (value <= 0) return fail("Enter a positive number.");
  return value;
}

Result<int> doubled(int value) {
  return TRY(parse_positive(value)) * 2;
}

Result<void> check(int value) {
  if (value == 0) return fail("zero");
  return {};
}

Result<std::string> checked_twice(int value) {
  TRY(check(value));
  // With value 1 the first check passes and this one gets 0, so "zero" is returned.
  TRY(check(value - 1));
  return "fine";
}

Result<std::unique_ptr<int>> boxed(int value) {
  return std::make_unique<int>(value);
}

Result<int> unboxed(int value) {
  // unique_ptr cannot be copied, so this compiles only because TRY moves the value out.
  std::unique_ptr<int> box = TRY(boxed(value));
  return *box;
}

TEST(ResultTest, TryPassesValuesAndErrorsThrough) {
  EXPECT_EQ(doubled(4).value(), 8);
  EXPECT_EQ(doubled(-1).error(), "Enter a positive number.");
  EXPECT_EQ(checked_twice(5).value(), "fine");
  EXPECT_EQ(checked_twice(1).error(), "zero");
  EXPECT_EQ(unboxed(7).value(), 7);
}

}  // namespace
}  // namespace wexlo
