// Reprinting a bill with its live paid and balance figures, or some of an order's tags, once per request key.
#include "print_queue/reprint.h"

#include <gtest/gtest.h>

#include "core/hash.h"
#include "print_queue/queue_test_support.h"
#include "support/counter_fixture.h"

namespace wexlo::print_queue {
namespace {

using json::Json;
using testing::CounterFixture;

// Sends reprints through the `counter_reprint_output` command on a fixture database, then reads
// the stored rows, so both the answer and the saved result are checked. Arguments come from
// `reprint`, and `stored_document` parses a new job's payload back so that it can be compared with
// the saved document plus the expected changes. The fingerprint test alone calls the library
// function directly. The database tests build their own fixtures, the payment test one for each
// case, so request keys can repeat between them.
Json reprint(std::string_view kind, const std::vector<std::string>& pieces, std::string_view key,
             std::string_view order = "o-1") {
  return {{"orderId", order}, {"kind", kind}, {"pieceIds", pieces}, {"requestId", key}};
}

// Reads the payload from the job row, because the command's answer does not show the changed
// figures or pieces to these tests. The id must name an existing job whose payload can be parsed.
printing::PrintDocument stored_document(CounterFixture& counter, const std::string& job_id) {
  return printing::PrintDocument::from_json(
             *counter.text("SELECT payload_json FROM print_jobs WHERE id=?", job_id))
      .value();
}

// Order o-1, total 100.00, with its bill and a strip of three tags.
void saved_order(CounterFixture& counter) {
  // The order row holds whole currency units while print documents hold hundredths, so 100 here
  // appears as 10000 in the figures below.
  testing::insert_order(counter, {.total_amount = 100});
  testing::insert_print_job(counter, {.id = "bill-1", .payload_json = test::bill_payload()});
  testing::insert_print_job(counter, {.id = "tags-1", .kind = "tags", .payload_json = test::tags_payload(3)});
}

TEST(ReprintFingerprint, CoversOrderKindAndSortedPieces) {
  // The pieces come in another order and with another key in the next line, yet the hash must
  // agree. The second T1 is there to show that repeats are kept.
  const std::string a = reprint_fingerprint({"o-1", "tags", {"T2", "T1", "T1"}, "k"});
  EXPECT_EQ(a, reprint_fingerprint({"o-1", "tags", {"T1", "T2", "T1"}, "other key"}));
  // Spells out the exact text that is hashed, without blanks. If the JSON were written
  // differently, keys already stored would no longer match their own requests.
  EXPECT_EQ(a, core::hex(core::sha256(R"(["o-1","tags",["T1","T1","T2"]])")));
  EXPECT_EQ(reprint_fingerprint({"o-1", "bill", {}, "k"}), core::hex(core::sha256(R"(["o-1","bill",[]])")));
  EXPECT_EQ(reprint_fingerprint({"ऑर्डर", "bill", {}, "k"}),
            core::hex(core::sha256("[\"ऑर्डर\",\"bill\",[]]")));
}

TEST(Reprint, ABillCarriesTheLivePaidAndBalance) {
  // `payments` uses the units of the payment rows, while `paid` and `balance` are in hundredths.
  struct Case {
    const char* name;
    std::vector<testing::PaymentRowData> payments;
    std::int64_t paid;
    std::int64_t balance;
  };
  // The total is 10000 throughout. Two payments are added up, 60 + 40 giving 10000 paid; 120.5
  // becomes 12050 and leaves -2050; and of 30 and a voided 50 only the 30 counts, leaving 7000.
  const Case cases[] = {
      {"unpaid", {}, 0, 10000},
      {"part paid", {{.id = "p1", .amount = 40}}, 4000, 6000},
      {"paid in full", {{.id = "p1", .amount = 60}, {.id = "p2", .amount = 40, .method = "upi"}}, 10000, 0},
      {"overpaid", {{.id = "p1", .amount = 120.5}}, 12050, -2050},
      {"a voided payment",
       {{.id = "p1", .amount = 30}, {.id = "p2", .amount = 50, .voided_at = "2026-12-19T06:00:00+00:00"}},
       3000,
       7000},
  };
  for (const Case& c : cases) {
    CounterFixture counter;
    saved_order(counter);
    for (const auto& payment : c.payments) testing::insert_payment(counter, payment);
    Json job = counter.ok("counter_reprint_output", reprint("bill", {}, "key-1"));
    EXPECT_EQ(job["state"], "pending") << c.name;
    // Queuing chooses no printer; the column stays empty until the job is dispatched.
    EXPECT_EQ(job["printerId"], nullptr);
    const printing::PrintDocument document = stored_document(counter, job["id"]);
    ASSERT_TRUE(document.bill()) << c.name;
    EXPECT_EQ(document.bill()->paid_minor, c.paid) << c.name;
    EXPECT_EQ(document.bill()->balance_minor, c.balance) << c.name;
    // Starts from the saved bill and replaces just the two live figures, so the comparison also
    // notices a change made elsewhere in the document.
    printing::BillDocument expected = printing::test::two_piece_bill();
    expected.paid_minor = c.paid;
    expected.balance_minor = c.balance;
    EXPECT_EQ(*document.bill(), expected) << "everything else as saved";
    EXPECT_EQ(counter.text("SELECT source_job_id FROM print_jobs WHERE id=?", job["id"].get<std::string>()),
              "bill-1");
  }
}

TEST(Reprint, TheSameKeyAnswersTheFirstJobAndNeverAnotherOutput) {
  CounterFixture counter;
  saved_order(counter);
  // The second order has a tag job with the same piece ids, so its refusal below can come only
  // from the used key.
  testing::insert_order(counter, {.id = "o-2", .order_number = "202612190002"});
  testing::insert_print_job(
      counter, {.id = "tags-2", .order_id = "o-2", .kind = "tags", .payload_json = test::tags_payload(3)});

  // The blanks around the key are deliberate: they must be stored and compared as sent.
  Json first = counter.ok("counter_reprint_output", reprint("tags", {"T3", "T1"}, " key "));
  // The same pieces in the other order count as the same request, and the whole answer is
  // compared, its id included.
  EXPECT_EQ(counter.ok("counter_reprint_output", reprint("tags", {"T1", "T3"}, " key ")), first);
  // One job and one audit entry after two calls: the repeat returned before the write transaction.
  EXPECT_EQ(counter.integer("SELECT COUNT(*) FROM print_jobs WHERE reprint_request_id=' key '"), 1);
  EXPECT_EQ(counter.integer(
                "SELECT COUNT(*) FROM counter_audit WHERE action='print_reprint_queued' AND entity_id=?",
                first["id"].get<std::string>()),
            1);

  // Other pieces, another kind and another order, all under the used key. Each request would
  // succeed with a fresh key, so what is tested is the tie between a key and its first output.
  for (const Json& other : {reprint("tags", {"T1"}, " key "), reprint("bill", {}, " key "),
                            reprint("tags", {"T1", "T3"}, " key ", "o-2")}) {
    EXPECT_EQ(counter.error("counter_reprint_output", other),
              "Reprint request key is already used for another output.");
  }
  // Only the exact key replays: without its blanks it is a new request.
  Json second = counter.ok("counter_reprint_output", reprint("tags", {"T1", "T3"}, "key"));
  EXPECT_NE(second["id"], first["id"]);
  // One reprint for each of the two keys, and none from the repeat or the three refusals.
  EXPECT_EQ(counter.integer("SELECT COUNT(*) FROM print_jobs WHERE source_job_id IS NOT NULL"), 2);
}

TEST(Reprint, ATagReprintKeepsOnlyTheChosenPiecesInTheirOrder) {
  CounterFixture counter;
  saved_order(counter);
  // Asked for as T3, T1 to show that the order of the request does not reach the paper.
  Json job = counter.ok("counter_reprint_output", reprint("tags", {"T3", "T1"}, "k"));
  const printing::PrintDocument document = stored_document(counter, job["id"]);
  ASSERT_TRUE(document.tags());
  printing::TagDocument expected = test::tags_of(3);
  // Indexes 0 and 2 of the saved strip are T1 and T3.
  expected.pieces = {expected.pieces[0], expected.pieces[2]};
  EXPECT_EQ(*document.tags(), expected);
  // The second tag of the new strip still reads 3 of 3: position and total describe the whole
  // order and are not counted again for two tags.
  EXPECT_EQ(document.tags()->pieces[1].position, 3u);
  EXPECT_EQ(document.tags()->pieces[1].total, 3u);
}

TEST(Reprint, RefusalsWriteNothing) {
  CounterFixture counter;
  saved_order(counter);
  // An order without print jobs, for the cases where no source is found.
  testing::insert_order(counter, {.id = "o-bare", .order_number = "202612190003"});
  struct Case {
    Json args;
    std::string error;
  };
  // Some cases break two rules and so fix the order of the checks: a bill with pieces for `o-bare`
  // is answered about the document, not the pieces. The blank key holds a no-break space, so
  // trimming must cover more than ASCII blanks. `k` can be used again and again because a refused
  // request stores nothing under it.
  const Case cases[] = {
      {reprint("receipt", {}, "k"), "Choose a bill or tags output."},
      {reprint("Bill", {}, "k"), "Choose a bill or tags output."},
      {reprint("bill", {}, ""), "A valid reprint request key is required."},
      {reprint("bill", {}, " \t\u00a0"), "A valid reprint request key is required."},
      {reprint("bill", {}, std::string(101, 'k')), "A valid reprint request key is required."},
      {reprint("bill", {"T1"}, "k"), "Bills are reprinted as a complete document."},
      {reprint("bill", {"T1"}, "k", "o-bare"), "Saved print document not found."},
      {reprint("tags", {"T1"}, "k", "o-bare"), "This order has no tags to reprint."},
      {reprint("tags", {}, "k"), "Select at least one garment tag to reprint."},
      {reprint("tags", {"T1", "T1"}, "k"), "Selected tag IDs must be unique pieces from this order."},
      {reprint("tags", {"T1", "T9"}, "k"), "Selected tag IDs must be unique pieces from this order."},
  };
  for (const Case& c : cases)
    EXPECT_EQ(counter.error("counter_reprint_output", c.args), c.error) << json::write(c.args);
  // Just the two jobs made by `saved_order`.
  EXPECT_EQ(counter.integer("SELECT COUNT(*) FROM print_jobs"), 2);
  EXPECT_EQ(counter.integer("SELECT COUNT(*) FROM counter_audit WHERE action='print_reprint_queued'"), 0);
  // A key of exactly 100 bytes is fine.
  EXPECT_EQ(counter.ok("counter_reprint_output", reprint("bill", {}, std::string(100, 'k')))["state"],
            "pending");
}

TEST(Reprint, TheSourceIsTheNewestPrimaryJobInAnyState) {
  CounterFixture counter;
  // A cancelled and trashed order with a skipped bill. None of this blocks a reprint, because the
  // source is chosen by order, kind and age among the primary jobs.
  testing::insert_order(counter, {.status = "cancelled", .trashed_at = "2026-12-20T00:00:00.000Z"});
  testing::insert_print_job(counter, {.id = "held", .payload_json = test::bill_payload(), .skipped = true});
  Json skipped_copy = counter.ok("counter_reprint_output", reprint("bill", {}, "k1"));
  EXPECT_EQ(skipped_copy["state"], "pending") << "a copy of a skipped bill is not skipped";
  EXPECT_EQ(
      counter.text("SELECT source_job_id FROM print_jobs WHERE id=?", skipped_copy["id"].get<std::string>()),
      "held");

  // An edit stored a newer primary bill; a reprint never takes another reprint as its source.
  printing::BillDocument edited = printing::test::two_piece_bill();
  edited.customer_name = "Meera Joshi";
  // Failed on purpose: a job that never printed is still a valid source.
  testing::insert_print_job(counter, {.id = "edited",
                                      .state = "failed",
                                      .payload_json = printing::PrintDocument{edited}.to_json(),
                                      .created_at = "2026-12-19T08:00:00.000Z"});
  // Moves the first reprint an hour past the edited bill. It is now the newest bill of the order,
  // so it is passed over only because it has a source itself.
  counter.execute("UPDATE print_jobs SET created_at='2026-12-19T09:00:00.000Z' WHERE id=?",
                  skipped_copy["id"].get<std::string>());
  Json job = counter.ok("counter_reprint_output", reprint("bill", {}, "k2"));
  EXPECT_EQ(counter.text("SELECT source_job_id FROM print_jobs WHERE id=?", job["id"].get<std::string>()),
            "edited");
  // The changed name shows that the edited payload was copied, not merely that its id was
  // recorded.
  EXPECT_EQ(stored_document(counter, job["id"]).bill()->customer_name, "Meera Joshi");
}

TEST(Reprint, ABrokenSourceIsReported) {
  CounterFixture counter;
  testing::insert_order(counter, {});
  testing::insert_print_job(counter, {.id = "bill-1", .payload_json = "not json"});
  // Only the start is compared, since the rest is the parser's own message.
  EXPECT_TRUE(counter.error("counter_reprint_output", reprint("bill", {}, "k"))
                  .starts_with("Saved print document is invalid: "));
  // This payload parses well, so the request gets past the parser and fails on the body type.
  testing::insert_print_job(counter, {.id = "tags-1", .kind = "tags", .payload_json = test::bill_payload()});
  EXPECT_EQ(counter.error("counter_reprint_output", reprint("tags", {"T1"}, "k")),
            "Saved tag document has the wrong format.");
  // The same bill request as above now gets the login message, which shows that the session is
  // checked before the document.
  counter.session().lock();
  EXPECT_EQ(counter.error("counter_reprint_output", reprint("bill", {}, "k")),
            "Log in before using the local counter.");
}

}  // namespace
}  // namespace wexlo::print_queue
