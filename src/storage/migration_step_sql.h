// The SQL scripts of the numbered migration steps, one function per step, each in a file of its own. A
// released script never changes: files in use are compared with what these scripts build.
#pragma once

#include <string_view>

namespace wexlo::storage {

std::string_view migration_step_01_sql();
std::string_view migration_step_02_sql();
std::string_view migration_step_03_sql();
std::string_view migration_step_04_sql();
std::string_view migration_step_05_sql();
std::string_view migration_step_06_sql();
std::string_view migration_step_07_sql();
std::string_view migration_step_08_sql();
std::string_view migration_step_09_sql();
std::string_view migration_step_10_sql();
std::string_view migration_step_11_sql();
std::string_view migration_step_12_sql();

}  // namespace wexlo::storage
