// Drives the headless command runner `wexlo-commands` as a child process: one JSON request per line in, one
// answer per line out. The child gets its own XDG_CONFIG_HOME, so its database lies in a test's folder.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace wexlo::testing {

class CommandRunner {
 public:
  // Starts the runner with XDG_CONFIG_HOME = `config_home` and the further variables in `environment` (added
  // to, or replacing, the test's own environment).
  explicit CommandRunner(const std::filesystem::path& config_home,
                         const std::map<std::string, std::string>& environment = {});
  CommandRunner(const CommandRunner&) = delete;
  CommandRunner& operator=(const CommandRunner&) = delete;
  // Closes the input and waits for the child (killing it when it does not end within 30 seconds).
  ~CommandRunner();

  // Writes one request line (a newline is added).
  void send(const std::string& line);
  // The next answer line without its newline, or nothing when the output ended or `timeout` passed.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout = std::chrono::seconds(60));
  // Sends one request and reads one answer.
  std::optional<std::string> request(const std::string& line);

  // Closes the runner's input, so it finishes the outstanding commands and exits.
  void close_input();
  // Waits for the child to end; its exit status, or -1 when it did not exit normally.
  int wait();

  // The child's process id, for tests that stop it the hard way (SIGKILL) and then wait().
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string buffer_;
  std::optional<int> status_;
};

}  // namespace wexlo::testing
