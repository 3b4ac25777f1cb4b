// The private CUPS scheduler of the printing tests.
#include "support/private_cupsd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "printing/child_process.h"

// Runs a CUPS scheduler of the test's own inside a temporary folder and lets the test read what
// was printed. The constructor lays out folders and configuration, points CUPS_SERVER at the
// private socket, starts cupsd and waits until it answers before adding queues. Each job ends in
// the shell backend, which leaves the document and its options in the queue's folder under "out",
// where wait_for_job() and delivered() look. CUPS_SERVER belongs to the whole process, so two
// schedulers must not overlap in one.
extern char** environ;

namespace wexlo::testing {

namespace {

namespace fs = std::filesystem;

void write_text(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // ASSERT_TRUE leaves only this function; the constructor goes on, with the test marked as
  // failed.
  ASSERT_TRUE(out.good()) << "could not write " << path;
}

// Nothing means the file could not be opened, which wait_for_job() takes as "not there yet"; an
// empty file gives an empty text.
std::optional<std::string> read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Writes each job into DEVICE_URI's folder: job-N.options, then job-N.pdf renamed into place once complete.
constexpr const char* kBackend = R"(#!/bin/sh
if [ $# -eq 0 ]; then echo 'file wexlotest "Unknown" "Test job writer"'; exit 0; fi
dir=${DEVICE_URI#wexlotest:}
printf '%s' "$5" > "$dir/job-$1.options"
if [ -n "$6" ]; then cat "$6" > "$dir/job-$1.part"; else cat > "$dir/job-$1.part"; fi
mv "$dir/job-$1.part" "$dir/job-$1.pdf"
)";

}  // namespace

PrivateCupsd::PrivateCupsd(const std::vector<std::string>& queues) {
  const fs::path root = dir_.path();
  for (const char* folder : {"conf", "spool", "cache", "state", "log", "tmp", "bin/backend", "out"}) {
    fs::create_directories(root / folder);
  }
  // The scheduler's programs are the system's, but for the one backend of our own.
  for (const auto& entry : fs::directory_iterator("/usr/lib/cups")) {
    // bin/backend already exists as a real folder, so a link of that name would fail.
    if (entry.path().filename() != "backend")
      fs::create_symlink(entry.path(), root / "bin" / entry.path().filename());
  }
  // CUPS runs a backend without arguments to list its devices. For a job it passes the job id
  // first, the options fifth and a file name sixth, or else the document on standard input.
  write_text(root / "bin/backend/wexlotest", kBackend);
  // Owner-only, so the scheduler runs it with the test's own rights and it can write the output folder.
  fs::permissions(root / "bin/backend/wexlotest", fs::perms::owner_all, fs::perm_options::replace);

  // A Unix socket path has room for only about 100 bytes, so the temporary folder must not lie too
  // deep.
  socket_ = root / "cups.sock";
  // The socket is the one place listened on, so no network port is taken. Without authentication,
  // lpadmin and cupsdisable need no password.
  write_text(root / "conf/cupsd.conf",
             "Listen " + socket_.string() +
                 "\nLogLevel warn\nBrowsing No\nWebInterface No\nDefaultAuthType None\n"
                 "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                 "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n"
                 "</Policy>\n");
  std::string files;
  files += "ServerRoot " + (root / "conf").string() + "\n";
  files += "RequestRoot " + (root / "spool").string() + "\n";
  files += "CacheDir " + (root / "cache").string() + "\n";
  files += "StateDir " + (root / "state").string() + "\n";
  files += "TempDir " + (root / "tmp").string() + "\n";
  files += "ServerBin " + (root / "bin").string() + "\n";
  files += "ErrorLog " + (root / "log/error_log").string() + "\n";
  files += "AccessLog " + (root / "log/access_log").string() + "\n";
  files += "PageLog " + (root / "log/page_log").string() + "\n";
  files += "FileDevice Yes\nSandboxing Relaxed\n";
  write_text(root / "conf/cups-files.conf", files);

  // Copied, because setenv may invalidate the text that getenv returned; the destructor puts it
  // back.
  if (const char* server = std::getenv("CUPS_SERVER")) previous_server_ = server;
  ::setenv("CUPS_SERVER", socket_.c_str(), 1);

  const std::string conf = (root / "conf/cupsd.conf").string();
  const std::string files_conf = (root / "conf/cups-files.conf").string();
  // "-f" keeps cupsd in the foreground. Otherwise it would fork away and pid_ would name a process
  // that has ended, out of stop()'s reach.
  std::vector<std::string> args = {"/usr/sbin/cupsd", "-f", "-c", conf, "-s", files_conf};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  const std::string log = (root / "log/cupsd.out").string();
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // The actions run in order, so output 1 must be open on the log before 2 is made a copy of it.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    pid_ = -1;
    ADD_FAILURE() << "could not start cupsd: " << std::strerror(spawned);
    // Returning instead of throwing leaves a whole object, whose destructor restores CUPS_SERVER.
    return;
  }

