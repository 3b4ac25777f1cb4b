// Running a CUPS client: started directly with an argument vector (never a shell), looked up on the search
// path, with LC_ALL=C in the child's environment only (our parsers read English CUPS), standard input fed
// from memory, standard output and error collected. A child that outlives its deadline, or the grace it gets
// once the program is closing, is killed and reaped, also when it has already closed its output. Every
// descriptor is close-on-exec; a child that exits before reading all its input gives a write error, never a
// SIGPIPE that ends the program.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/background_threads.h"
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
  bool stopped = false;                    // killed because the program is closing
};

struct ChildLimits {
  std::optional<std::chrono::steady_clock::time_point> kill_at;  // the deadline
  // Set once the program is closing: the child then gets `stop_grace` more to end of itself.
  const core::StopSignal* stop = nullptr;
  std::chrono::milliseconds stop_grace{3000};
};

// Fails only when the child could not be started, with the system's text.
Result<ChildRun> run_child(const std::vector<std::string>& argv, std::string_view input,
                           const ChildLimits& limits = {});
// The same with only a deadline, counted from now.
Result<ChildRun> run_child(const std::vector<std::string>& argv, std::string_view input,
                           std::chrono::milliseconds deadline);

}  // namespace wexlo::printing
