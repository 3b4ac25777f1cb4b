// The entry point of the desktop program.
#include <string_view>

#include "app/application.h"

int main(int argc, char** argv) {
  wexlo::app::RunOptions options;
  // The one argument the program knows; it exists for the end-to-end tests, which drive the window.
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--automation") options.automation = true;
  }
  return wexlo::app::run(options);
}
