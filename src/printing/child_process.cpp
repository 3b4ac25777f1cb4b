// Child processes for the CUPS clients, with posix_spawn, pipes and poll.
#include "printing/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace wexlo::printing {

namespace {

std::string system_text(int error) {
  return std::strerror(error);
}

struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

struct Pipe {
  Fd read;
  Fd write;
};

bool open_pipe(Pipe& p) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  p.read.fd = fds[0];
  p.write.fd = fds[1];
  return true;
}

// The program's environment with LC_ALL=C in place of any LC_ALL of its own.
std::vector<std::string> child_environment() {
  std::vector<std::string> out;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, "LC_ALL=", 7) == 0) continue;
    out.emplace_back(*entry);
  }
  out.emplace_back("LC_ALL=C");
  return out;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (std::string& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

// Blocks SIGPIPE on this thread while standard input is written, and drops one that the write raised, so a
// child that exits early gives EPIPE instead of ending the program.
class SigpipeGuard {
 public:
  SigpipeGuard() {
    sigemptyset(&pipe_set_);
    sigaddset(&pipe_set_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_set_, &old_);
  }
  ~SigpipeGuard() {
    if (!was_pending_) {
      const timespec zero{0, 0};
      while (sigtimedwait(&pipe_set_, nullptr, &zero) > 0) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }

 private:
  sigset_t pipe_set_;
  sigset_t old_;
  bool was_pending_ = false;
};

}  // namespace

Result<ChildRun> run_child(const std::vector<std::string>& argv, std::string_view input,
                           std::optional<std::chrono::milliseconds> deadline) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point until = deadline ? Clock::now() + *deadline : Clock::time_point::max();

  Pipe in, out, err;
  if (!open_pipe(in) || !open_pipe(out) || !open_pipe(err)) return fail(system_text(errno));

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in.read.fd, 0);
  posix_spawn_file_actions_adddup2(&actions, out.write.fd, 1);
  posix_spawn_file_actions_adddup2(&actions, err.write.fd, 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t empty, defaults;
  sigemptyset(&empty);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attributes, &empty);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> args = argv;
  std::vector<std::string> env = child_environment();
  std::vector<char*> arg_pointers = pointers(args);
  std::vector<char*> env_pointers = pointers(env);
  pid_t pid = -1;
  const int spawned =
      posix_spawnp(&pid, args.at(0).c_str(), &actions, &attributes, arg_pointers.data(), env_pointers.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) return fail(system_text(spawned));
  in.read.reset();
  out.write.reset();
  err.write.reset();

  ChildRun run;
  std::size_t written = 0;
  if (input.empty()) in.write.reset();
  if (in.write.fd >= 0) ::fcntl(in.write.fd, F_SETFL, ::fcntl(in.write.fd, F_GETFL) | O_NONBLOCK);
  {
    SigpipeGuard sigpipe;
    while (in.write.fd >= 0 || out.read.fd >= 0 || err.read.fd >= 0) {
      pollfd fds[3];
      nfds_t count = 0;
      int* owners[3];
      auto watch = [&](Fd& fd, short events) {
        if (fd.fd < 0) return;
        fds[count] = pollfd{fd.fd, events, 0};
        owners[count++] = &fd.fd;
      };
      watch(in.write, POLLOUT);
      watch(out.read, POLLIN);
      watch(err.read, POLLIN);
      int timeout_ms = -1;
      if (deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0) {
          run.timed_out = true;
          break;
        }
        timeout_ms = static_cast<int>(std::min<long long>(left, 60'000));
      }
      const int ready = ::poll(fds, count, timeout_ms);
      if (ready < 0) {
        if (errno == EINTR) continue;
        run.wait_error = system_text(errno);
        break;
      }
      for (nfds_t i = 0; i < count; ++i) {
        if (fds[i].revents == 0) continue;
        if (*owners[i] == in.write.fd) {
          const ssize_t n = ::write(in.write.fd, input.data() + written, input.size() - written);
          if (n < 0) {
            if (errno == EAGAIN || errno == EINTR) continue;
            run.write_error = system_text(errno);
            in.write.reset();
            continue;
          }
          written += static_cast<std::size_t>(n);
          if (written == input.size()) in.write.reset();
          continue;
        }
        char buffer[16384];
        const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0) {
          if (*owners[i] == out.read.fd) {
            out.read.reset();
          } else {
            err.read.reset();
          }
          continue;
        }
        (*owners[i] == out.read.fd ? run.out : run.err).append(buffer, static_cast<std::size_t>(n));
      }
    }
  }
  in.write.reset();

  if (run.timed_out || run.wait_error) ::kill(pid, SIGKILL);
  int status = 0;
  pid_t waited;
  do {
    waited = ::waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  if (waited < 0) {
    if (!run.wait_error) run.wait_error = system_text(errno);
    return run;
  }
  if (WIFEXITED(status)) {
    run.exited = true;
    run.exit_code = WEXITSTATUS(status);
  }
  return run;
}

}  // namespace wexlo::printing
