// Fixed-width fields laid out by a file's own format descriptor (formats/descriptor_fields.h):
// the layouts the agencies' count lines state, fields read by column (touching, without a leading
// zero, D exponents, implied decimals), exact conversions, and blocks of values with every way
// they fall short.
#include "formats/descriptor_fields.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <charconv>
#include <cstring>
#include <string>
#include <vector>

#include "formats/text.h"

namespace {

using formats::FieldState;
using formats::DescriptorField;
using formats::LineLayout;
using formats::FieldNumber;
using Kind = formats::DescriptorField::Kind;

// The nearest float to a decimal text, as the standard library converts it.
float nearest_float(const char* text) {
  // std::from_chars leaves `value` untouched when it cannot convert, and the result is not checked
  // here, so the texts in the tables must be plain decimals. A leading blank, a '+' or a D
  // exponent would make the expected value 0.
  float value = 0;
  std::from_chars(text, text + std::strlen(text), value);
  return value;
}

// One row describes every field of its format, so it suits formats whose fields all have the same
// width and kind and stand side by side. A format with mixed items needs its fields checked one by
// one.
struct LayoutCase {
  const char* text;
  std::size_t fields;
  std::size_t first_column;
  std::size_t width;
  Kind kind;
  int decimals;
  int scale;
};

TEST(DescriptorFields, LaysOutTheFormatsTheCountLinesState) {
  // The rows also pin what is dropped. The minimum digits of I5.2 give 0 decimals, and an exponent
  // width as in ES14.6E3 leaves the field width at 14. A 1P gives scale 1 with or without the
  // comma after it, and an X without a count skips one column.
  const LayoutCase cases[] = {
      {"(10I8)", 10, 0, 8, Kind::integer, 0, 0},
      {"(6F13.6)", 6, 0, 13, Kind::real, 6, 0},
      {"(5F15.6)", 5, 0, 15, Kind::real, 6, 0},
      {"(8F10.5)", 8, 0, 10, Kind::real, 5, 0},
      {"(1E15.6)", 1, 0, 15, Kind::real, 6, 0},
      {"(8E10.3)", 8, 0, 10, Kind::real, 3, 0},
      {"(1P5E15.6)", 5, 0, 15, Kind::real, 6, 1},
      {"(1P,5E15.6)", 5, 0, 15, Kind::real, 6, 1},
      {"( 8f10.5 )", 8, 0, 10, Kind::real, 5, 0},
      {"8F10.5", 8, 0, 10, Kind::real, 5, 0},
      {"(2X,8F9.4)", 8, 2, 9, Kind::real, 4, 0},
      {"(X,3I5.2)", 3, 1, 5, Kind::integer, 0, 0},
      {"(3ES14.6E3)", 3, 0, 14, Kind::real, 6, 0},
      {"(4EN12.3)", 4, 0, 12, Kind::real, 3, 0},
      {"(5D16.8)", 5, 0, 16, Kind::real, 8, 0},
      {"(5G15.7E2)", 5, 0, 15, Kind::real, 7, 0},
      {"(F10.3)", 1, 0, 10, Kind::real, 3, 0},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.text);
    const base::Result<LineLayout> format = formats::parse_descriptor(c.text);
    ASSERT_TRUE(format.ok()) << format.problem().message;
    // A wrong number of fields has to end the test here, because the loop below indexes up to the
    // expected number.
    ASSERT_EQ(format->fields.size(), c.fields);
    EXPECT_EQ(format->text, c.text);
    for (std::size_t k = 0; k < c.fields; ++k) {
      const DescriptorField& field = format->fields[k];
      // Columns count from 0. For "(2X,8F9.4)" the two skipped columns put field 0 at column 2,
      // and the 9-wide fields follow at 11, 20 and so on.
      EXPECT_EQ(field.column, c.first_column + k * c.width);
      EXPECT_EQ(field.width, c.width);
      EXPECT_EQ(field.kind, c.kind);
      EXPECT_EQ(field.decimals, c.decimals);
      EXPECT_EQ(field.scale, c.scale);
    }
  }
}

TEST(DescriptorFields, LaysOutMixedItemsSideBySide) {
  const base::Result<LineLayout> format = formats::parse_descriptor("(I5,2X,2F10.3)");
  ASSERT_TRUE(format.ok());
  ASSERT_EQ(format->fields.size(), 3u);
  EXPECT_EQ(format->fields[0].kind, Kind::integer);
  // I5 takes columns 0 to 4 and 2X skips 5 and 6, so the first F10.3 starts at 7 and the second at
  // 7 + 10 = 17. The skip moves the columns but adds no entry to `fields`.
  EXPECT_EQ(format->fields[1].column, 7u);
  EXPECT_EQ(format->fields[2].column, 17u);
  EXPECT_EQ(format->fields[2].kind, Kind::real);
}

