// wexlo-commands: the system without its window, for tests. It runs the same start-up as the desktop program
// (the database is `laundry.db` under $XDG_CONFIG_HOME/com.wexlo.counter, or ~/.config/... as the program
// finds it), then reads one JSON object per line on standard input:
//
//   {"cmd": "counter_login", "args": {"userId": "...", "pin": "1234"}, "id": 7}
//
// `args` may be left out (no arguments) and `id` is any JSON value. Each command starts at once, so several
// run at the same time; every answer is one line on standard output, in the order the answers arrive:
//
//   {"ok": RESULT, "id": 7}        the command's result (null when it has none)
//   {"error": "SENTENCE", "id": 7} its error sentence; "Unknown command NAME." for a name the table does not
//                                  serve; "Invalid request line: ..." for a line that is not such an object
//
// "id" is written only when the request carried one; blank lines are skipped. At the end of the input the
// runner waits for every outstanding answer and exits with status 0.
//
// The save dialog answers "no file chosen" unless WEXLO_SAVE_PATH names a path, which it then answers with.
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>

#include "commands/startup.h"
#include "core/json.h"
#include "core/json_decode.h"

namespace {

using wexlo::json::Json;

// JSON text of a tree as read (repeats kept, long integers as written), so arguments reach the command table
// exactly as they were sent.
std::string raw_text(const Json& value) {
  if (wexlo::json::is_long_integer(value)) return std::string(wexlo::json::long_integer_text(value));
  if (value.is_object()) {
    std::string out = "{";
    bool first = true;
    for (const auto& [key, item] : wexlo::json::detail::members(value)) {
      if (!first) out += ',';
      first = false;
      out += wexlo::json::write(Json(key));
      out += ':';
      out += raw_text(item);
    }
    return out + "}";
  }
  if (value.is_array()) {
    std::string out = "[";
    bool first = true;
    for (const Json& item : *value.get_ptr<const Json::array_t*>()) {
      if (!first) out += ',';
      first = false;
      out += raw_text(item);
    }
    return out + "]";
  }
  return wexlo::json::write(value);
}

class EnvironmentSaveDialog final : public wexlo::core::SaveDialog {
 public:
  wexlo::Result<std::optional<std::filesystem::path>> choose_save_path(
      const wexlo::core::SaveDialogRequest&) override {
    const char* path = std::getenv("WEXLO_SAVE_PATH");
    if (path == nullptr || *path == '\0') return std::optional<std::filesystem::path>();
    return std::optional<std::filesystem::path>(path);
  }
};

class Output {
 public:
  void answer(const wexlo::Result<std::string>& answer, const std::optional<std::string>& id) {
    std::string line =
        answer ? "{\"ok\":" + *answer : "{\"error\":" + wexlo::json::write(Json(answer.error()));
    if (id) line += ",\"id\":" + *id;
    line += "}\n";
    std::lock_guard lock(mutex_);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  }

 private:
  std::mutex mutex_;
};

class Outstanding {
 public:
  void add() {
    std::lock_guard lock(mutex_);
    ++count_;
  }
  void done() {
    std::lock_guard lock(mutex_);
    if (--count_ == 0) zero_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    zero_.wait(lock, [this] { return count_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable zero_;
  long count_ = 0;
};

}  // namespace

int main() {
  wexlo::commands::ShellServices services;
  services.save_dialog = std::make_shared<EnvironmentSaveDialog>();
  std::unique_ptr<wexlo::commands::App> app =
      wexlo::commands::start_up(wexlo::commands::app_database_path(), std::move(services));

  Output output;
  Outstanding outstanding;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    auto request = wexlo::json::read(line, wexlo::json::RepeatedKeys::kKeep);
    std::optional<std::string> id;
    if (request && request->is_object()) {
      if (auto found = request->find("id"); found != request->end()) id = raw_text(*found);
    }
    const Json* cmd = nullptr;
    const Json* args = nullptr;
    if (request && request->is_object()) {
      if (auto found = request->find("cmd"); found != request->end()) cmd = &*found;
      if (auto found = request->find("args"); found != request->end()) args = &*found;
    }
    if (!request || cmd == nullptr || !cmd->is_string()) {
      const std::string why = !request ? request.error() : "expected an object with a string \"cmd\"";
      output.answer(wexlo::fail("Invalid request line: " + why), id);
      continue;
    }
    const std::string name = cmd->get<std::string>();
    const std::string args_text = args == nullptr ? "{}" : raw_text(*args);
    outstanding.add();
    const bool known = app->commands().dispatch(name, args_text, [&output, &outstanding, id](auto answer) {
      output.answer(answer, id);
      outstanding.done();
    });
    if (!known) {
      output.answer(wexlo::fail("Unknown command " + name + "."), id);
      outstanding.done();
    }
  }
  outstanding.wait();
  app.reset();
  return 0;
}
