// The tag strip layout (one tag per piece on continuous strips, one page per strip, smaller type and then
// fewer branding lines until every tag fits its pitch) and the one entry point of page layout for both kinds
// of document.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "core/text.h"
#include "printing/layout.h"
#include "printing/validation.h"

namespace wexlo::printing {

namespace {

// Fits all tags of a document by trial: layout_tag_strip tries three branding variants, each with
// four size sets, and returns the pages of the first combination in which every tag stays within
// the pitch. Each attempt builds all its pages anew, so a failed one leaves nothing behind. The
// strip count, tags per strip and expected page height come from tag_strips, and the caller's page
// must match that height. layout_document sends bills to layout_bill and everything else here.
constexpr float kTextX = 28.3465f;
// 100 tenths of a millimetre in points (100 * 72 / 254), the same leader that tag_strips adds to
// each strip's length; the two must agree or the tags shift against the strip.
constexpr float kLeader = 28.346457f;
constexpr float kTopInset = 14.1732f;

struct SizeSet {
  float order;  // shop, tag line, bill number, customer
  float piece;  // garment, service, piece count
  float id;
};
// Tried from left to right, so the largest type that fits wins; the ID stays at 8 in every set.
constexpr SizeSet kSizeSets[] = {{8, 9, 8}, {7.5f, 8.5f, 8}, {7, 8, 8}, {6.5f, 7.5f, 8}};

struct Entry {
  std::string text;
  bool bold = false;
  float size = 0;
};

// The first `count` characters of `text`.
std::string first_chars(std::string_view text, std::size_t count) {
  std::size_t offset = 0;
  // Steps by whole characters, so the cut never splits a multi-byte one; a count past the end
  // returns the whole text.
  for (std::size_t i = 0; i < count && offset < text.size(); ++i) core::next_scalar(text, offset);
  return std::string(text.substr(0, offset));
}

std::string shortened(std::string_view text, std::size_t count) {
  std::string out = first_chars(text, count);
  // Drop trailing white space before the ellipsis.
  while (!out.empty()) {
    // UTF-8 is read forwards from the start on each pass to find where the last character begins.
    std::size_t offset = 0;
    std::size_t last_start = 0;
    char32_t last = 0;
    while (offset < out.size()) {
      last_start = offset;
      last = core::next_scalar(out, offset).value_or(core::kReplacementCharacter);
    }
    if (!core::is_white_space(last)) break;
    out.resize(last_start);
  }
  return out + "…";
}

// Gives no entry, one or two: the name is cut to one line, and the phone joins it only if both
// fit.
std::vector<Entry> customer_entries(const TagDocument& tags, TextMeter& meter, float width_limit,
                                    float size) {
  std::string name = safe_text(tags.customer_name);
  // A name of 30 characters becomes 23 plus the ellipsis, 24 in all; one of exactly 24 stays
  // whole.
  if (core::char_count(name) > 24) name = shortened(name, 23);
  if (!name.empty() && !(meter.width_pt(name, true, size) <= width_limit)) {
    const std::size_t count = core::char_count(name);
    std::string fitted = "…";
    // Tries count - 1 down to 0 without wrapping the unsigned counter; if nothing fits, the lone
    // ellipsis stays.
    for (std::size_t k = count; k-- > 0;) {
      std::string candidate = shortened(name, k);
      if (meter.width_pt(candidate, true, size) <= width_limit) {
        fitted = std::move(candidate);
        break;
      }
    }
    name = std::move(fitted);
  }
  const std::string phone = first_chars(safe_text(tags.customer_phone), 15);
  if (name.empty()) {
    if (phone.empty()) return {};
    return {{phone, false, size}};
  }
  if (phone.empty()) return {{name, true, size}};
  std::string both = name + " · " + phone;
  // Measured in bold because the joined line is drawn as one bold entry.
  if (meter.width_pt(both, true, size) <= width_limit) return {{std::move(both), true, size}};
  return {{name, true, size}, {phone, false, size}};
}

}  // namespace

PrintResult<std::vector<LaidOutPage>> layout_tag_strip(const TagDocument& tags, TextMeter& meter, float width,
                                                       float height) {
  if (width < 60 || height < 34.1732f) {
    return invalid_request("the selected tag printer label size is too small for a garment tag");
  }
  if (width > 330) {
    return invalid_request(
        "the tag printer is not set to a label size (the page is far wider than a 50 mm label); check its "
        "driver "
        "paper size");
  }
  const TagStrips strips = PRINT_TRY(tag_strips(tags));
  // Two tags of 500 tenths make a strip of 1100, so the page must be about 311.8 points high.
  if (std::fabs(height - static_cast<float>(strips.length_tenths_mm) * 72.0f / 254.0f) > 0.1f) {
    return invalid_request("the TSC page size does not match the selected tag batch length");
  }

  // Sorts pointers, which leaves the caller's document untouched.
  std::vector<const TagPiece*> pieces;
  for (const TagPiece& piece : tags.pieces) pieces.push_back(&piece);
  std::stable_sort(pieces.begin(), pieces.end(),
                   [](const TagPiece* a, const TagPiece* b) { return a->position < b->position; });

  const float width_limit = width - 28.3465f - 8.5039f;
  const float pitch = static_cast<float>(tags.tag_length_tenths_mm) * 72.0f / 254.0f;
  const std::string shop_name = safe_text(tags.shop_name);
  const std::string tag_line = safe_text(tags.tag_line);
  const std::string bill_line = "Bill " + safe_text(tags.order_number);

  // Variant 1 keeps shop name and tag line, 2 drops the tag line, 3 drops both. All sizes are
  // tried before a line goes, so small type is preferred to less branding.
  for (int variant = 1; variant <= 3; ++variant) {
    const bool with_shop = variant < 3 && tags.show_shop_name && !shop_name.empty();
    const bool with_tag_line = variant == 1 && !tag_line.empty();
    for (const SizeSet& sizes : kSizeSets) {
      const std::vector<Entry> customer = customer_entries(tags, meter, width_limit, sizes.order);
      std::vector<LaidOutPage> pages(strips.count);
      bool all_fit = true;
      for (std::size_t i = 0; i < pieces.size() && all_fit; ++i) {
        const TagPiece& piece = *pieces[i];
        std::vector<Entry> entries;
        if (with_shop) entries.push_back({shop_name, true, sizes.order});
        if (with_tag_line) entries.push_back({tag_line, false, sizes.order});
        entries.push_back({bill_line, true, sizes.order});
        entries.insert(entries.end(), customer.begin(), customer.end());
        entries.push_back({safe_text(piece.garment), true, sizes.piece});
        entries.push_back({safe_text(piece.service), false, sizes.piece});
        entries.push_back({fmt::format("Piece {}/{}", piece.position, piece.total), true, sizes.piece});
        entries.push_back({"ID " + safe_text(piece.piece_id), false, sizes.id});

        // Tags fill each strip in turn; each strip starts with its own leader.
        LaidOutPage& page = pages[i / strips.tags_per_strip];
        // With 55 tags per strip, index 60 lands on the second page in slot 5.
        const std::size_t slot = i % strips.tags_per_strip;
        const float y0 = static_cast<float>(slot) * pitch + kLeader + kTopInset;
        float y = y0;
        for (const Entry& entry : entries) {
          for (std::string& line : wrap_text(entry.text, entry.bold, meter, width_limit, entry.size)) {
            page.lines.push_back(StyledLine{std::move(line), entry.size, kTextX, y, entry.bold});
            y += 1.3f * entry.size;
          }
        }
        // The top inset counts against the pitch: 300 tenths is 85.04 points, which leaves 70.87
        // for text.
        if (y - y0 + kTopInset > pitch) all_fit = false;
      }
      if (all_fit) return pages;
    }
  }
  return invalid_request("the text for one or more tags does not fit within the configured tag pitch");
}

// A null bill() is taken to mean that tags() is set.
PrintResult<std::vector<LaidOutPage>> layout_document(const PrintDocument& document, TextMeter& meter,
                                                      float width, float height) {
  if (const BillDocument* bill = document.bill()) return layout_bill(*bill, meter, width, height);
  return layout_tag_strip(*document.tags(), meter, width, height);
}

}  // namespace wexlo::printing