TEST(DescriptorFields, RefusesWhatItDoesNotRead) {
  // Refused are formats without a field, nested groups, a repeat or width of zero, missing widths
  // or decimals, stray commas, a slash, quoted text and unknown letters. A repeat of 5000, a width
  // of 101 and a repeat of twenty digits are refused too, so a damaged line cannot ask for an
  // absurd layout.
  const char* cases[] = {
      "()",          "(5X)",         "(8(F10.5))", "(8F10)",     "(8Q10.5)",     "(0F10.5)",
      "(8F0.5)",     "(F101.2)",     "(8F10.5/)",  "(,8F10.5)",  "(8F10.5,)",    "(5000F10.5)",
      "(8F10.5,'a')", "(8F10.)",     "(I)",        "(8E10.3E)",  "(8F10.5X)",    "",
      "(99999999999999999999F1.0)",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    const base::Result<LineLayout> format = formats::parse_descriptor(text);
    ASSERT_FALSE(format.ok());
    EXPECT_FALSE(format.problem().message.empty());
  }
}

// `text` is the whole field, blanks included. For a blank or bad field `value` is nullptr and must
// not be converted.
struct FieldCase {
  const char* text;
  Kind kind;
  int decimals;
  int scale;
  FieldState state;
  const char* value;  // the decimal the field means, for a number
};

TEST(DescriptorFields, ReadsFieldsAsFormattedInputDoes) {
  // Two rules interact here. Digits without a point take the format's decimals first and the
  // exponent after: " 12E1" with 2 decimals is 0.12 times 10, or 1.2. The scale of 1P divides by
  // ten when the field has no exponent, so "12.5" gives 1.25, and is ignored when there is one, so
  // "1.25E+1" stays 12.5.
  const FieldCase cases[] = {
      {"   -.00001", Kind::real, 5, 0, FieldState::number, "-0.00001"},
      {"    .00013", Kind::real, 5, 0, FieldState::number, "0.00013"},
      {"-1.2518E+1", Kind::real, 0, 0, FieldState::number, "-12.518"},
      {" 1.5642E+0", Kind::real, 0, 0, FieldState::number, "1.5642"},
      {"5.8588E-1", Kind::real, 0, 0, FieldState::number, "0.58588"},
      {"  1.0D-03", Kind::real, 3, 0, FieldState::number, "0.001"},
      {"  1.0d+2", Kind::real, 3, 0, FieldState::number, "100"},
      {"  2.5e1", Kind::real, 3, 0, FieldState::number, "25"},
      {"  1.5-3", Kind::real, 1, 0, FieldState::number, "0.0015"},
      {"  1.5+3", Kind::real, 1, 0, FieldState::number, "1500"},
      {"  12345", Kind::real, 5, 0, FieldState::number, "0.12345"},  // implied decimals
      {"  -123", Kind::real, 2, 0, FieldState::number, "-1.23"},
      {" 12E1", Kind::real, 2, 0, FieldState::number, "1.2"},  // implied, then the exponent
      {"   5.", Kind::real, 3, 0, FieldState::number, "5"},
      {"  12.5", Kind::real, 3, 1, FieldState::number, "1.25"},  // 1P, no exponent
      {"1.25E+1", Kind::real, 3, 1, FieldState::number, "12.5"},  // 1P, an exponent
      {"0.1700000E+39", Kind::real, 7, 0, FieldState::number, "1.7e38"},
      {"  123.4500000", Kind::real, 6, 0, FieldState::number, "123.45"},
      {"    -999", Kind::integer, 0, 0, FieldState::number, "-999"},
      {"      +3", Kind::integer, 0, 0, FieldState::number, "3"},
      {"    7000", Kind::integer, 0, 0, FieldState::number, "7000"},
      {"        ", Kind::real, 5, 0, FieldState::blank, nullptr},
      {"", Kind::integer, 0, 0, FieldState::blank, nullptr},
      {"1.5 E+0", Kind::real, 5, 0, FieldState::bad, nullptr},  // a blank inside
      {"  1 5", Kind::integer, 0, 0, FieldState::bad, nullptr},
      {"1.5E", Kind::real, 5, 0, FieldState::bad, nullptr},
      {"1.5E+", Kind::real, 5, 0, FieldState::bad, nullptr},
      {"E5", Kind::real, 5, 0, FieldState::bad, nullptr},
      {"  .", Kind::real, 5, 0, FieldState::bad, nullptr},
      {"  -", Kind::real, 5, 0, FieldState::bad, nullptr},
      {"1.2.3", Kind::real, 5, 0, FieldState::bad, nullptr},
      {"   1.5", Kind::integer, 0, 0, FieldState::bad, nullptr},
      {"  1E5", Kind::integer, 0, 0, FieldState::bad, nullptr},
      {"1.5E+0x", Kind::real, 5, 0, FieldState::bad, nullptr},
      {"\t1.5", Kind::real, 5, 0, FieldState::bad, nullptr},
      {"--1", Kind::real, 5, 0, FieldState::bad, nullptr},
      {"End-of-da", Kind::real, 5, 0, FieldState::bad, nullptr},
  };
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(std::string("'") + c.text + "'");
    DescriptorField field;
    // The field is made exactly as wide as its text, so the blanks on either side belong to it as
    // they would in a file.
    field.width = std::strlen(c.text);
    field.kind = c.kind;
    field.decimals = c.decimals;
    field.scale = c.scale;
    FieldNumber number;
    ASSERT_EQ(formats::read_descriptor_field(c.text, field, number), c.state);
    // Blank and bad fields end here: they have no number to convert, and their nullptr `value`
    // would break the strlen in nearest_float.
    if (c.state != FieldState::number) continue;
    float value = 0;
    ASSERT_TRUE(formats::to_float(number, value));
    // Comparing bits rather than values also tells minus zero from plus zero, which == treats as
    // equal.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(value),
              std::bit_cast<std::uint32_t>(nearest_float(c.value)));
    // The same FieldNumber is converted a second time, now to double. Both conversions have to
    // start from the written decimal, since a double made from the float would miss the expected
    // value for a text such as "-12.518".
    double exact = 0;
    ASSERT_TRUE(formats::to_double(number, exact));
    double expected = 0;
    std::from_chars(c.value, c.value + std::strlen(c.value), expected);
    EXPECT_EQ(exact, expected);
  }
}

