// Reprinting an output.
#include "print_queue/reprint.h"

#include <algorithm>
#include <set>

#include "core/clock.h"
#include "core/counter_helpers.h"
#include "core/hash.h"
#include "core/ids.h"
#include "core/json.h"
#include "core/text.h"
#include "core/time.h"
#include "payments/totals.h"
#include "print_queue/dispatch.h"
#include "printing/print_document.h"
#include "staff/audit.h"
#include "storage/memory_index.h"

namespace wexlo::print_queue {
namespace {

// Turns a saved print document into a new pending job: it checks the request, looks for an earlier
// job under the same key, picks and parses the source, adjusts its body and then writes. The
// reading and checking come before the write transaction opens, so a refused request leaves no
// row. The new job and its audit entry share that transaction. Repeated requests are recognised by
// the fingerprint stored in the job row, and `as_db_error` rewords the errors of the database
// steps it wraps.
template <class T>
Result<T> as_db_error(Result<T> result) {
  if (!result) return fail(core::db_err(result.error()));
  return result;
}

constexpr std::string_view kTagsNotUnique = "Selected tag IDs must be unique pieces from this order.";

// Copying the ids into a set exposes repeats: T1 and T1 make a set of one against two ids asked
// for, which is refused. Each id must then be found before anything is removed, so a refusal
// leaves the document whole. Erasing in place keeps the saved order: T3 and T1 chosen from three
// tags leave T1, then T3. An empty choice would erase every piece, so the caller has to refuse it
// first.
Result<void> keep_chosen_pieces(printing::TagDocument& tags, const std::vector<std::string>& chosen) {
  const std::set<std::string> wanted(chosen.begin(), chosen.end());
  if (wanted.size() != chosen.size() || tags.pieces.empty()) return fail(std::string(kTagsNotUnique));
  for (const std::string& id : wanted) {
    if (std::ranges::none_of(tags.pieces, [&](const printing::TagPiece& p) { return p.piece_id == id; })) {
      return fail(std::string(kTagsNotUnique));
    }
  }
  std::erase_if(tags.pieces, [&](const printing::TagPiece& p) { return !wanted.contains(p.piece_id); });
  return {};
}

}  // namespace

std::string reprint_fingerprint(const ReprintRequest& request) {
  // Sorting a copy makes the order of picking irrelevant, while repeated ids still count.
  std::vector<std::string> sorted = request.piece_ids;
  std::ranges::sort(sorted);
  // The request key is left out, because the hash is compared between requests that already share
  // a key.
  const json::Json value = json::Json::array({request.order_id, request.kind, sorted});
  return core::hex(core::sha256(json::write(value)));
}

Result<PrintJob> reprint_output(const storage::DatabaseState& state, const staff::CounterSession& session,
                                const ReprintRequest& request) {
  // Comes first, so without a usable session the caller learns nothing about the request or the
  // order.
  const staff::SessionActor actor = TRY(session.actor());
  if (request.kind != "bill" && request.kind != "tags") return fail("Choose a bill or tags output.");
  // Trimming serves only the blank check; the key is stored and looked up with its blanks. The
  // limit counts bytes, so a key in multi-byte characters reaches it with fewer than 100 of them.
  if (core::trim(request.request_id).empty() || request.request_id.size() > 100) {
    return fail("A valid reprint request key is required.");
  }
  std::shared_ptr<storage::ConnectionPool> pool = TRY(state.writer_pool());
  const std::string fingerprint = reprint_fingerprint(request);

  // `hash` may be empty, and an empty one never equals a fingerprint, so such a row counts as
  // another output.
  struct Earlier {
    std::string id;
    std::string order_id;
    std::string kind;
    std::optional<std::string> hash;
  };
  // The lease lives only inside the lambda, so this call holds no connection when `jobs_for` or
  // the write transaction needs one.
  const std::optional<Earlier> earlier = TRY(as_db_error([&]() -> Result<std::optional<Earlier>> {
    storage::PooledConnection lease = TRY(pool->acquire());
    storage::Statement statement = TRY(lease->query(
        "SELECT id,order_id,kind,reprint_payload_hash FROM print_jobs WHERE reprint_request_id=?",
        request.request_id));
    if (!TRY(statement.step())) return std::optional<Earlier>();
    return std::optional<Earlier>(Earlier{TRY(statement.text("id")), TRY(statement.text("order_id")),
                                          TRY(statement.text("kind")),
                                          TRY(statement.optional_text("reprint_payload_hash"))});
  }()));
  // A repeated request is answered before the source is read, so it gets its first job back, in
  // its present state, even if a newer document has been saved since.
  if (earlier) {
    if (earlier->order_id == request.order_id && earlier->kind == request.kind &&
        earlier->hash == fingerprint) {
      return pick_job(TRY(jobs_for(state, request.order_id)), earlier->id);
    }
    return fail("Reprint request key is already used for another output.");
  }

  struct Source {
    std::string id;
    std::string payload;
    bool operator==(const Source&) const = default;
  };
  // The newest first-printed document of that kind; of two stored at one time, the one stored last.
  // `print_jobs` has no index on its order: the memory index names the order's jobs.
  const std::optional<Source> source = TRY(as_db_error([&]() -> Result<std::optional<Source>> {
    storage::PooledConnection lease = TRY(pool->acquire());
    // `source_job_id IS NULL` keeps reprints out, so a copy with fewer tags never becomes the
    // source of the next one. Both queries share this text and must choose the same row. The
    // numbered parameters let the indexed query place ?3 ahead of ?1 and ?2 without shifting their
    // values.
    constexpr std::string_view kNewest =
        "order_id=?1 AND kind=?2 AND source_job_id IS NULL ORDER BY created_at DESC,rowid DESC LIMIT 1";
    auto read = [](storage::Statement& statement) -> Result<std::optional<Source>> {
      if (!TRY(statement.step())) return std::optional<Source>();
      return std::optional<Source>(Source{TRY(statement.text("id")), TRY(statement.text("payload_json"))});
    };
    const std::optional<storage::IndexView> index = storage::IndexView::for_writer(lease.connection());
    return storage::indexed_or_plain(
        index ? &*index : nullptr, "the reprint source of order " + request.order_id,
        [&]() -> Result<std::optional<Source>> {
          storage::Statement statement =
              TRY(lease->query("SELECT id,payload_json FROM print_jobs WHERE " + std::string(kNewest),
                               request.order_id, request.kind));
          return read(statement);
        },
        [&](const storage::IndexView& view) -> Result<std::optional<Source>> {
          const std::vector<std::int64_t> rowids =
              view.rows(storage::IndexedKey::kPrintJobs, request.order_id);
          if (rowids.empty()) return std::optional<Source>();
          // The order and kind conditions still apply to the rows named by the index, so the index
          // narrows the search but does not decide the result.
          storage::Statement statement = TRY(lease->query(
              "SELECT id,payload_json FROM print_jobs WHERE rowid IN (SELECT value FROM json_each(?3)) AND " +
                  std::string(kNewest),
              request.order_id, request.kind, storage::rowid_list(rowids)));
          return read(statement);
        });
  }()));
  if (!source) {
    return fail(request.kind == "tags" ? "This order has no tags to reprint."
                                       : "Saved print document not found.");
  }
  auto document = printing::PrintDocument::from_json(source->payload);
  if (!document) return fail("Saved print document is invalid: " + document.error());

  if (request.kind == "bill") {
    if (!request.piece_ids.empty()) return fail("Bills are reprinted as a complete document.");
    // The row's kind and the document's body are stored separately, so the body type is checked
    // before use: a job filed as tags may hold a bill.
    auto* bill = std::get_if<printing::BillDocument>(&document->body);
    if (bill == nullptr) return fail("Saved bill document has the wrong format.");
    // Both figures are read live, not taken from the saved bill. They are in hundredths and the
    // balance may go below zero: 120.50 paid on 100.00 gives 10000 - 12050 = -2050.
    const payments::PaidAndTotal totals = TRY(payments::live_payment_totals(*pool, request.order_id));
    bill->paid_minor = totals.paid_minor;
    bill->balance_minor = totals.total_minor - totals.paid_minor;
  } else {
    // `keep_chosen_pieces` would accept an empty list and leave a strip without tags.
    if (request.piece_ids.empty()) return fail("Select at least one garment tag to reprint.");
    auto* tags = std::get_if<printing::TagDocument>(&document->body);
    if (tags == nullptr) return fail("Saved tag document has the wrong format.");
    TRY(keep_chosen_pieces(*tags, request.piece_ids));
  }

  // One time serves the job's two timestamps and the audit entry, so they agree exactly.
  const std::string time = core::rfc3339(core::now_utc());
  const std::string job_id = TRY(core::uuid_v4());
  storage::PooledTransaction transaction = TRY(state.begin_counter_write());
  TRY(as_db_error(transaction->execute(
      "INSERT INTO print_jobs(id,order_id,kind,state,payload_json,created_at,updated_at,source_job_id,"
      "reprint_request_id,reprint_payload_hash) VALUES(?,?,?,'pending',?,?,?,?,?,?)",
      job_id, request.order_id, request.kind, document->to_json(), time, time, source->id, request.request_id,
      fingerprint)));
  // Written before the commit, so an audit failure returns early and the job is not committed
  // either.
  TRY(staff::audit(transaction, actor.id, "print_reprint_queued", "print_job", job_id, time));
  TRY(as_db_error(transaction.commit()));
  return pick_job(TRY(jobs_for(state, request.order_id)), job_id);
}

}  // namespace wexlo::print_queue
