/*
 * Each function writes one row struct with a single INSERT through CounterFixture::execute(),
 * which throws when the statement fails. Values are bound by position, so the column list, the
 * placeholders and the arguments must change together. Columns that the structs do not offer are
 * fixed in the SQL or filled from another field, and where a row names a user it is the fixture's
 * administrator.
 */
#include "support/order_rows.h"

namespace wexlo::testing {

void insert_order(CounterFixture& counter, const OrderRow& order) {
  // received_at also fills created_at and updated_at. The amounts go in as given, so a total need
  // not equal subtotal less discount. In a fixture without an administrator, created_by gets an
  // empty text.
  counter.execute(
      "INSERT INTO "
      "orders(id,order_number,customer_name,customer_phone,order_type,received_at,expected_ready_at,"
      "status,subtotal,discount_amount,total_amount,payment_status,created_by,created_at,updated_at,"
      "origin_device_id,trashed_at) VALUES(?,?,?,?,'piece',?,?,?,?,?,?,?,?,?,?,'',?)",
      order.id, order.order_number, order.customer_name, order.customer_phone, order.received_at,
      order.expected_ready_at, order.status, order.subtotal, order.discount_amount, order.total_amount,
      order.payment_status, counter.admin_id(), order.received_at, order.received_at, order.trashed_at);
}

void insert_item(CounterFixture& counter, const ItemRow& item) {
  // service_id goes into the column service_method_id here, unlike in insert_piece(). line_total
  // is not worked out: quantity 2 at rate 30 still stores 0 unless the test sets it.
  counter.execute(
      "INSERT INTO order_items(id,order_id,item_name,service_name,service_type,quantity,rate,line_total,"
      "created_at,garment_id,service_method_id) VALUES(?,?,?,?,'piece',?,?,?,?,?,?)",
      item.id, item.order_id, item.item_name, item.service_name, item.quantity, item.rate, item.line_total,
      item.created_at, item.garment_id, item.service_id);
}

void insert_piece(CounterFixture& counter, const PieceRow& piece) {
  // Piece "p-1" without a short id gets "p-1-tag", so pieces with different ids get different
  // tags. All pieces share one created_at, which leaves position to tell their order.
  counter.execute(
      "INSERT INTO order_pieces(id,short_id,order_id,order_item_id,garment_id,service_id,garment_snapshot,"
      "service_snapshot,position,total,created_at,tagged) "
      "VALUES(?,?,?,?,?,?,?,?,?,?,'2026-12-19T05:00:00.000Z',?)",
      piece.id, piece.short_id.value_or(piece.id + "-tag"), piece.order_id, piece.item_id, piece.garment_id,
      piece.service_id, piece.garment, piece.service, piece.position, piece.total, piece.tagged);
}

void insert_match(CounterFixture& counter, const std::string& order_id, const std::string& piece_id,
                  const std::string& stage) {
  // The id joins piece and stage, so "p-1" at stage "packing" becomes "p-1-packing"; matching a
  // piece twice at one stage repeats the id.
  counter.execute(
      "INSERT INTO piece_matches(id,order_id,piece_id,stage,matched_by,matched_at) "
      "VALUES(?,?,?,?,?,'2026-12-19T06:00:00.000Z')",
      piece_id + "-" + stage, order_id, piece_id, stage, counter.admin_id());
}

void insert_payment(CounterFixture& counter, const PaymentRowData& payment) {
  // recorded_at fills updated_at as well, even for a payment with voided_at set.
  counter.execute(
      "INSERT INTO payments(id,order_id,amount,method,reference_number,recorded_at,recorded_by,voided_at,"
      "created_at,updated_at,origin_device_id,kind) VALUES(?,?,?,?,?,?,?,?,?,?,'counter',?)",
      payment.id, payment.order_id, payment.amount, payment.method, payment.reference, payment.recorded_at,
      counter.admin_id(), payment.voided_at, payment.recorded_at, payment.recorded_at, payment.kind);
}

void insert_print_job(CounterFixture& counter, const PrintJobRow& job) {
  counter.execute(
      "INSERT INTO print_jobs(id,order_id,kind,state,printer_id,os_job_id,payload_json,created_at,updated_at,"
      "last_error,source_job_id,skipped) VALUES(?,?,?,?,?,?,?,?,?,?,?,?)",
      job.id, job.order_id, job.kind, job.state, job.printer_id, job.os_job_id, job.payload_json,
      job.created_at, job.created_at, job.last_error, job.source_job_id, job.skipped);
}

}  // namespace wexlo::testing
