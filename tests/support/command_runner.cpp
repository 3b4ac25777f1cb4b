// The headless command runner as a child process of a test.
#include "support/command_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

// Runs the command runner as a child with one pipe to its standard input and one from its standard
// output. send() writes a whole line, read_line() collects bytes in buffer_ until a newline turns
// up, and request() does one after the other. Closing the input gives the child end of file, after
// which wait() or the destructor reaps it; status_ keeps the result, so a reaped child is not
// waited for again.
extern char** environ;

namespace wexlo::testing {

CommandRunner::CommandRunner(const std::filesystem::path& config_home,
                             const std::map<std::string, std::string>& environment) {
  // A runner that dies must fail the test, not kill it with SIGPIPE on the next write.
  ::signal(SIGPIPE, SIG_IGN);
  std::map<std::string, std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    // Split at the first equals sign, so "A=b=c" gives A the value "b=c".
    const auto equals = text.find('=');
    if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
  }
  variables["XDG_CONFIG_HOME"] = config_home.string();
  // Applied last, so the caller's values win even over XDG_CONFIG_HOME.
  for (const auto& [name, value] : environment) variables[name] = value;
  std::vector<std::string> texts;
  for (const auto& [name, value] : variables) texts.push_back(name + "=" + value);
  std::vector<char*> envp;
  // envp points into texts, which must stay unchanged until posix_spawn has returned.
  for (std::string& text : texts) envp.push_back(text.data());
  envp.push_back(nullptr);

  int to_child[2];
  int from_child[2];
  // Close-on-exec keeps the parent's ends out of the child. If the child held a copy of its own
  // input's write end, close_input() would never give it end of file. The dup2 copies below lose
  // the flag and stay open.
  if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0) {
    throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], STDOUT_FILENO);
  std::string program = WEXLO_COMMANDS_BINARY;
  char* argv[] = {program.data(), nullptr};
  const int spawned = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(to_child[0]);
  ::close(from_child[1]);
  input_ = to_child[1];
  output_ = from_child[0];
  if (spawned != 0) {
    // posix_spawn returns its error number, so the message uses that and not errno.
    pid_ = -1;
    throw std::runtime_error(std::string("posix_spawn ") + program + ": " + std::strerror(spawned));
  }
}

CommandRunner::~CommandRunner() {
  close_input();
  if (pid_ > 0 && !status_) {
    for (int i = 0; i < 3000; ++i) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = status;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!status_) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }
  if (output_ >= 0) ::close(output_);
}

void CommandRunner::send(const std::string& line) {
  const std::string text = line + "\n";
  std::size_t written = 0;
  while (written < text.size()) {
    // A pipe may take only part of the text, so the loop goes on from what was written.
    const ssize_t n = ::write(input_, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error(std::string("write to the runner: ") + std::strerror(errno));
    written += static_cast<std::size_t>(n);
  }
}

std::optional<std::string> CommandRunner::read_line(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // One read can bring several lines: after "a\nb\n" this call returns "a" and the next finds
    // "b" without polling.
    if (const auto newline = buffer_.find('\n'); newline != std::string::npos) {
      std::string line = buffer_.substr(0, newline);
      buffer_.erase(0, newline + 1);
      return line;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Worked out anew on each pass, so partial lines and signals do not restart the timeout.
    if (left.count() <= 0) return std::nullopt;
    pollfd poll_fd{output_, POLLIN, 0};
    const int ready = ::poll(&poll_fd, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    char chunk[4096];
    const ssize_t n = ::read(output_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    // Text after the last newline stays in buffer_ and is not returned as a line.
    if (n <= 0) return std::nullopt;
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

std::optional<std::string> CommandRunner::request(const std::string& line) {
  send(line);
  return read_line();
}

void CommandRunner::close_input() {
  if (input_ >= 0) {
    ::close(input_);
    input_ = -1;
  }
}

int CommandRunner::wait() {
  close_input();
  if (!status_) {
    int status = 0;
    if (::waitpid(pid_, &status, 0) == pid_) status_ = status;
  }
  if (status_ && WIFEXITED(*status_)) return WEXITSTATUS(*status_);
  return -1;
}

}  // namespace wexlo::testing
