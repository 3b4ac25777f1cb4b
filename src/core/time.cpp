// Time texts and the shop calendar in India Standard Time, written and read by hand so that no locale and no
// stream is involved.
#include "core/time.h"

#include <cstdint>

namespace wexlo::core {
namespace {

using date::days;
using date::sys_days;
using std::chrono::nanoseconds;
using std::chrono::seconds;
using Seconds = std::chrono::time_point<std::chrono::system_clock, seconds>;

// Converts between instants and their texts by splitting an instant into civil fields and printing
// them digit by digit, or by reading digits back and joining them into nanoseconds. The writers of
// instants share one field splitter, which takes the IST offset for the shop calendar and no shift
// for UTC. The parsers share one strict reader, whose position moves as each part is consumed, so
// the parts must be read in text order. The timestamp parser and the day ranges build instants
// through one overflow-checked step and answer nullopt when it fails.
constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

// The civil fields of one instant in UTC, or shifted by an offset.
struct Fields {
  date::year_month_day day;
  int hour = 0;
  int minute = 0;
  int second = 0;
  std::int64_t nanos = 0;  // 0 to 999,999,999, always towards the past
};

// Works in whole seconds first, so that shifting by the IST offset can never overflow the nanosecond count.
Fields fields_of(Instant instant, seconds shift = seconds{0}) {
  // Floor, not truncation, keeps nanos from being negative before 1970: one nanosecond before the
  // epoch becomes second -1 with 999,999,999 nanos, shown as 23:59:59.
  const Seconds whole = date::floor<seconds>(instant);
  Fields fields;
  fields.nanos = (instant - whole).count();
  const Seconds shifted = whole + shift;
  const sys_days day = date::floor<days>(shifted);
  fields.day = date::year_month_day(day);
  const std::int64_t in_day = (shifted - day).count();
  fields.hour = static_cast<int>(in_day / 3600);
  fields.minute = static_cast<int>(in_day / 60 % 60);
  fields.second = static_cast<int>(in_day % 60);
  return fields;
}

// Fills the buffer from the last digit backwards, which pads with zeros on the left: 5 at width 2
// gives "05". Needs a value of zero or more and a width of at most 20; digits beyond the width are
// lost.
void put_digits(std::string& out, std::int64_t value, int width) {
  char buffer[20];
  for (int i = width - 1; i >= 0; --i) {
    buffer[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  out.append(buffer, static_cast<std::size_t>(width));
}

void put_date(std::string& out, date::year_month_day day, const char* separator) {
  put_digits(out, static_cast<int>(day.year()), 4);
  out += separator;
  put_digits(out, static_cast<unsigned>(day.month()), 2);
  out += separator;
  put_digits(out, static_cast<unsigned>(day.day()), 2);
}

void put_date_time(std::string& out, const Fields& fields, char separator) {
  put_date(out, fields.day, "-");
  out += separator;
  put_digits(out, fields.hour, 2);
  out += ':';
  put_digits(out, fields.minute, 2);
  out += ':';
  put_digits(out, fields.second, 2);
}

// A strict reader over ASCII; digits are only '0' to '9'.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool at_end() const { return pos_ == text_.size(); }
  std::optional<char> peek() const {
    if (at_end()) return std::nullopt;
    return text_[pos_];
  }
  bool take(char c) {
    // At the end peek() is nullopt, which differs from every char. On a mismatch the position
    // stays put, so the caller can try another character.
    if (peek() != c) return false;
    ++pos_;
    return true;
  }
  static bool is_digit(char c) { return c >= '0' && c <= '9'; }

  // Exactly `count` digits.
  std::optional<int> number(int count) {
    int value = 0;
    for (int i = 0; i < count; ++i) {
      const std::optional<char> c = peek();
      if (!c || !is_digit(*c)) return std::nullopt;
      value = value * 10 + (*c - '0');
      ++pos_;
    }
    return value;
  }

  // One or more digits after the decimal point, as nanoseconds (digits beyond the ninth are dropped).
  std::optional<std::int64_t> fraction() {
    std::int64_t nanos = 0;
    int count = 0;
    while (!at_end() && is_digit(text_[pos_])) {
      // Digits past the ninth are consumed but not added, which also keeps nanos below
      // 1,000,000,000.
      if (count < 9) nanos = nanos * 10 + (text_[pos_] - '0');
      ++count;
      ++pos_;
    }
    if (count == 0) return std::nullopt;
    // Scales a short fraction up to nine digits: "5" is multiplied by ten eight times and gives
    // 500,000,000.
    for (int i = count; i < 9; ++i) nanos *= 10;
    return nanos;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

std::optional<date::year_month_day> read_date(Reader& reader) {
  const std::optional<int> year = reader.number(4);
  if (!year || !reader.take('-')) return std::nullopt;
  const std::optional<int> month = reader.number(2);
  if (!month || !reader.take('-')) return std::nullopt;
  const std::optional<int> day = reader.number(2);
  if (!day) return std::nullopt;
  const date::year_month_day ymd{date::year{*year}, date::month{static_cast<unsigned>(*month)},
                                 date::day{static_cast<unsigned>(*day)}};
  // The digits alone admit month 13 or February 30; ok() refuses them before the date is turned
  // into a day number.
  if (!ymd.ok()) return std::nullopt;
  return ymd;
}

// seconds * 1e9 + nanos as an Instant, or nullopt when it does not fit.
std::optional<Instant> make_instant(std::int64_t whole_seconds, std::int64_t nanos) {
  // Before 1970 the product alone may lie beyond the range that the sum comes back into.
  if (whole_seconds < 0 && nanos > 0) {
    // Moves one second from one part to the other without changing the sum. The earliest instant
    // arrives as -9,223,372,037 s and 145,224,192 ns, whose product overflows; as -9,223,372,036 s
    // and -854,775,808 ns it just fits.
    whole_seconds += 1;
    nanos -= kNanosPerSecond;
  }
  std::int64_t total = 0;
  if (__builtin_mul_overflow(whole_seconds, kNanosPerSecond, &total)) return std::nullopt;
  if (__builtin_add_overflow(total, nanos, &total)) return std::nullopt;
  return Instant(nanoseconds(total));
}

}  // namespace

std::string rfc3339(Instant instant) {
  const Fields fields = fields_of(instant);
  std::string out;
  out.reserve(35);
  put_date_time(out, fields, 'T');
  if (fields.nanos != 0) {
    out += '.';
    // Tries the shortest width first: 120,000,000 prints as ".120", 120,000 as ".000120" and 1 as
    // ".000000001".
    if (fields.nanos % 1'000'000 == 0) {
      put_digits(out, fields.nanos / 1'000'000, 3);
    } else if (fields.nanos % 1'000 == 0) {
      put_digits(out, fields.nanos / 1'000, 6);
    } else {
      put_digits(out, fields.nanos, 9);
    }
  }
  out += "+00:00";
  return out;
}

std::string rfc3339_millis_z(Instant instant) {
  const Fields fields = fields_of(instant);
  std::string out;
  out.reserve(24);
  put_date_time(out, fields, 'T');
  out += '.';
  put_digits(out, fields.nanos / 1'000'000, 3);
  out += 'Z';
  return out;
}

std::string rfc3339_seconds_z(Instant instant) {
  std::string out;
  out.reserve(20);
  put_date_time(out, fields_of(instant), 'T');
  out += 'Z';
  return out;
}

std::string sqlite_timestamp(Instant instant) {
  std::string out;
  out.reserve(19);
  put_date_time(out, fields_of(instant), ' ');
  return out;
}

std::optional<Instant> parse_timestamp(std::string_view text) {
  Reader reader(text);
  const std::optional<date::year_month_day> day = read_date(reader);
  if (!day) return std::nullopt;
  // Set by the letter between date and time; with it an offset is mandatory, without it none is
  // read and the time counts as UTC.
  bool rfc = false;
  if (reader.take('T') || reader.take('t')) {
    rfc = true;
  } else if (!reader.take(' ')) {
    return std::nullopt;
  }
  const std::optional<int> hour = reader.number(2);
  if (!hour || *hour > 23 || !reader.take(':')) return std::nullopt;
  const std::optional<int> minute = reader.number(2);
  if (!minute || *minute > 59 || !reader.take(':')) return std::nullopt;
  const std::optional<int> second = reader.number(2);
  if (!second || *second > 59) return std::nullopt;
  std::int64_t nanos = 0;
  if (reader.take('.')) {
    const std::optional<std::int64_t> fraction = reader.fraction();
    if (!fraction) return std::nullopt;
    nanos = *fraction;
  }
  std::int64_t offset_seconds = 0;
  if (rfc) {
    if (reader.take('Z') || reader.take('z')) {
      // UTC
    } else {
      int sign = 0;
      if (reader.take('+')) {
        sign = 1;
      } else if (reader.take('-')) {
        sign = -1;
      } else {
        return std::nullopt;
      }
      const std::optional<int> offset_hours = reader.number(2);
      if (!offset_hours || *offset_hours > 23 || !reader.take(':')) return std::nullopt;
      const std::optional<int> offset_minutes = reader.number(2);
      if (!offset_minutes || *offset_minutes > 59) return std::nullopt;
      // The sign covers the minutes too, so "-05:30" gives -19,800 and not -16,200.
      offset_seconds = sign * (*offset_hours * 3600 + *offset_minutes * 60);
    }
  }
  // Refuses leftovers, including an offset after the form with a space.
  if (!reader.at_end()) return std::nullopt;
  const std::int64_t day_number = sys_days(*day).time_since_epoch().count();
  const std::int64_t local_seconds = day_number * 86400 + *hour * 3600 + *minute * 60 + *second;
  // A text ahead of UTC shows a later clock, so its offset is subtracted: 15:30 at +05:30 is 10:00
  // UTC.
  return make_instant(local_seconds - offset_seconds, nanos);
}

std::optional<date::year_month_day> parse_date(std::string_view text) {
  Reader reader(text);
  const std::optional<date::year_month_day> day = read_date(reader);
  if (!day || !reader.at_end()) return std::nullopt;
  return day;
}

std::string date_text(date::year_month_day day) {
  std::string out;
  out.reserve(10);
  put_date(out, day, "-");
  return out;
}

date::year_month_day ist_day(Instant instant) {
  // The shift can change the date: 20:00 UTC is already 01:30 on the next shop day.
  return fields_of(instant, kIstOffset).day;
}

std::string ist_day_key(Instant instant) {
  std::string out;
  out.reserve(8);
  put_date(out, ist_day(instant), "");
  return out;
}

std::string ist_date(Instant instant) {
  return date_text(ist_day(instant));
}

std::string ist_time(Instant instant) {
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const Fields fields = fields_of(instant, kIstOffset);
  std::string out;
  out.reserve(20);
  put_digits(out, static_cast<unsigned>(fields.day.day()), 2);
  out += ' ';
  // Months count from 1, the array from 0.
  out += kMonths[static_cast<unsigned>(fields.day.month()) - 1];
  out += ' ';
  put_digits(out, static_cast<int>(fields.day.year()), 4);
  out += ' ';
  // Hours 0 and 12 both leave 0 and print as 12; 15 prints as "03".
  put_digits(out, fields.hour % 12 == 0 ? 12 : fields.hour % 12, 2);
  out += ':';
  put_digits(out, fields.minute, 2);
  out += fields.hour < 12 ? " AM" : " PM";
  return out;
}

std::optional<InstantRange> ist_day_range(date::year_month_day day) {
  if (!day.ok()) return std::nullopt;
  // The day count is widened to 64 bits before the multiplication, since the seconds of a far year
  // exceed 32 bits.
  const std::int64_t midnight = std::int64_t{sys_days(day).time_since_epoch().count()} * 86400;
  // Midnight in IST comes 19,800 seconds before midnight UTC, so 2026-02-01 begins at 18:30 UTC on
  // 31 January.
  const std::optional<Instant> begin = make_instant(midnight - kIstOffset.count(), 0);
  const std::optional<Instant> end = make_instant(midnight + 86400 - kIstOffset.count(), 0);
  // Near the limits of Instant one end may fit and the other not; such a day gives no range.
  if (!begin || !end) return std::nullopt;
  return InstantRange{*begin, *end};
}

std::optional<InstantRange> ist_day_range(std::string_view text) {
  const std::optional<date::year_month_day> day = parse_date(text);
  if (!day) return std::nullopt;
  return ist_day_range(*day);
}

}  // namespace wexlo::core
