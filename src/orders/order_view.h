// The building blocks of an order's view that other commands also read on their own connection, often inside
// their write transaction: its garment pieces with their checklist flags, its bill lines with their piece
// counts, and its manual discount, which lives only in the audit trail.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_decode.h"
#include "core/result.h"
#include "storage/memory_index.h"
#include "storage/pool.h"

namespace wexlo::orders {

// One physical garment piece of an order.
struct Piece {
  std::string id;
  std::string short_id;  // the tag id printed on the garment's tag
  std::string garment_id;
  std::string garment;
  std::string service;
  std::uint32_t position = 0;  // 1 to N within the order
  std::uint32_t total = 0;     // N
  bool tagged = false;
  bool matched = false;
  bool packing_matched = false;
  bool collection_matched = false;

  friend bool operator==(const Piece&, const Piece&) = default;
};

inline json::Record<Piece> json_record(json::Tag<Piece>) {
  using R = Piece;
  return json::Record<R>("Piece")
      .field("id", &R::id)
      .field("shortId", &R::short_id)
      .field("garmentId", &R::garment_id)
      .field("garment", &R::garment)
      .field("service", &R::service)
      .field("position", &R::position)
      .field("total", &R::total)
      .field("tagged", &R::tagged)
      .field("matched", &R::matched)
      .field("packingMatched", &R::packing_matched)
      .field("collectionMatched", &R::collection_matched);
}

// One bill line of an order as stored; amounts in paise.
struct OrderLine {
  std::string item_id;
  std::string garment_id;  // empty when the stored id is null
  std::string service_id;  // empty when the stored id is null
  std::string garment;
  std::string service;
  std::int64_t quantity = 0;
  std::int64_t unit_price_minor = 0;
  std::int64_t line_total_minor = 0;
  std::int64_t piece_count = 0;
  std::int64_t handed_over_count = 0;

  friend bool operator==(const OrderLine&, const OrderLine&) = default;
};

inline json::Record<OrderLine> json_record(json::Tag<OrderLine>) {
  using R = OrderLine;
  return json::Record<R>("OrderLine")
      .field("itemId", &R::item_id)
      .field("garmentId", &R::garment_id)
      .field("serviceId", &R::service_id)
      .field("garment", &R::garment)
      .field("service", &R::service)
      .field("quantity", &R::quantity)
      .field("unitPriceMinor", &R::unit_price_minor)
      .field("lineTotalMinor", &R::line_total_minor)
      .field("pieceCount", &R::piece_count)
      .field("handedOverCount", &R::handed_over_count);
}

// The order's pieces by position, on the given connection (which may be inside the caller's transaction),
// through the memory index when that connection is the writer's and the index is ready.
Result<std::vector<Piece>> pieces_for_conn(storage::Connection& connection, std::string_view order_id);
// The same on `connection` with the index that its snapshot may use (none: the plain statement).
Result<std::vector<Piece>> pieces_of(storage::Connection& connection, const storage::IndexView* index,
                                     std::string_view order_id);
// pieces_for_conn on one connection taken from `pool` for the call.
Result<std::vector<Piece>> pieces_for(storage::ConnectionPool& pool, std::string_view order_id);

// The order's bill lines in the order they were written (by time, then as inserted), each with the number of
// the order's pieces that name it and how many of those were handed over.
Result<std::vector<OrderLine>> order_lines_conn(storage::Connection& connection, std::string_view order_id);
// The ids of the order's lines in bill order, on `connection` in the caller's transaction (inside the write,
// with the memory index naming the candidate rows, the transaction's own among them).
Result<std::vector<std::string>> line_ids(storage::Connection& connection, std::string_view order_id);
Result<std::vector<OrderLine>> order_lines(storage::Connection& connection, const storage::IndexView* index,
                                           std::string_view order_id);

// The manual discount of the order's newest "order_manual_discount" or "order_edited" audit row, the one
// inserted last (not the one with the latest time text: a clock set back writes earlier times later); 0 when
// there is none or its details hold no whole number under `manualDiscountMinor`.
Result<std::int64_t> manual_discount_minor(storage::Connection& connection, std::string_view order_id);

// The manual discount held in one audit row's details text (0 when it holds none that reads).
std::int64_t manual_discount_in_details(std::string_view details_json);

}  // namespace wexlo::orders
