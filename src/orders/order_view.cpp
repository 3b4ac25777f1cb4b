// Pieces, bill lines and the manual discount of an order.
#include "orders/order_view.h"

#include <map>
#include <set>
#include <utility>

#include "core/counter_helpers.h"
#include "core/json.h"

namespace wexlo::orders {
namespace {

// Guards the narrowing of a piece's position and total: a stored -1 would otherwise turn into
// 4294967295. The failure names the column and the value, and database() later gives it the
// database wording.
Result<std::uint32_t> read_u32(const storage::Statement& row, std::string_view column) {
  const std::int64_t value = TRY(row.integer(column));
  if (!std::in_range<std::uint32_t>(value)) {
    return fail(fmt::format("column {} holds {}, which is not an unsigned 32-bit number", column, value));
  }
  return static_cast<std::uint32_t>(value);
}

// The bill line columns that both the plain and the indexed lines statements select, by the same names.
Result<OrderLine> line_columns(const storage::Statement& statement) {
  // The amounts and the quantity are already whole numbers here because both lines statements
  // round them in SQL. piece_count and handed_over_count stay 0, and each caller fills them in its
  // own way.
  OrderLine line;
  line.item_id = TRY(statement.text("id"));
  line.garment_id = TRY(statement.text("garment_id"));
  line.service_id = TRY(statement.text("service_id"));
  line.garment = TRY(statement.text("item_name"));
  line.service = TRY(statement.text("service_name"));
  line.quantity = TRY(statement.integer("quantity"));
  line.unit_price_minor = TRY(statement.integer("unit_minor"));
  line.line_total_minor = TRY(statement.integer("total_minor"));
  return line;
}

// The piece columns that both the plain and the indexed pieces statements select, by the same names.
Result<Piece> piece_columns(const storage::Statement& statement) {
  // The three match flags stay false here. The plain statement selects them as columns, while the
  // indexed path works them out afterwards from the match rows.
  Piece piece;
  piece.id = TRY(statement.text("id"));
  piece.short_id = TRY(statement.text("short_id"));
  piece.garment_id = TRY(statement.text("garment_id"));
  piece.garment = TRY(statement.text("garment_snapshot"));
  piece.service = TRY(statement.text("service_snapshot"));
  piece.position = TRY(read_u32(statement, "position"));
  piece.total = TRY(read_u32(statement, "total"));
  piece.tagged = TRY(statement.integer("tagged")) == 1;
  return piece;
}

// A match row always names its piece's own order, so the match flags are looked up by order and piece, the
// table's unique key, instead of by piece alone, which has no index.
Result<std::vector<Piece>> read_pieces(storage::Connection& connection, std::string_view order_id) {
  // EXISTS yields 0 or 1 for each stage, so a piece gives one row however many match rows it has.
  // Joining piece_matches instead would repeat the piece once per match.
  storage::Statement statement = TRY(connection.query(
      "SELECT p.id,p.short_id,IFNULL(p.garment_id,'') AS garment_id,p.garment_snapshot,p.service_snapshot,"
      "p.position,p.total,p.tagged,"
      "EXISTS(SELECT 1 FROM piece_matches m WHERE m.order_id=p.order_id AND m.piece_id=p.id AND "
      "m.stage='packing') AS packing_matched,"
      "EXISTS(SELECT 1 FROM piece_matches m WHERE m.order_id=p.order_id AND m.piece_id=p.id AND "
      "m.stage='collection') AS collection_matched "
      "FROM order_pieces p WHERE p.order_id=? ORDER BY p.position",
      order_id));
  std::vector<Piece> pieces;
  while (TRY(statement.step())) {
    Piece piece = TRY(piece_columns(statement));
    piece.packing_matched = TRY(statement.integer("packing_matched")) == 1;
    piece.collection_matched = TRY(statement.integer("collection_matched")) == 1;
    // Not a column of its own: a piece counts as matched as soon as either stage has a match row.
    // read_pieces_indexed must derive it the same way.
    piece.matched = piece.packing_matched || piece.collection_matched;
    pieces.push_back(std::move(piece));
  }
  return pieces;
}

// `order_pieces` has no index on the line, only on the order: a line's pieces are the pieces of its order
// that name it, so the order's pieces are counted per line in one pass and joined to the lines.
Result<std::vector<OrderLine>> read_lines(storage::Connection& connection, std::string_view order_id) {
  // ROUND comes before CAST because CAST cuts off the fraction: a rate of 19.99 times 100 is
  // 1998.9999999999998 in floating point, which would become 1998 instead of 1999. The LEFT JOIN
  // keeps lines that no piece names, and IFNULL turns their missing counts into 0. Lines with
  // equal created_at fall back to rowid, which keeps their order stable.
  storage::Statement statement = TRY(connection.query(
      "WITH counted AS (SELECT p.order_item_id AS item_id,COUNT(*) AS piece_count,"
      "SUM((SELECT COUNT(*) FROM piece_matches m WHERE m.order_id=p.order_id AND m.piece_id=p.id AND "
      "m.stage='collection')) AS handed_over FROM order_pieces p WHERE p.order_id=?1 GROUP BY "
      "p.order_item_id) "
      "SELECT i.id,IFNULL(i.garment_id,'') AS garment_id,IFNULL(i.service_method_id,'') AS service_id,"
      "i.item_name,i.service_name,CAST(ROUND(i.quantity) AS INTEGER) AS quantity,"
      "CAST(ROUND(i.rate*100) AS INTEGER) AS unit_minor,CAST(ROUND(i.line_total*100) AS INTEGER) AS "
      "total_minor,IFNULL(c.piece_count,0) AS piece_count,IFNULL(c.handed_over,0) AS handed_over "
      "FROM order_items i LEFT JOIN counted c ON c.item_id=i.id WHERE i.order_id=?1 ORDER BY "
      "i.created_at,i.rowid",
      order_id));
  std::vector<OrderLine> lines;
  while (TRY(statement.step())) {
    OrderLine line = TRY(line_columns(statement));
    line.piece_count = TRY(statement.integer("piece_count"));
    line.handed_over_count = TRY(statement.integer("handed_over"));
    lines.push_back(std::move(line));
  }
  return lines;
}

// The audit trail is append-only, so its newest row is the one inserted last. Its time text is not: a shop
// clock that ran fast and was set back writes later rows with earlier times.
Result<std::optional<std::string>> newest_discount_details(storage::Connection& connection,
                                                           std::string_view order_id) {
  // The newest row of either action wins, even when it holds no discount: an edit recorded after a
  // discount row replaces it, and the older amount is not looked for.
  storage::Statement statement = TRY(connection.query(
      "SELECT details_json FROM counter_audit WHERE entity_type='order' AND entity_id=? AND action IN "
      "('order_manual_discount','order_edited') ORDER BY rowid DESC LIMIT 1",
      order_id));
  if (!TRY(statement.step())) return std::optional<std::string>();
  return std::optional<std::string>(TRY(statement.text("details_json")));
}

// ---- the same answers through the memory index: candidates read back by rowid and checked again ----

// The piece columns of the view, without the match flags.
constexpr std::string_view kPieceColumns =
    "SELECT p.id,p.short_id,IFNULL(p.garment_id,'') AS garment_id,p.garment_snapshot,p.service_snapshot,"
    "p.position,p.total,p.tagged FROM order_pieces p WHERE p.order_id=? ORDER BY p.position";

// The `piece_matches` rows of these pieces, by piece id and stage.
using MatchRows = std::map<std::pair<std::string, std::string>, std::int64_t, std::less<>>;

// Gathers the candidate rowids of every piece first, then reads them all with one statement and
// tallies them by piece and stage. The order is not compared here; that rests on the rule given
// above read_pieces, that a match row names its piece's own order.
Result<MatchRows> match_rows(storage::Connection& connection, const storage::IndexView& index,
                             const std::set<std::string, std::less<>>& piece_ids) {
  std::vector<std::int64_t> rowids;
  for (const std::string& id : piece_ids) {
    std::vector<std::int64_t> rows = index.rows(storage::IndexedKey::kPieceMatches, id);
    rowids.insert(rowids.end(), rows.begin(), rows.end());
  }
  MatchRows found;
  if (rowids.empty()) return found;
  // The rowids travel as one bound JSON text that json_each unpacks, so the SQL stays the same for
  // any number of them. Since IN tests membership, a rowid listed twice still yields its row once
  // and is not counted double.
  storage::Statement statement = TRY(connection.query(
      "SELECT piece_id,stage FROM piece_matches WHERE rowid IN (SELECT value FROM json_each(?1))",
      storage::rowid_list(rowids)));
  while (TRY(statement.step())) {
    if (statement.column_type(0) != storage::ValueType::kText ||
        statement.column_type(1) != storage::ValueType::kText) {
      continue;  // never equal to a piece id or a stage word
    }
    std::string piece = statement.text_at(0);
    // The index only proposes rows. One whose stored piece id is not among those asked for is
    // dropped here, so a stale candidate cannot add to a count.
    if (!piece_ids.contains(piece)) continue;
    // A new key starts at 0, so the first row makes it 1. The piece id may be moved from because
    // the membership test above is already done.
    ++found[{std::move(piece), statement.text_at(1)}];
  }
  return found;
}

// A pair with no rows is absent from the map, so it is looked up with find and reported as 0.
std::int64_t count_of(const MatchRows& rows, const std::string& piece_id, std::string_view stage) {
  const auto it = rows.find(std::pair<std::string, std::string>(piece_id, std::string(stage)));
  return it == rows.end() ? 0 : it->second;
}

// Works in two passes: the pieces are read first and their ids collected, then the match rows of
// all of them are fetched together, instead of once per piece. The pieces keep the position order
// of the statement.
Result<std::vector<Piece>> read_pieces_indexed(storage::Connection& connection,
                                               const storage::IndexView& index, std::string_view order_id) {
  storage::Statement statement = TRY(connection.query(kPieceColumns, order_id));
  std::vector<Piece> pieces;
  std::set<std::string, std::less<>> ids;
  while (TRY(statement.step())) {
    Piece piece = TRY(piece_columns(statement));
    // The id is copied into the set before the next line moves the piece away.
    ids.insert(piece.id);
    pieces.push_back(std::move(piece));
  }
  const MatchRows matches = TRY(match_rows(connection, index, ids));
  for (Piece& piece : pieces) {
    // More than zero rows here stands for EXISTS in the plain statement, so both paths give equal
    // flags.
    piece.packing_matched = count_of(matches, piece.id, "packing") > 0;
    piece.collection_matched = count_of(matches, piece.id, "collection") > 0;
    piece.matched = piece.packing_matched || piece.collection_matched;
  }
  return pieces;
}

// Gives the same lines as read_lines, but does the join in memory: lines by candidate rowid, then
// the order's pieces, then their match rows, and last the counts put onto the lines. A change to
// the columns, rounding or sort order in one of the two must be made in the other.
Result<std::vector<OrderLine>> read_lines_indexed(storage::Connection& connection,
                                                  const storage::IndexView& index,
                                                  std::string_view order_id) {
  const std::vector<std::int64_t> rowids = index.rows(storage::IndexedKey::kOrderItems, order_id);
  std::vector<OrderLine> lines;
  // No candidates is taken to mean no lines, so the index has to name at least every line of the
  // order. Surplus candidates do no harm, because the statement below tests order_id again.
  if (rowids.empty()) return lines;
  storage::Statement statement = TRY(connection.query(
      "SELECT i.id,IFNULL(i.garment_id,'') AS garment_id,IFNULL(i.service_method_id,'') AS service_id,"
      "i.item_name,i.service_name,CAST(ROUND(i.quantity) AS INTEGER) AS quantity,"
      "CAST(ROUND(i.rate*100) AS INTEGER) AS unit_minor,CAST(ROUND(i.line_total*100) AS INTEGER) AS "
      "total_minor FROM order_items i WHERE i.rowid IN (SELECT value FROM json_each(?2)) AND i.order_id=?1 "
      "ORDER BY i.created_at,i.rowid",
      order_id, storage::rowid_list(rowids)));
  while (TRY(statement.step())) {
    lines.push_back(TRY(line_columns(statement)));
  }
  // Without lines there is nothing to attach counts to, so the pieces are not read.
  if (lines.empty()) return lines;

  // The order's pieces per line, and their hand-over rows, as the plain statement counts them.
  struct Counts {
    std::int64_t pieces = 0;
    std::int64_t handed_over = 0;
  };
  std::map<std::string, Counts, std::less<>> by_line;
  std::vector<std::pair<std::string, std::string>> piece_lines;
  std::set<std::string, std::less<>> ids;
  {
    storage::Statement pieces =
        TRY(connection.query("SELECT p.id,p.order_item_id FROM order_pieces p WHERE p.order_id=?", order_id));
    while (TRY(pieces.step())) {
      // The lines' own ids are read as text, so a piece whose line id is null or of another type
      // has no line here to be counted under.
      if (pieces.column_type(1) != storage::ValueType::kText) continue;
      const bool id_is_text = pieces.column_type(0) == storage::ValueType::kText;
      // Counted before the piece's own id is looked at: a piece without a text id still belongs to
      // its line, but has no match rows to look up.
      ++by_line[pieces.text_at(1)].pieces;
      if (id_is_text) {
        piece_lines.emplace_back(pieces.text_at(0), pieces.text_at(1));
        ids.insert(pieces.text_at(0));
      }
    }
  }
  const MatchRows matches = TRY(match_rows(connection, index, ids));
  // Every line named in piece_lines already has its entry from the loop above. For a line with
  // three pieces, two of them with one collection row each, this leaves pieces at 3 and
  // handed_over at 2.
  for (const auto& [piece, line] : piece_lines)
    by_line[line].handed_over += count_of(matches, piece, "collection");
  for (OrderLine& line : lines) {
    // A line that no piece names has no entry and keeps both counts at 0, as IFNULL gives in the
    // plain statement.
    if (auto it = by_line.find(line.item_id); it != by_line.end()) {
      line.piece_count = it->second.pieces;
      line.handed_over_count = it->second.handed_over;
    }
  }
  return lines;
}

// The candidates are narrowed by entity only, so the statement still has to pick out the two
// actions. It also repeats the entity tests, and sorts by rowid so that the row inserted last
// wins, as in newest_discount_details.
Result<std::optional<std::string>> newest_discount_details_indexed(storage::Connection& connection,
                                                                   const storage::IndexView& index,
                                                                   std::string_view order_id) {
  const std::vector<std::int64_t> rowids = index.audit_rows("order", order_id);
  if (rowids.empty()) return std::optional<std::string>();
  storage::Statement statement = TRY(connection.query(
      "SELECT details_json FROM counter_audit WHERE rowid IN (SELECT value FROM json_each(?2)) AND "
      "entity_type='order' AND entity_id=?1 AND action IN ('order_manual_discount','order_edited') ORDER BY "
      "rowid DESC LIMIT 1",
      order_id, storage::rowid_list(rowids)));
  if (!TRY(statement.step())) return std::optional<std::string>();
  return std::optional<std::string>(TRY(statement.text("details_json")));
}

// Applied once around the outcome of either path, so a failure in the plain or the indexed read
// reaches the caller in the same wording. A good result passes through unchanged.
template <class T>
Result<T> database(Result<T> result) {
  if (!result) return fail(core::db_err(result.error()));
  return result;
}

// Names the read for indexed_or_plain: "pieces" and "o-1" give "the pieces of order o-1".
std::string what_of(std::string_view part, std::string_view order_id) {
  return fmt::format("the {} of order {}", part, order_id);
}

// Keeps the order of the statement's rows, so the sorting is up to each query. An id that does not
// read as text ends the whole read with an error.
Result<std::vector<std::string>> read_ids(storage::Statement& statement) {
  std::vector<std::string> ids;
  while (TRY(statement.step())) ids.push_back(TRY(statement.text("id")));
  return ids;
}

// The pointer leads into the optional passed in and is good only as long as that lives. Passing a
// temporary works when the pointer is used within the same full expression, as in pieces_for_conn;
// storing the result of such a call in a variable would leave it dangling.
const storage::IndexView* view_of(const std::optional<storage::IndexView>& index) {
  return index ? &*index : nullptr;
}

}  // namespace

// Both lambdas must answer alike, since the caller cannot tell which one ran. They capture by
// reference, which is fine because they are called before this function returns.
Result<std::vector<Piece>> pieces_of(storage::Connection& connection, const storage::IndexView* index,
                                     std::string_view order_id) {
  return database(storage::indexed_or_plain(
      index, what_of("pieces", order_id), [&] { return read_pieces(connection, order_id); },
      [&](const storage::IndexView& view) { return read_pieces_indexed(connection, view, order_id); }));
}

Result<std::vector<Piece>> pieces_for_conn(storage::Connection& connection, std::string_view order_id) {
  return pieces_of(connection, view_of(storage::IndexView::for_writer(connection)), order_id);
}

Result<std::vector<Piece>> pieces_for(storage::ConnectionPool& pool, std::string_view order_id) {
  // The lease lasts until the function returns, and the pieces own their strings, so the result
  // does not depend on the connection afterwards. A failed acquire is worded here because it
  // happens before pieces_of can do it.
  auto lease = pool.acquire();
  if (!lease) return fail(core::db_err(lease.error()));
  return pieces_for_conn(lease->connection(), order_id);
}

Result<std::vector<OrderLine>> order_lines(storage::Connection& connection, const storage::IndexView* index,
                                           std::string_view order_id) {
  return database(storage::indexed_or_plain(
      index, what_of("lines", order_id), [&] { return read_lines(connection, order_id); },
      [&](const storage::IndexView& view) { return read_lines_indexed(connection, view, order_id); }));
}

Result<std::vector<OrderLine>> order_lines_conn(storage::Connection& connection, std::string_view order_id) {
  return order_lines(connection, view_of(storage::IndexView::for_writer(connection)), order_id);
}

// Both statements sort by created_at and then rowid, as the lines statements do, so the ids line
// up with the lines of order_lines. Errors leave here without passing through database().
Result<std::vector<std::string>> line_ids(storage::Connection& connection, std::string_view order_id) {
  return storage::indexed_or_plain(
      view_of(storage::IndexView::for_writer(connection)), what_of("line ids", order_id),
      [&]() -> Result<std::vector<std::string>> {
        storage::Statement statement = TRY(connection.query(
            "SELECT id FROM order_items WHERE order_id=? ORDER BY created_at,rowid", order_id));
        return read_ids(statement);
      },
      [&](const storage::IndexView& index) -> Result<std::vector<std::string>> {
        const std::vector<std::int64_t> rowids = index.rows(storage::IndexedKey::kOrderItems, order_id);
        if (rowids.empty()) return std::vector<std::string>();
        storage::Statement statement = TRY(connection.query(
            "SELECT id FROM order_items WHERE rowid IN (SELECT value FROM json_each(?2)) AND order_id=?1 "
            "ORDER BY created_at,rowid",
            order_id, storage::rowid_list(rowids)));
        return read_ids(statement);
      });
}

// Text that does not parse, or parses to something other than an object, gives 0 instead of an
// error, so one odd audit row does not stop the order from being read.
std::int64_t manual_discount_in_details(std::string_view details_json) {
  auto details = json::read(details_json, json::RepeatedKeys::kKeep);
  if (!details || !details->is_object()) return 0;
  // A key written twice counts as its last value, as most readers take it.
  const json::Json* found = nullptr;
  // There is no break on a match, because a later repeat must replace an earlier one: values 100
  // and then 250 give 250, and 250 followed by a text gives 0, since the last value is not a
  // number.
  for (const auto& [key, value] : *details->get_ptr<const json::Json::object_t*>()) {
    if (key == "manualDiscountMinor") found = &value;
  }
  if (found == nullptr) return 0;
  // nlohmann holds every non-negative integer as unsigned, and its signed pointer also matches those.
  if (const auto* number = found->get_ptr<const json::Json::number_unsigned_t*>()) {
    // A number above 2^63 - 1 does not fit the result and counts as 0 instead of wrapping to a
    // negative discount.
    return std::in_range<std::int64_t>(*number) ? static_cast<std::int64_t>(*number) : 0;
  }
  // What gets this far as an integer is negative, and it is returned with its sign. A value
  // written with a fraction, such as 500.0, is held as floating point, matches neither pointer and
  // gives 0.
  if (const auto* number = found->get_ptr<const json::Json::number_integer_t*>()) return *number;
  return 0;
}

Result<std::int64_t> manual_discount_minor(storage::Connection& connection, std::string_view order_id) {
  // Held in a local so that the pointer view_of takes into it stays good for the whole lookup.
  const std::optional<storage::IndexView> index = storage::IndexView::for_writer(connection);
  const std::optional<std::string> details = TRY(database(storage::indexed_or_plain(
      view_of(index), what_of("manual discount", order_id),
      [&] { return newest_discount_details(connection, order_id); },
      [&](const storage::IndexView& view) {
        return newest_discount_details_indexed(connection, view, order_id);
      })));
  // An order with no such audit row and one whose details hold no usable number both end as 0;
  // only a failed read is an error.
  if (!details) return 0;
  return manual_discount_in_details(*details);
}

}  // namespace wexlo::orders
