#include "textio/free_form_write.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "textio/units.h"

namespace textio {
namespace {

constexpr int kSignificantDigits = 9;

std::size_t record_position() { return record_buffer().size(); }

// The width rule: an item of `test_width` that would make the record reach the line width
// ends a record that already holds something; it then begins the next record.
void apply_width_rule(std::size_t test_width) {
  if (record_position() != 0 && record_position() + test_width >= kLineWidth) {
    end_record(transfer_unit());
  }
}

// Copies `text` to `out` and returns its length.
std::size_t put(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return text.size();
}

// The magnitude of a finite, nonzero real as "%.9G" writes it, without the decimal point rule
// applied yet: fixed notation for decimal exponents -4 ... 8, otherwise scientific.
// Writes into `out` and returns the number of characters.
std::size_t nine_digit_text(double magnitude, char* out) {
  // Scientific form of the exact value rounded to nine digits: "D.DDDDDDDDe+XX".
  char sci[40];
  const auto result = std::to_chars(sci, sci + sizeof sci, magnitude, std::chars_format::scientific,
                                    kSignificantDigits - 1);
  const char* e = static_cast<const char*>(std::memchr(sci, 'e', result.ptr - sci));
  int exponent = 0;
  std::from_chars(e[1] == '+' ? e + 2 : e + 1, result.ptr, exponent);
  // from_chars takes a leading minus but not a plus: the sign is handled by the skip above.

  char digits[kSignificantDigits];
  digits[0] = sci[0];
  std::memcpy(digits + 1, sci + 2, kSignificantDigits - 1);

  std::size_t n = 0;
  if (exponent >= -4 && exponent < kSignificantDigits) {
    if (exponent >= 0) {
      std::memcpy(out, digits, exponent + 1);
      n = exponent + 1;
      out[n++] = '.';
      std::memcpy(out + n, digits + exponent + 1, kSignificantDigits - exponent - 1);
      n += kSignificantDigits - exponent - 1;
    } else {
      out[n++] = '0';
      out[n++] = '.';
      for (int i = -1; i > exponent; --i) out[n++] = '0';
      std::memcpy(out + n, digits, kSignificantDigits);
      n += kSignificantDigits;
    }
    while (out[n - 1] == '0') --n;  // the point stops the loop: a digit precedes it
    return n;
  }

  out[n++] = digits[0];
  out[n++] = '.';
  std::memcpy(out + n, digits + 1, kSignificantDigits - 1);
  n += kSignificantDigits - 1;
  while (out[n - 1] == '0') --n;
  out[n++] = 'E';
  const std::size_t exponent_length = result.ptr - (e + 1);  // sign and at least two digits
  std::memcpy(out + n, e + 1, exponent_length);
  return n + exponent_length;
}

}  // namespace

std::string_view render_real(float value, char* buf) {
  const double v = value;
  buf[0] = ' ';
  buf[1] = v < 0 ? '-' : ' ';  // false for negative zero and for any not-a-number value
  std::size_t n = 2;
  if (std::isnan(v)) {
    n += put(buf + n, "NAN");
  } else if (std::isinf(v)) {
    n += put(buf + n, "INF");
  } else if (v == 0) {
    n += put(buf + n, "0.");
  } else {
    n += nine_digit_text(std::fabs(v), buf + n);
  }
  return {buf, n};
}

std::string_view render_integer(std::int32_t value, char* buf) {
  std::size_t n = 0;
  buf[n++] = ' ';
  if (value < 0) buf[n++] = '-';
  // The magnitude in 64 bits holds 2147483648 exactly.
  const std::int64_t magnitude = value < 0 ? -static_cast<std::int64_t>(value) : value;
  const auto result = std::to_chars(buf + n, buf + kRenderingBufferSize, magnitude);
  return {buf, static_cast<std::size_t>(result.ptr - buf)};
}

void begin_free_form_write(int number) {
  TransferSpec spec;
  spec.format = kListIo;
  spec.unit_context = "stler";
  spec.unconnected_code = kFormattedNotAllowed;
  spec.unconnected_context = "lio";
  spec.switch_context = "list output start";
  begin_transfer(number, spec);
  record_buffer().clear();
}

void write_free_form_items(ItemKind kind, int count, const void* source, std::size_t length) {
  const char* item = static_cast<const char*>(source);
  for (int i = 0; i < count; ++i, item += length) {
    switch (kind) {
      case ItemKind::text:
        write_text({item, length});
        break;
      case ItemKind::integer: {
        std::int32_t value;
        std::memcpy(&value, item, sizeof value);
        write_integer(value);
        break;
      }
      case ItemKind::real: {
        float value;
        std::memcpy(&value, item, sizeof value);
        write_real(value);
        break;
      }
    }
  }
}

void write_text(std::string_view text) {
  apply_width_rule(text.size());
  if (record_position() == 0) record_buffer().append(' ');
  record_buffer().append(text.data(), text.size());
}

void write_integer(std::int32_t value) {
  char buf[kRenderingBufferSize];
  const std::string_view text = render_integer(value, buf);
  // The test width counts the digits only: neither the blank nor a minus sign.
  apply_width_rule(text.size() - (value < 0 ? 2 : 1));
  record_buffer().append(text.data(), text.size());
}

void write_real(float value) {
  char buf[kRenderingBufferSize];
  const std::string_view text = render_real(value, buf);
  apply_width_rule(text.size());
  record_buffer().append(text.data(), text.size());
}

void end_free_form_write() {
  end_record(transfer_unit());
  end_transfer();
}

}  // namespace textio
