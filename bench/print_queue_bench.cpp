// The print queue's share of printing one order: dispatching its bill and tag strip to a private CUPS
// scheduler (claim, submission and finish of each job), beside the same two documents handed to the
// printing service directly (printer check, PDF, `lp`) and beside the bare `lp` runs of the two finished
// PDFs. The goal is a queue within 10 % of the direct submission.
#include <benchmark/benchmark.h>

#include <string>

#include "core/runtime.h"
#include "print_queue/dispatch.h"
#include "print_queue/queue_test_support.h"
#include "printing/child_process.h"
#include "printing/pdf.h"
#include "printing/submission.h"
#include "support/counter_fixture.h"
#include "support/private_cupsd.h"

namespace {

using namespace wexlo;

struct Shop {
  testing::PrivateCupsd cups{{"Front", "Tags"}};
  testing::CounterFixture counter;
  core::Runtime runtime;
  int orders = 0;

  Shop() { print_queue::test::use_printers(counter, "Front", "Tags"); }

  std::string new_order() {
    const std::string id = "o-" + std::to_string(++orders);
    print_queue::test::order_with_bill_and_tags(counter, id, "2026121900" + std::to_string(10000 + orders));
    return id;
  }
};

Shop& shop() {
  static Shop instance;
  return instance;
}

const printing::PrintDocument& bill() {
  static const printing::PrintDocument document{printing::test::two_piece_bill()};
  return document;
}
const printing::PrintDocument& tags() {
  static const printing::PrintDocument document{print_queue::test::tags_of(2)};
  return document;
}

void BM_QueueDispatchOfBillAndTags(benchmark::State& state) {
  Shop& s = shop();
  for (auto _ : state) {
    state.PauseTiming();
    const std::string order = s.new_order();
    state.ResumeTiming();
    auto jobs = print_queue::dispatch_jobs_filter(s.counter.state(), s.counter.session(), s.runtime, order,
                                                  std::nullopt);
    if (!jobs || jobs->size() != 2 || (*jobs)[0].state != "submitted" || (*jobs)[1].state != "submitted") {
      state.SkipWithError("dispatch did not submit both jobs");
      break;
    }
  }
}
BENCHMARK(BM_QueueDispatchOfBillAndTags)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DirectSubmissionOfBillAndTags(benchmark::State& state) {
  Shop& s = shop();
  for (auto _ : state) {
    for (const auto* document : {&bill(), &tags()}) {
      auto receipt =
          printing::submit_document(s.runtime, {document == &bill() ? "Front" : "Tags", *document});
      if (!receipt) {
        state.SkipWithError(receipt.error().display().c_str());
        return;
      }
    }
  }
}
BENCHMARK(BM_DirectSubmissionOfBillAndTags)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareLpOfBothPdfs(benchmark::State& state) {
  shop();
  const std::string bill_pdf = printing::render_pdf(bill()).value();
  const std::string tags_pdf = printing::render_pdf(tags()).value();
  for (auto _ : state) {
    for (const auto& [printer, pdf] :
         {std::pair<std::string, const std::string*>{"Front", &bill_pdf}, {"Tags", &tags_pdf}}) {
      auto run = printing::run_child({"lp", "-d", printer, "--", "-"}, *pdf);
      if (!run || !run->exited || run->exit_code != 0) {
        state.SkipWithError("lp failed");
        return;
      }
    }
  }
}
BENCHMARK(BM_BareLpOfBothPdfs)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
