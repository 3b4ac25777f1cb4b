// A private CUPS scheduler for tests that print: its own folders and socket in a temporary folder, no system
// service touched, queues whose test backend writes each job's bytes and options to files, and CUPS_SERVER
// set in this process so every CUPS client the code starts talks to it. Stopped by its process id when the
// object goes (or at `stop()`).
//
//   wexlo::testing::PrivateCupsd cups({"Front", "Tags"});
//   ... print to "Front" ...
//   auto job = cups.wait_for_job("Front", "Front-1");   // bytes and options as the backend got them
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace wexlo::testing {

struct ArrivedJob {
  std::string bytes;    // what the queue delivered to the printer
  std::string options;  // the job's options as the backend got them ("media=A5 ... sides=one-sided ...")
};

class PrivateCupsd {
 public:
  // Starts the scheduler and adds the queues (enabled, accepting). Fails the test when it cannot start.
  explicit PrivateCupsd(const std::vector<std::string>& queues = {});
  PrivateCupsd(const PrivateCupsd&) = delete;
  PrivateCupsd& operator=(const PrivateCupsd&) = delete;
  // Stops the scheduler by its pid and restores CUPS_SERVER.
  ~PrivateCupsd();

  bool running() const { return pid_ > 0; }
  const std::filesystem::path& socket() const { return socket_; }

  void add_queue(const std::string& name);
  void set_default(const std::string& name);
  // Stops the queue (cupsdisable): listed as disabled, not available.
  void disable(const std::string& name);
  // Ends the scheduler (SIGTERM, then SIGKILL after a few seconds) and reaps it.
  void stop();

  // The job the backend wrote for a CUPS job id such as "Front-3", once it has arrived (nullopt after the
  // time limit).
  std::optional<ArrivedJob> wait_for_job(const std::string& queue, const std::string& job_id,
                                         std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
  // How many jobs a queue has delivered so far.
  std::size_t delivered(const std::string& queue) const;

 private:
  void run_admin(const std::vector<std::string>& argv);

  TempDir dir_;
  std::filesystem::path socket_;
  pid_t pid_ = -1;
  std::optional<std::string> previous_server_;
};

}  // namespace wexlo::testing
