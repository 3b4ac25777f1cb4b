// Helpers for the printing tests: small documents and fake CUPS client scripts for the cases a real
// scheduler cannot produce.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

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

}  // namespace wexlo::printing::test
