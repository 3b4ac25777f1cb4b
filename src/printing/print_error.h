// The one error of every print operation: a kind out of four and a lower-case text that follows the kind's
// prefix. The print job queue keeps the display form as a job's last error and decides from the kind whether
// the job failed or may have printed.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace wexlo::printing {

enum class PrintErrorKind {
  kInvalidRequest,       // the document, or its layout on the chosen page, breaks a printing rule
  kPrinterUnavailable,   // the chosen printer cannot take the job now
  kAdapterFailed,        // listing printers, drawing the pages or starting the print system failed
  kSubmissionUncertain,  // the job may or may not have reached the printer
};

struct PrintError {
  PrintErrorKind kind = PrintErrorKind::kInvalidRequest;
  std::string text;

  // The kind's prefix and the text: "Invalid print request: order number cannot be empty".
  std::string display() const {
    switch (kind) {
      case PrintErrorKind::kInvalidRequest:
        return "Invalid print request: " + text;
      case PrintErrorKind::kPrinterUnavailable:
        return "Printer unavailable: " + text;
      case PrintErrorKind::kAdapterFailed:
        return "Print adapter failed: " + text;
      case PrintErrorKind::kSubmissionUncertain:
        return "Print submission is uncertain: " + text;
    }
    return text;
  }

  friend bool operator==(const PrintError&, const PrintError&) = default;
};

template <class T = void>
using PrintResult = std::expected<T, PrintError>;

inline std::unexpected<PrintError> print_fail(PrintErrorKind kind, std::string text) {
  return std::unexpected<PrintError>(PrintError{kind, std::move(text)});
}
inline std::unexpected<PrintError> invalid_request(std::string text) {
  return print_fail(PrintErrorKind::kInvalidRequest, std::move(text));
}

}  // namespace wexlo::printing

// PRINT_TRY(expr): like TRY, for PrintResult.
#define PRINT_TRY(...)                                                                                     \
  ({                                                                                                       \
    auto wexlo_print_try_result_ = (__VA_ARGS__);                                                          \
    if (!wexlo_print_try_result_) {                                                                        \
      return ::std::unexpected<::wexlo::printing::PrintError>(std::move(wexlo_print_try_result_).error()); \
    }                                                                                                      \
    ::wexlo::printing::detail::take_print_value(wexlo_print_try_result_);                                  \
  })

namespace wexlo::printing::detail {
template <class T>
T take_print_value(std::expected<T, PrintError>& result) {
  return std::move(*result);
}
inline void take_print_value(std::expected<void, PrintError>&) {}
}  // namespace wexlo::printing::detail