TEST(DescriptorFields, ConvertsToTheNearestFloatOfTheWrittenValue) {
  DescriptorField field;
  // The width is larger than that of the texts below, so one field serves them all. Kind and
  // decimals keep their defaults.
  field.width = 40;
  FieldNumber number;
  // Just above the midpoint between 1 and the next float: the nearest double is the midpoint
  // itself, so rounding through a double would give 1; the nearest float is the one above.
  ASSERT_EQ(formats::read_descriptor_field("1.00000005960464478", field, number),
            FieldState::number);
  float value = 0;
  ASSERT_TRUE(formats::to_float(number, value));
  // The midpoint is 1 + 2^-24 = 1.000000059604644775..., and the text ends in ...478, a little
  // above it. The float above 1 is 1 + 2^-23.
  EXPECT_EQ(value, std::nextafter(1.0f, 2.0f));

  // Beyond the float range: refused; below it: a zero of its sign.
  ASSERT_EQ(formats::read_descriptor_field("3.5E38", field, number), FieldState::number);
  // The largest float is about 3.4028E38, so 3.5E38 reads as a number but does not convert. The
  // refusal leaves the number usable: the same one still converts to double.
  EXPECT_FALSE(formats::to_float(number, value));
  double wide = 0;
  EXPECT_TRUE(formats::to_double(number, wide));
  ASSERT_EQ(formats::read_descriptor_field("-1E-50", field, number), FieldState::number);
  ASSERT_TRUE(formats::to_float(number, value));
  // Minus zero also equals 0.0f, so this line alone would not show that the sign of -1E-50 is
  // kept. The signbit check does that.
  EXPECT_EQ(value, 0.0f);
  EXPECT_TRUE(std::signbit(value));
  // The exponent is too large for a 32-bit integer. Reading the field still succeeds, and the
  // range is judged at the conversion, which must not be fooled by a wrapped exponent.
  ASSERT_EQ(formats::read_descriptor_field("1E999999999999", field, number), FieldState::number);
  EXPECT_FALSE(formats::to_double(number, wide));
  // A zero written with a sign is plus zero, as every reader reads it.
  ASSERT_EQ(formats::read_descriptor_field("-0.000", field, number), FieldState::number);
  ASSERT_TRUE(formats::to_float(number, value));
  EXPECT_FALSE(std::signbit(value));
}

