// The desktop application: builds the GTK application from the shell's context, opens the window, runs the
// set-up step and then the event loop until the window closes.
#pragma once

#include "app/shell_context.h"

namespace wexlo::app {

struct RunOptions {
  // Lets a WebDriver session drive the window (end-to-end tests only).
  bool automation = false;
};

// The program's top level, on the main thread: builds the context, then the application, and runs it. Returns
// the process's exit status; failures are reported on standard error.
int run(const RunOptions& options);

}  // namespace wexlo::app
