// Fuzz target: the damping-factor answer, one real read from console input (unit 5).
//
// Input: the bytes of console input. Besides the sanitizers, the value read is checked against
// an independent conversion whenever the answer is one plain decimal number that the standard
// conversion accepts whole (at most 40 significant digits, a written exponent of at most
// 99,999,999): it must be the nearest double rounded to the nearest float, plus zero when no
// significant digit is written.
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <system_error>

#include "fuzz/harness.h"
#include "run/record_file.h"
#include "textio/units.h"

namespace {

constexpr std::size_t kReadChunk = 7;
constexpr float kPrevious = 0.0f;  // the run's starting value of h

struct Answer {
  float h = kPrevious;
};

void read_answer(void* context) {
  static_cast<Answer*>(context)->h = run::read_damping_factor(kPrevious);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The expected value when the answer is one plain number standing alone on its line (blanks and
// empty lines before it); nothing when the answer is anything else.
std::optional<float> plain_number(const std::uint8_t* data, std::size_t size) {
  std::size_t k = 0;
  while (k < size) {
    char c = static_cast<char>(data[k]);
    if (c == ' ' || c == '\t' || c == '\n') {
      ++k;
    } else if (c == '\r' && k + 1 < size && data[k + 1] == '\n') {
      k += 2;
    } else {
      break;
    }
  }
  std::string token;
  for (; k < size; ++k) {
    char c = static_cast<char>(data[k]);
    if (c == '\n' || (c == '\r' && k + 1 < size && data[k + 1] == '\n')) break;
    if (c == 'd' || c == 'D') c = 'e';
    if (!(is_digit(c) || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-')) return {};
    token += c;
  }
  // One sign at most: the standard conversion takes a minus sign only.
  if (!token.empty() && token[0] == '+') {
    token.erase(0, 1);
    if (!token.empty() && token[0] == '-') return {};
  }
  if (token.empty() || token[0] == '+') return {};

  double value = 0;
  const char* first = token.data();
  const char* last = token.data() + token.size();
  std::from_chars_result r = std::from_chars(first, last, value, std::chars_format::general);
  if (r.ec != std::errc() || r.ptr != last) return {};

  // Significant digits of the mantissa, and the written exponent.
  int significant = 0;
  bool nonzero_seen = false;
  std::size_t p = token[0] == '-' ? 1 : 0;
  for (; p < token.size() && (is_digit(token[p]) || token[p] == '.'); ++p) {
    if (token[p] == '.') continue;
    if (token[p] != '0') nonzero_seen = true;
    if (nonzero_seen) ++significant;
  }
  if (significant > 40) return {};
  if (p < token.size()) {  // the exponent: a letter, an optional sign, digits
    ++p;
    if (p < token.size() && (token[p] == '+' || token[p] == '-')) ++p;
    long written = 0;
    for (; p < token.size(); ++p) {
      written = written * 10 + (token[p] - '0');
      if (written > 99'999'999) return {};
    }
  }
  if (!nonzero_seen) return 0.0f;
  if (value >= 0x1.ffffffp127) return std::numeric_limits<float>::infinity();
  if (value <= -0x1.ffffffp127) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::initialise();
  fuzz::set_read_chunk(kReadChunk);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::reset_units();
  int fd = fuzz::feed_unit(textio::kInputUnit, data, size, nullptr);
  Answer answer;
  fuzz::Ending ending = fuzz::run_guarded(read_answer, &answer);
  if (ending == fuzz::Ending::returned) {
    fuzz::check(textio::io_state().state_word == textio::kUnitsInitialised,
                "no transfer left under way after the damping factor");
  }
  fuzz::check(ending != fuzz::Ending::exited, "the damping factor read never exits");
  if (std::optional<float> expected = plain_number(data, size)) {
    fuzz::check(ending == fuzz::Ending::returned, "a plain number is read without a failure");
    std::uint32_t got_bits, expected_bits;
    std::memcpy(&got_bits, &answer.h, sizeof got_bits);
    std::memcpy(&expected_bits, &*expected, sizeof expected_bits);
    fuzz::check(got_bits == expected_bits, "a plain number reads as its nearest float");
  }
  fuzz::release_unit(textio::kInputUnit, fd);
  return 0;
}