TEST(DescriptorFields, ReadsIntegersExactly) {
  DescriptorField field;
  field.width = 30;
  field.kind = Kind::integer;
  FieldNumber number;
  std::int64_t value = 0;
  ASSERT_EQ(formats::read_descriptor_field("  -32768", field, number), FieldState::number);
  ASSERT_TRUE(formats::to_integer(number, value));
  EXPECT_EQ(value, -32768);
  // This is 2^62 + 1. It would fit std::int64_t, yet to_integer refuses it, so its limit lies
  // below that of the type.
  ASSERT_EQ(formats::read_descriptor_field("4611686018427387905", field, number), FieldState::number);
  EXPECT_FALSE(formats::to_integer(number, value));
  // With the kind set to real, to_integer is shown to judge the value and not how it was written:
  // 6002.5 has a fraction and is refused, while 6.002E3 is exactly 6002.
  field.kind = Kind::real;
  ASSERT_EQ(formats::read_descriptor_field("6002.5", field, number), FieldState::number);
  EXPECT_FALSE(formats::to_integer(number, value));
  ASSERT_EQ(formats::read_descriptor_field("6.002E3", field, number), FieldState::number);
  ASSERT_TRUE(formats::to_integer(number, value));
  EXPECT_EQ(value, 6002);
}

TEST(DescriptorFields, TakesTheReciprocalOfARateExactly) {
  struct Case {
    const char* rate;
    const char* step;  // nullptr: refused
  };
  // A rate in samples per second becomes a step in seconds: 200 gives 1/200 = 0.005. One third has
  // no finite decimal, so the row carries enough digits to settle the nearest float. Zero,
  // negative rates, 1E50 and a rate of 19 digits are refused.
  const Case cases[] = {
      {"0.2000000E+03", "0.005"},
      {"50", "0.02"},
      {"100.", "0.01"},
      {"3", "0.333333333333333333333333333333333333333333"},
      {"0.1", "10"},
      {"128", "0.0078125"},
      {"0", nullptr},
      {"-200", nullptr},
      {"1E50", nullptr},
      {"1234567890123456789", nullptr},
  };
  DescriptorField field;
  field.width = 40;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    FieldNumber number;
    ASSERT_EQ(formats::read_descriptor_field(c.rate, field, number), FieldState::number);
    float step = 0;
    // A refused rate still reads as a number, as asserted above. It is the reciprocal that says
    // no.
    if (c.step == nullptr) {
      EXPECT_FALSE(formats::reciprocal_to_float(number, step));
    } else {
      ASSERT_TRUE(formats::reciprocal_to_float(number, step));
      EXPECT_EQ(step, nearest_float(c.step));
    }
  }
}

TEST(DescriptorFields, ReadsFieldsByColumnWhereTheyTouch) {
  // Eight fields of ten columns are laid out without a format text. The line below is 40
  // characters long, so it fills the first four, and "E+0-8.8063" shows two values that splitting
  // at blanks would run together.
  const LineLayout format = formats::fixed_fields(8, 10, Kind::real);
  const std::string line = "-1.2518E+1 1.5642E+0-8.8063E+0-6.9736E+0";
  const char* expected[] = {"-12.518", "1.5642", "-8.8063", "-6.9736"};
  for (std::size_t k = 0; k < 4; ++k) {
    FieldNumber number;
    ASSERT_EQ(formats::read_descriptor_field(formats::field_text(line, format.fields[k]),
                                          format.fields[k], number),
              FieldState::number);
    float value = 0;
    ASSERT_TRUE(formats::to_float(number, value));
    EXPECT_EQ(value, nearest_float(expected[k]));
  }
  // Field 4 starts at column 40, just past the end of the line. Its text is empty, not an access
  // out of range, and read_descriptor_field takes an empty text as blank.
  EXPECT_EQ(formats::field_text(line, format.fields[4]), "");
  // A line that ends before its last field, here with three trailing blanks, has nothing after the
  // fields.
  EXPECT_TRUE(formats::blank_after_fields(line + "   ", format));
}

// A block read whole: its values and their lines, or the problem.
struct BlockOutcome {
  // Blank fields are only counted, so `values` and `lines` stay parallel: entry k of one belongs
  // to entry k of the other.
  base::Status status;
  std::vector<float> values;
  std::vector<long> lines;
  long blanks = 0;
};

