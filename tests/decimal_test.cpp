// Number texts read outside a unit (by the readers of other record formats) give exactly the
// values free-form reading gives the same text.
#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <limits>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/float_text.h"
#include "tests/support/process.h"
#include "tests/support/textio_child.h"
#include "textio/decimal.h"
#include "textio/free_form_read.h"
#include "textio/units.h"

namespace {

using testing_support::kFileUnit;
using testing_support::run_after_name_read;
using testing_support::shortest;
using testing_support::TempDir;
using testing_support::write_file;

// Texts free-form reading takes as one whole number, with the edges of the rule: leading zeros,
// 40 significant digits and more (integer digits past the 40th scale, fraction digits past it
// are dropped), the D exponent, a sign alone as the exponent, the exponent limit, the float
// range's edges, signed zeros.
const std::vector<std::string> kNumbers = {
    "0", "-0", "+0.0", "-0.0", "7.", ".5", "-.5", "00012.500", "1.5E-3", "1.5e3", "1.5d-3",
    "1.5D+3", "1.5-3", "2.5+1", "1E99999999", "1E-99999999", "1e39", "-1e39", "1e-50",
    "3.4028235e38", "3.40282357e38", "1.17549435e-38", "1.4e-45", "7e-46", "0.1", "0.01",
    "12345.678", "-981.0", "1234567890123456789012345678901234567890",
    "12345678901234567890123456789012345678901234567890",
    "0.000000000012345678901234567890123456789012345678901234567890",
    "1.00000005960464477539062500000000000000001", "1.000000059604644775390625",
    "0000000000000000000000000000000000000000000000001",
    "9.9999999999999999999999999999999999999999e-1",
};

// Texts that are not one whole number: no digit, trailing characters, an exponent without
// digits or beyond the limit, a repeat count, blanks, decimal commas.
const std::vector<std::string> kNotNumbers = {
    "", "+", "-", ".", "-.", "E5", "1.5E", "1.5e+", "1.5-", "1E100000000", "1.2.3", "1.5e3x",
    "3*1.5", "1 ", " 1", "0,05", "5%", "1,", "abc", "--1", "1e5.0", "0x10", "inf", "nan",
};

TEST(ParseNumberText, GivesTheValuesOfFreeFormReadingBitForBit) {
  TempDir dir;
  std::string lines;
  for (const std::string& text : kNumbers) lines += text + "\n";
  const std::string path = (dir / "numbers.txt").string();
  write_file(path, lines);

  // Each line through the reader, in a child (a failure there would end the process).
  const auto r = run_after_name_read([&path] {
    textio::open_unit(kFileUnit, path.c_str(), path.size(), false);
    std::string shown;
    for (std::size_t i = 0; i < kNumbers.size(); ++i) {
      float value = -777.0f;
      textio::begin_free_form_read(kFileUnit, false, false);
      textio::read_free_form_items(textio::ItemKind::real, 1, &value, sizeof value);
      textio::end_free_form_read();
      shown += std::to_string(std::bit_cast<std::uint32_t>(value)) + "\n";
    }
    (void)!write(STDOUT_FILENO, shown.data(), shown.size());
  });
  ASSERT_EQ(r.exit_code, 0) << r.err;

  std::string expected;
  for (const std::string& text : kNumbers) {
    double value = -1;
    EXPECT_TRUE(textio::parse_number_text(text, value)) << text;
    const float f = textio::double_to_float(value);
    expected += std::to_string(std::bit_cast<std::uint32_t>(f)) + "\n";
  }
  EXPECT_EQ(r.out, expected);
}

TEST(ParseNumberText, RefusesWhatIsNotOneWholeNumber) {
  for (const std::string& text : kNotNumbers) {
    double value = 12.5;
    EXPECT_FALSE(textio::parse_number_text(text, value)) << "'" << text << "'";
    EXPECT_EQ(value, 12.5) << "'" << text << "' changed the value";
  }
}

TEST(ParseNumberText, RoundsTwiceAsTheReaderDoes) {
  // The nearest double first, then the nearest float: 1 + 2^-24 + 2^-60 lies just above the
  // midpoint of two floats, but its nearest double is the midpoint itself, which rounds to even.
  double value = 0;
  ASSERT_TRUE(textio::parse_number_text("1.00000005960464477539062500000000000000001", value));
  EXPECT_EQ(shortest(textio::double_to_float(value)), "1");
  ASSERT_TRUE(textio::parse_number_text("-1e39", value));
  EXPECT_EQ(textio::double_to_float(value), -std::numeric_limits<float>::infinity());
  ASSERT_TRUE(textio::parse_number_text("-0", value));
  EXPECT_FALSE(std::signbit(value));
}

}  // namespace
