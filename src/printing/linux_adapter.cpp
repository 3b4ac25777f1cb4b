// The CUPS printer adapter: running lpstat and lp, reading their English output, and the outcome rules (a
// failure before lp started is AdapterFailed; once lp runs every failure is SubmissionUncertain, because CUPS
// may already hold the job).
#include "printing/linux_adapter.h"

#include <fmt/format.h>

#include <charconv>

#include "core/clock.h"
#include "core/text.h"
#include "core/time.h"
#include "printing/child_process.h"
#include "printing/pdf.h"
#include "printing/validation.h"

namespace wexlo::printing {

namespace {

// Client output need not be valid UTF-8, so it passes through this lossy step before it is
// searched or put in a message.
std::string decoded(std::string_view bytes) {
  return core::lossy_utf8(bytes);
}

std::string trimmed(std::string_view bytes) {
  return std::string(core::trim(decoded(bytes)));
}

// The returned views point into the caller's text, which must outlive them; parse_printers keeps
// its decoded string in a local for this reason. Blank lines are kept but a final newline adds
// none: "a\n\nb\n" gives "a", "", "b".
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // A last line without a newline runs to the end of the text; start then becomes size + 1,
    // which ends the loop.
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// The tenths as millimetres with exactly one decimal: 1116 -> "111.6", 1100 -> "110.0".
std::string millimetres(std::uint16_t tenths) {
  return fmt::format("{}.{}", tenths / 10, tenths % 10);
}

}  // namespace

// The quoted strings are the JSON keys, independent of the member names: is_default travels as
// "isDefault".
json::Record<PrinterInfo> json_record(json::Tag<PrinterInfo>) {
  using R = PrinterInfo;
  return json::Record<R>("PrinterInfo")
      .field("id", &R::id)
      .field("name", &R::name)
      .field("isDefault", &R::is_default)
      .field("isAvailable", &R::is_available);
}

// The marker may stand anywhere in the text: "request id is Office-42 (1 file(s))" gives
// "Office-42". A marker with only white space after it counts as no id.
std::optional<std::string> cups_job_id(std::string_view text) {
  constexpr std::string_view kMarker = "request id is ";
  const std::size_t at = text.find(kMarker);
  if (at == std::string_view::npos) return std::nullopt;
  const std::vector<std::string_view> words = core::split_white_space(text.substr(at + kMarker.size()));
  if (words.empty()) return std::nullopt;
  return std::string(words.front());
}

std::string now_rfc3339() {
  return core::rfc3339_seconds_z(core::now_utc());
}

namespace linux_adapter {

std::vector<PrinterInfo> parse_printers(std::string_view output) {
  const std::string text = decoded(output);
  const std::vector<std::string_view> lines = split_lines(text);
  constexpr std::string_view kDefault = "system default destination: ";
  std::optional<std::string> default_name;
  for (std::string_view line : lines) {
    // The default is looked up in a pass of its own, because its line may come after the printer
    // lines that are compared with it. Without such a line no printer is marked as default.
    if (line.starts_with(kDefault)) {
      default_name = std::string(core::trim(line.substr(kDefault.size())));
      break;
    }
  }
  std::vector<PrinterInfo> printers;
  for (std::string_view line : lines) {
    // Indented detail lines below a printer do not begin with this word and are skipped. The 8
    // below is the length of "printer ", space included.
    if (!line.starts_with("printer ")) continue;
    const std::vector<std::string_view> words = core::split_white_space(line.substr(8));
    if (words.empty()) continue;
    const std::string name(words.front());
    // Only the status search uses the lowered copy; the name comes from the original line, since
    // it is later handed to lp -d. "printer Office is idle." gives Office as available, while a
    // line with none of the three phrases still lists its printer, as unavailable.
    const std::string lower = core::to_lower(line);
    const bool available = lower.find(" is idle") != std::string::npos ||
                           lower.find(" now printing") != std::string::npos ||
                           lower.find(" accepting requests") != std::string::npos;
    printers.push_back({name, name, default_name && *default_name == name, available});
  }
  return printers;
}

PrintResult<std::vector<PrinterInfo>> list(const CupsClients& clients, const core::StopSignal* stop) {
  const ChildLimits limits{std::chrono::steady_clock::now() + clients.list_deadline, stop,
                           clients.stop_grace};
  auto run = run_child({clients.lpstat, "-p", "-d"}, "", limits);
  if (!run) return print_fail(PrintErrorKind::kAdapterFailed, "could not run lpstat: " + run.error());
  // The stop and the timeout are tested before the exit status, so that a client ended for either
  // reason gets its own message instead of whatever it left on stderr.
  if (run->stopped) return print_fail(PrintErrorKind::kAdapterFailed, std::string(kClosedBeforeSending));
  if (run->timed_out) {
    // The cast drops fractions: 15000 ms reads as 15 seconds, 1500 ms as 1.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(clients.list_deadline).count();
    return print_fail(
        PrintErrorKind::kAdapterFailed,
        fmt::format("the print system did not answer the printer list within {} seconds", seconds));
  }
  if (run->wait_error)
    return print_fail(PrintErrorKind::kAdapterFailed, "could not run lpstat: " + *run->wait_error);
  // The exit code is consulted only when the process really exited; one ended by a signal fails
  // here too.
  if (!run->exited || run->exit_code != 0)
    return print_fail(PrintErrorKind::kAdapterFailed, trimmed(run->err));
  return parse_printers(run->out);
}

PrintResult<std::vector<std::string>> lp_arguments(const std::string& printer_id,
                                                   const PrintDocument& document) {
  // Defaults for every document that is not a tag document: A5, with 4 meaning landscape in IPP.
  // Tags replace both values below, where 3 means portrait.
  std::string media = "media=A5";
  std::string orientation = "orientation-requested=4";
  if (const TagDocument* tags = document.tags()) {
    // Every strip of the job is one page of this length.
    const TagStrips strips = PRINT_TRY(tag_strips(*tags));
    // A strip length of 1116 tenths gives "media=Custom.50x111.6mm".
    media = "media=Custom.50x" + millimetres(strips.length_tenths_mm) + "mm";
    orientation = "orientation-requested=3";
  }
  // "--" ends the options and "-" makes lp read the document from standard input, where submit
  // pipes the PDF.
  return std::vector<std::string>{"-d",        printer_id, "-o", "sides=one-sided", "-o", media, "-o",
                                  orientation, "--",       "-"};
}

PrintResult<SubmissionReceipt> submit(const std::string& printer_id, const PrintDocument& document,
                                      const CupsClients& clients, const LpBounds& bounds) {
  // Drawing and argument building both come before the launch, so an error in either returns while
  // nothing has been sent.
  const std::string pdf = PRINT_TRY(render_pdf(document));
  std::vector<std::string> argv = PRINT_TRY(lp_arguments(printer_id, document));
  argv.insert(argv.begin(), clients.lp);

  auto run = run_child(argv, pdf, ChildLimits{bounds.kill_at, bounds.stop, clients.stop_grace});
  if (!run) return print_fail(PrintErrorKind::kAdapterFailed, "could not start CUPS lp: " + run.error());
  // Killed while it ran: CUPS may hold the job already.
  if (run->stopped) return print_fail(PrintErrorKind::kSubmissionUncertain, std::string(kClosedDuringLp));
  if (run->timed_out) return print_fail(PrintErrorKind::kSubmissionUncertain, std::string(kNoAnswerInTime));
  // A failed write is uncertain whatever lp's exit status or output says, as this returns before
  // either is looked at.
  if (run->write_error) {
    return print_fail(PrintErrorKind::kSubmissionUncertain,
                      "CUPS may have accepted the job before input failed: " + *run->write_error);
  }
  if (run->wait_error) {
    return print_fail(PrintErrorKind::kSubmissionUncertain,
                      "CUPS may have accepted the job before process status was lost: " + *run->wait_error);
  }
  // The id is read before the exit status is judged, because a job id changes the outcome of a
  // failed exit as well.
  const std::optional<std::string> job_id = cups_job_id(decoded(run->out));
  const bool clean_exit = run->exited && run->exit_code == 0;
  const std::string message = "CUPS process exited after launch: " + trimmed(run->err);
  // Exit 0 with an id is the only certain result. Exit 0 without one is an error, since the job
  // could not be traced in the queue.
  if (clean_exit && job_id)
    return SubmissionReceipt{now_rfc3339(), *job_id, std::nullopt, SubmissionCertainty::kCertain};
  if (clean_exit) {
    return print_fail(PrintErrorKind::kSubmissionUncertain,
                      "CUPS returned success without an OS job identifier");
  }
  // An id printed before a bad exit still yields a receipt, marked uncertain and carrying the
  // message as its warning, so the caller keeps the id. With no id the same message becomes the
  // error.
  if (job_id) return SubmissionReceipt{now_rfc3339(), *job_id, message, SubmissionCertainty::kUncertain};
  return print_fail(PrintErrorKind::kSubmissionUncertain, message);
}

}  // namespace linux_adapter

}  // namespace wexlo::printing
