// The shell's context: the fixed window configuration and the embedded asset table, built before the
// application starts.
#pragma once

#include <expected>
#include <string>

#include "app/assets.h"

namespace wexlo::app {

struct WindowConfig {
  const char* label = "main";
  const char* title = "Wexlo";
  int width = 1280;
  int height = 820;
  int min_width = 960;
  int min_height = 640;
  const char* page_uri = kPageUri;
};

struct ShellContext {
  WindowConfig window;
  AssetTable assets;
};

struct ContextFailure {
  bool thread_not_created = false;  // else the thread ran and building the context failed
  std::string cause;
};

// Builds the context on a thread of its own ("shell-context", 8 MiB of stack) and waits for it.
std::expected<ShellContext, ContextFailure> build_shell_context();

}  // namespace wexlo::app
