// Child processes for the CUPS clients, with posix_spawn, pipes and poll.
#include "printing/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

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

// When the child is to be killed: at its deadline, or at the end of the grace it gets once a stop is asked
// for.
class KillTime {
 public:
  using Clock = std::chrono::steady_clock;
  explicit KillTime(const ChildLimits& limits)
      : kill_at_(limits.kill_at.value_or(Clock::time_point::max())),
        stop_(limits.stop),
        stop_grace_(limits.stop_grace) {}

  // Whether a bound has been reached now; notes which one.
  bool reached(ChildRun& run) {
    const Clock::time_point now = Clock::now();
    if (stop_until_ == Clock::time_point::max() && stop_ != nullptr && stop_->stop_requested())
      stop_until_ = now + stop_grace_;
    if (now >= stop_until_ && stop_until_ <= kill_at_) {
      run.stopped = true;
      return true;
    }
    if (now >= kill_at_) {
      run.timed_out = true;
      return true;
    }
    return false;
  }

  // How long to wait for the child before looking again: until the nearer bound, and in short slices while a
  // stop may still come (nothing wakes a wait when it does).
  int wait_ms() const {
    const Clock::time_point until = std::min(kill_at_, stop_until_);
    long long ms = 60'000;
    if (until != Clock::time_point::max()) {
      ms = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count() + 1;
    }
    if (stop_ != nullptr && stop_until_ == Clock::time_point::max()) ms = std::min<long long>(ms, 100);
    return static_cast<int>(std::clamp<long long>(ms, 0, 60'000));
  }

 private:
  const Clock::time_point kill_at_;
  const core::StopSignal* const stop_;
  const std::chrono::milliseconds stop_grace_;
  Clock::time_point stop_until_ = Clock::time_point::max();
};

}  // namespace

Result<ChildRun> run_child(const std::vector<std::string>& argv, std::string_view input,
                           const ChildLimits& limits) {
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
  KillTime kill_time(limits);
  bool kill_now = false;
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
      if (kill_time.reached(run)) {
        kill_now = true;
        break;
      }
      const int ready = ::poll(fds, count, kill_time.wait_ms());
      if (ready < 0) {
        if (errno == EINTR) continue;
        run.wait_error = system_text(errno);
        kill_now = true;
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
  out.read.reset();
  err.read.reset();

  int status = 0;
  // A child may close its output and still not end: its exit is awaited within the same bounds, looking
  // again soon at first (it usually ends right after its output) and then every 20 ms.
  for (long nap_ms = 1; !kill_now; nap_ms = std::min(nap_ms * 2, 20L)) {
    const pid_t waited = ::waitpid(pid, &status, WNOHANG);
    if (waited == pid) {
      if (WIFEXITED(status)) {
        run.exited = true;
        run.exit_code = WEXITSTATUS(status);
      }
      return run;
    }
    if (waited < 0 && errno != EINTR) {
      // Not ours to wait for (any more): never signal a process id we may no longer own.
      run.wait_error = system_text(errno);
      return run;
    }
    if (kill_time.reached(run)) break;
    const timespec nap{0, std::min<long>(kill_time.wait_ms(), nap_ms) * 1'000'000L};
    ::nanosleep(&nap, nullptr);
  }

  // Killed and then reaped, so no zombie stays behind.
  ::kill(pid, SIGKILL);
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

Result<ChildRun> run_child(const std::vector<std::string>& argv, std::string_view input,
                           std::chrono::milliseconds deadline) {
  return run_child(argv, input, ChildLimits{std::chrono::steady_clock::now() + deadline});
}

}  // namespace wexlo::printing
