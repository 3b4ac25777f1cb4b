// Running a CUPS client: started directly with an argument vector (never a shell), looked up on the search
// path, with LC_ALL=C in the child's environment only (our parsers read English CUPS), standard input fed
// from memory, standard output and error collected, and an optional deadline after which the child is killed
// and reaped. Every descriptor is close-on-exec; a child that exits before reading all its input gives a
// write error, never a SIGPIPE that ends the program.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace wexlo::printing {

struct ChildRun {
  std::string out;
  std::string err;
  bool exited = false;  // ended by exit (not by a signal)
  int exit_code = -1;
  std::optional<std::string> write_error;  // feeding standard input failed (the system's text)
  std::optional<std::string> wait_error;   // the child's status could not be collected
  bool timed_out = false;                  // killed at the deadline
};

// Fails only when the child could not be started, with the system's text.
Result<ChildRun> run_child(const std::vector<std::string>& argv, std::string_view input,
                           std::optional<std::chrono::milliseconds> deadline = std::nullopt);

}  // namespace wexlo::printing