BlockOutcome read(std::string_view text, const char* format_text, long count,
                  bool blanks_allowed = false) {
  const base::Result<LineLayout> format = formats::parse_descriptor(format_text);
  // An EXPECT, since the ASSERT macros return without a value and cannot stand in a function that
  // returns a BlockOutcome. The format texts passed in must therefore be valid ones.
  EXPECT_TRUE(format.ok());
  formats::Block block;
  block.what = "acceleration values";
  block.count = count;
  block.announced_line = 1;
  block.blanks_allowed = blanks_allowed;
  block.layout_hint = "line the values up";
  formats::Lines lines(text);
  BlockOutcome outcome;
  outcome.status = formats::read_block(
      lines, "a.v2", *format, block,
      [&](FieldState state, const FieldNumber& number, long line,
          std::string_view) -> base::Status {
        // Blank fields carry no number, so they must be dealt with before the conversion. They get
        // here when the block allows them.
        if (state == FieldState::blank) {
          ++outcome.blanks;
          return {};
        }
        float value = 0;
        EXPECT_TRUE(formats::to_float(number, value));
        outcome.values.push_back(value);
        outcome.lines.push_back(line);
        return {};
      });
  return outcome;
}

TEST(DescriptorFields, ReadsABlockLineByLine) {
  const BlockOutcome o = read(
      "   -.00001    .00013    .00000\n    .00014-1.2345E+1\n"
      "End of data\n",
      "(3F10.5)", 5);
  ASSERT_TRUE(o.status.ok()) << o.status.problem().text();
  EXPECT_EQ(o.values, (std::vector<float>{nearest_float("-0.00001"), nearest_float("0.00013"),
                                          0.0f, nearest_float("0.00014"),
                                          nearest_float("-12.345")}));
  EXPECT_EQ(o.lines, (std::vector<long>{1, 1, 1, 2, 2}));
}

TEST(DescriptorFields, HandsBlankHeaderFieldsOnWhenAllowed) {
  // The first line is 16 characters: a 1, then a blank field of 8. The count of 3 includes the
  // blank, so two values and one blank complete the block.
  const BlockOutcome o = read("       1        \n       3", "(2I8)", 3, true);
  ASSERT_TRUE(o.status.ok()) << o.status.problem().text();
  EXPECT_EQ(o.values.size(), 2u);
  EXPECT_EQ(o.blanks, 1);
}

// `line` is where the problem must be reported, and `message` is compared whole, not by its start.
struct BlockFault {
  const char* name;
  const char* text;
  long count;
  long line;
  const char* message;
};

TEST(DescriptorFields, RefusesABlockThatFallsShort) {
  // The line reported depends on how the block falls short. When the file ends or a line is too
  // short, it is the last line with values; when other text or a blank line comes instead, it is
  // that line. Text such as "End of data" counts as the end of the values, but "1.0.0" in the
  // first field is a damaged number. Columns in messages count from 1, so the field at column 10
  // is shown as 11-20.
  const BlockFault faults[] = {
      {"the file ends", "    1.0000    2.0000\n", 3,
       1, "the file ends after 2 of the 3 acceleration values announced on line 1"},
      {"a line without values", "    1.0000    2.0000\nEnd of data\n", 3,
       2, "only 2 of the 3 acceleration values announced on line 1 come before this line"},
      {"a blank line", "    1.0000    2.0000\n\n    3.0000\n", 3,
       2, "only 2 of the 3 acceleration values announced on line 1 come before this line"},
      {"a short line", "    1.0000\n    3.0000\n", 3,
       1, "only 1 of the 3 acceleration values announced on line 1 are read: this line ends "
          "after 1 of the 2 values due on it"},
      {"a field out of line", "    1.0000   2.0 000\n", 2,
       1, "'   2.0 000' in columns 11-20 is not a number of Format=(2F10.5)"},
      {"a first field gone wrong", "  1.0.0   2.0000\n", 2,
       1, "'  1.0.0   ' in columns 1-10 is not a number of Format=(2F10.5)"},
      {"a value too many", "    1.0000    2.0000\n    3.0000    4.0000\n", 3,
       2, "more than the 3 acceleration values announced on line 1"},
      {"text after the fields", "    1.0000    2.0000    9.0000\n", 2,
       1, "text after the 2 fields of Format=(2F10.5): '9.0000'"},
  };
  for (const BlockFault& f : faults) {
    SCOPED_TRACE(f.name);
    // Two fields a line for each fault, so three values need a full line and half of a second one.
    const BlockOutcome o = read(f.text, "(2F10.5)", f.count);
    ASSERT_FALSE(o.status.ok());
    EXPECT_EQ(o.status.problem().file, "a.v2");
    EXPECT_EQ(o.status.problem().line, f.line);
    EXPECT_EQ(o.status.problem().message, f.message);
    // Besides the message, the problem has to tell the user what to do about it.
    EXPECT_FALSE(o.status.problem().hint.empty());
  }
}

}  // namespace
