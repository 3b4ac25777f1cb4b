// Helpers for the printing tests: small documents and fake CUPS client scripts for the cases a real
// scheduler cannot produce.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "printing/child_process.h"
#include "printing/print_document.h"

namespace wexlo::printing::test {

inline BillDocument two_piece_bill() {
  BillDocument bill;
  bill.header.shop_name = "Shubh";
  bill.order_number = "LA-9";
  bill.created_at_ist = "05 Jan 2026 03:30 PM";
  bill.promised_at_ist = "07 Jan 2026 06:00 PM";
  bill.customer_name = "Meera";
  bill.items = {{"Shirt", "Wash", 2, 5000, 10000}};
  bill.subtotal_minor = 10000;
  bill.paid_minor = 0;
  bill.balance_minor = 10000;
  bill.physical_piece_count = 2;
  return bill;
}

inline TagDocument one_tag() {
  TagDocument tags;
  tags.order_number = "LA-9";
  tags.customer_name = "Meera";
  tags.tag_length_tenths_mm = 1016;
  tags.pieces = {{"AB12", "Shirt", "Wash", 1, 1}};
  return tags;
}

// Writes an executable shell script and gives its path.
inline std::string script(const std::filesystem::path& path, const std::string& body) {
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace);
  return path.string();
}

// The process id a fake client wrote into `file` (0 while it has not).
inline pid_t pid_in(const std::filesystem::path& file) {
  std::ifstream in(file);
  pid_t pid = 0;
  in >> pid;
  return pid;
}

// Waits up to ten seconds for a fake client to write its process id into `file`; 0 if it never does.
inline pid_t wait_for_pid(const std::filesystem::path& file) {
  for (int i = 0; i < 400; ++i) {
    if (const pid_t pid = pid_in(file); pid > 0) return pid;
    ::usleep(25'000);
  }
  return 0;
}

// Gone for good: ended and reaped (a zombie still answers a signal 0).
inline bool gone(pid_t pid) {
  return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// The text of a PDF as `pdftotext` reads it, pages apart by form feeds; empty when it cannot be read.
inline std::string pdf_text(const std::filesystem::path& folder, const std::string& pdf) {
  const std::filesystem::path file = folder / "read.pdf";
  std::ofstream(file, std::ios::binary) << pdf;
  auto run = run_child({"pdftotext", "-enc", "UTF-8", file.string(), "-"}, "");
  if (!run || !run->exited || run->exit_code != 0) return {};
  return run->out;
}

}  // namespace wexlo::printing::test