  // Ready once `lpstat -r` says so.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  bool ready = false;
  while (std::chrono::steady_clock::now() < until) {
    // The time is checked only between runs, so an lpstat that hangs for its 5 seconds can stretch
    // the 20 to about 25.
    auto run = printing::run_child({"lpstat", "-r"}, "", std::chrono::seconds(5));
    if (run && run->out.find("scheduler is running") != std::string::npos) {
      ready = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!ready) {
    ADD_FAILURE() << "the private cupsd did not start: " << read_all(root / "log/error_log").value_or("");
    stop();
    return;
  }
  for (const std::string& queue : queues) add_queue(queue);
}

PrivateCupsd::~PrivateCupsd() {
  stop();
  if (previous_server_) {
    ::setenv("CUPS_SERVER", previous_server_->c_str(), 1);
  } else {
    ::unsetenv("CUPS_SERVER");
  }
}

void PrivateCupsd::run_admin(const std::vector<std::string>& argv) {
  auto run = printing::run_child(argv, "", std::chrono::seconds(20));
  // Stops here when the program could not be run, since the next line reads its result.
  ASSERT_TRUE(run) << argv[0] << ": " << run.error();
  EXPECT_TRUE(run->exited && run->exit_code == 0) << argv[0] << " failed: " << run->err;
}

void PrivateCupsd::add_queue(const std::string& name) {
  const fs::path out = dir_.path() / "out" / name;
  // The backend does not create this folder, so it must exist before the first job.
  fs::create_directories(out);
  // After "-p", "-E" enables the queue and lets it accept jobs; placed before it, the same option
  // would ask for encryption.
  run_admin({"lpadmin", "-p", name, "-v", "wexlotest:" + out.string(), "-E"});
}

void PrivateCupsd::set_default(const std::string& name) {
  run_admin({"lpadmin", "-d", name});
}

void PrivateCupsd::disable(const std::string& name) {
  // A disabled queue still accepts jobs but holds them, so they do not reach its folder.
  run_admin({"cupsdisable", name});
}

void PrivateCupsd::stop() {
  // pid_ is -1 after a failed start or an earlier stop. kill() would take -1 to mean every process
  // it may signal.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int status = 0;
  // waitpid gives 0 while the child still runs; after 5 seconds SIGKILL ends the wait.
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  pid_ = -1;
}

std::optional<ArrivedJob> PrivateCupsd::wait_for_job(const std::string& queue, const std::string& job_id,
                                                     std::chrono::milliseconds limit) const {
  // The last dash counts, as queue names may hold dashes: "front-desk-12" gives "12". Without a
  // dash, npos + 1 is 0 and the whole text is used.
  const std::string number = job_id.substr(job_id.rfind('-') + 1);
  const fs::path folder = dir_.path() / "out" / queue;
  const auto until = std::chrono::steady_clock::now() + limit;
  while (true) {
    if (auto bytes = read_all(folder / ("job-" + number + ".pdf"))) {
      // The backend writes the options before it renames the document, so they are there once the
      // .pdf is.
      return ArrivedJob{std::move(*bytes), read_all(folder / ("job-" + number + ".options")).value_or("")};
    }
    // Checked after looking, so even a limit of zero looks once.
    if (std::chrono::steady_clock::now() > until) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
}

std::size_t PrivateCupsd::delivered(const std::string& queue) const {
  std::size_t count = 0;
  for (const auto& entry : fs::directory_iterator(dir_.path() / "out" / queue)) {
    // Only renamed documents count, not the options or a .part still being written.
    if (entry.path().extension() == ".pdf") ++count;
  }
  return count;
}

}  // namespace wexlo::testing
