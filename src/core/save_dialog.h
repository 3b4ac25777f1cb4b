// The save-file dialog that the system itself opens (the daily report export). The desktop shell implements
// it on the main thread; the headless runner and tests use the one that never chooses a file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/result.h"

namespace wexlo::core {

struct SaveDialogRequest {
  std::string title;
  std::string suggested_name;                 // e.g. "daily-report-2026-12-21.csv"
  std::optional<std::string> filter_name;     // e.g. "CSV files"
  std::optional<std::string> filter_pattern;  // e.g. "*.csv"
};

class SaveDialog {
 public:
  virtual ~SaveDialog() = default;
  // Blocks the calling worker until the user has chosen a file (its path) or cancelled (nullopt). Other
  // commands keep being served meanwhile. Never called on the main thread.
  virtual Result<std::optional<std::filesystem::path>> choose_save_path(const SaveDialogRequest& request) = 0;
};

// Answers every request with "no file chosen": the dialog of a shell that lends none, and of tests.
class NoSaveDialog final : public SaveDialog {
 public:
  Result<std::optional<std::filesystem::path>> choose_save_path(const SaveDialogRequest&) override {
    return std::optional<std::filesystem::path>();
  }
};

}  // namespace wexlo::core
