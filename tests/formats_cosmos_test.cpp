// The COSMOS V1/V2 reader (formats/cosmos.h): the agency's format test file read with the step,
// count, unit and peak its headers state; small files made here for each trap of the format
// (fields that touch, no leading zero, D exponents, several channels, velocity and displacement
// skipped) and for each refusal, at its line with what to do.
#include "formats/cosmos.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "formats/text.h"

namespace {

using formats::Channel;

// Expected values go through this conversion so that EXPECT_EQ can ask for the very same float.
// from_chars rounds the decimal text to the nearest float in one step, without a double in
// between. It takes no D exponent, and text it cannot read leaves value at 0, so expectations are
// written as plain decimals.
float nearest_float(const char* text) {
  float value = 0;
  std::from_chars(text, text + std::strlen(text), value);
  return value;
}

// SPECTRA_FIXTURES is a macro the build has to define as a string; the name is appended below its
// agency folder. A file that cannot be read is reported with ADD_FAILURE, because the ASSERT
// macros cannot be used in a function that returns a value. The test then goes on with an empty
// text.
std::string fixture(const char* name) {
  base::Result<std::string> bytes =
      formats::read_whole_file(std::string(SPECTRA_FIXTURES) + "/agency/" + name);
  if (!bytes) {
    ADD_FAILURE() << bytes.problem().text();
    return "";
  }
  return std::move(bytes).value();
}

TEST(Cosmos, ReadsTheAgencyFileAsItsHeadersState) {
  const auto channels = formats::parse_cosmos("Cosmos12TimeSeriesTest.v1",
                                              fixture("Cosmos12TimeSeriesTest.v1"));
  // Stops the test here on a refusal, showing the reader's own message, since the lines below
  // dereference the result.
  ASSERT_TRUE(channels.ok()) << channels.problem().text();
  ASSERT_EQ(channels->size(), 1u);
  const Channel& c = channels->front();
  EXPECT_EQ(c.name, "340");  // "Sta Cha:  1: 340 deg"
  EXPECT_EQ(c.unit, "cm/s2");  // units=cm/sec2(04)
  // The header gives milliseconds and the channel holds seconds: 10.0 ms has to come out as the
  // float nearest to 0.01, not merely close to it.
  EXPECT_EQ(c.dt, nearest_float("0.01"));  // real header value 62: 10.0 ms
  EXPECT_EQ(c.dt_line, 36);
  ASSERT_EQ(c.samples.size(), 7000u);  // "7000  acceleration pts"
  ASSERT_EQ(c.lines.size(), 7000u);
  EXPECT_EQ(c.samples.front(), nearest_float("-0.00001"));
  EXPECT_EQ(c.lines.front(), 47);
  EXPECT_EQ(c.samples.back(), nearest_float("-0.00003"));
  EXPECT_EQ(c.lines.back(), 921);
  // "Max =  -161.962 cm/sec2  at  27.850 sec" (text line 11), written -161.96180 among fields
  // that touch ("-154.52480-161.96180-135.65910").
  std::size_t at = 0;
  // Finds the largest absolute value, as the peak is negative. The strict comparison keeps the
  // first of equal peaks.
  for (std::size_t k = 0; k < c.samples.size(); ++k) {
    if (std::fabs(c.samples[k]) > std::fabs(c.samples[at])) at = k;
  }
  EXPECT_EQ(c.samples[at], nearest_float("-161.96180"));
  // The header rounds the peak to three decimals, so half a unit of the third is allowed:
  // -161.9618 differs from -161.962 by 0.0002.
  EXPECT_NEAR(c.samples[at], -161.962, 0.0005);
  // Ties the position to the header as well: 27.85 s at 0.01 s a step is index 2785, counted from
  // 0 at time 0. One sample dropped or added before the peak would shift it by 0.01 s, far more
  // than the tolerance.
  EXPECT_NEAR(static_cast<double>(at) * 0.01, 27.85, 1e-9);
  // With eight values a line, index 2785 is the second field of its line, so both neighbours stand
  // on the same line. They come out right only if the touching fields are cut by width and not at
  // blanks.
  EXPECT_EQ(c.samples[at - 1], nearest_float("-154.52480"));
  EXPECT_EQ(c.samples[at + 1], nearest_float("-135.65910"));
}

// The fields of `values`, each right-aligned in `width` characters, `per_line` a line.
std::string fixed(const std::vector<std::string>& values, std::size_t width,
                  std::size_t per_line) {
  std::string out;
  for (std::size_t k = 0; k < values.size(); ++k) {
    // The test on the width keeps the unsigned subtraction from wrapping round. A value wider than
    // its field gets no padding and pushes the rest of the line to the right; an empty one becomes
    // a field of blanks, which the blank interval case relies on.
    out += std::string(width > values[k].size() ? width - values[k].size() : 0, ' ') + values[k];
    // One condition covers both a full line and the last value, so 100 values at 10 a line end in
    // a single line end and not in an extra blank line.
    if ((k + 1) % per_line == 0 || k + 1 == values.size()) out += '\n';
  }
  return out;
}

// One channel's section of a COSMOS file, made here: 13 text lines, 100 integers (10I8), 100
// reals (5F15.6) with the interval at value 62, one comment, then `data` as given.
struct Section {
  // The words before the parenthesis decide what the reader takes the section for, as the refusals
  // of raw counts and spectra show. The 13 must agree with the number of lines text() writes.
  std::string title = "Corrected acceleration    (Format v01.20 with 13 text lines) Src: test";
  // The channel's name comes from this line: "90 deg" gives "90", and "Up" in the test with
  // several channels gives "Up".
  std::string station = "Sta Cha:  1:  90 deg (Rcrdr Chan  1) Location: free field";
  // In milliseconds, as text, so that a test can also put in the unknown value, a zero or nothing.
  std::string interval = "10.000000";
  // text() writes the 100 reals five a line whatever this line says, so a test can make the
  // announcement disagree with the numbers below it.
  std::string real_count = "100 Real-header values follow on  20 lines, Format= (5F15.6)";
  // Two lines of the file in one string: the count line and the comment it announces. The fixed
  // line numbers below depend on there being two.
  std::string comments = "  1 Comment line(s) follow, each starting with a \"|\":\n | made here\n";
  // Must bring its own line ends, since text() appends it as it is. Left empty, the section ends
  // after its comments.
  std::string data;

  std::string text() const {
    std::string out = title + "\n";
    for (int k = 2; k <= 13; ++k) {
      if (k == 9) {
        out += station + "\n";
      } else if (k == 13) {
        out += "Values used when parameter or data value is unknown/unspecified:   -999, -999.0\n";
      } else {
        out += "text line " + std::to_string(k) + "\n";
      }
    }
    out += " 100 Integer-header values follow on  10 lines, Format= (10I8)\n";
    out += fixed(std::vector<std::string>(100, "-999"), 8, 10);
    out += " " + real_count + "\n";
    // Every real is unknown except value 62, which is index 61 counted from 0. A reader that took
    // the interval from a neighbouring value would find -999 there and fail.
    std::vector<std::string> reals(100, "-999.000000");
    reals[61] = interval;
    out += fixed(reals, 15, 5);
    out += comments + data;
    return out;
  }
};

// A data block: its header, then its lines as given.
std::string block(const std::string& count, const std::string& kind, const std::string& units,
                  const std::string& format, const std::string& lines) {
  // The count is written as given and not derived from the lines, so a test can announce 7 values
  // and supply 6. The word is "pts" here; the trap with "points" writes its own header.
  return "  " + count + "  " + kind + " pts, approx    0 secs, units=" + units +
         ",Format=" + format + "\n" + lines;
}

// A block of three lines: the header, one line of six values and the end line. Six values are
// fewer than the eight the format allows on a line, which is right for a last line, and the second
// and third fields touch.
const std::string kAcceleration =
    block("6", "acceleration", "cm/sec2(04)", "(8F10.5)",
          "   -.00001    .00013-161.96180   2.50000   -.50000  12.00000\n") +
    "End-of-data for Chan 1 acceleration\n";

// Where the data of a made section start: 13 text lines, 1 + 10 integer lines, 1 + 20 real
// lines, 2 comment lines.
constexpr long kDataHeaderLine = 48;
// The terms are the 13 text lines and the integer count line (14), the 10 integer lines and the
// real count line (11), then the 13th real line, making 38. At five values a line the first 12
// lines hold 60 values, so value 62 is the second on the 13th.
constexpr long kIntervalLine = 14 + 11 + 13;  // the real line holding value 62

// The name given here is the one the refusals expect back in the problem's file.
base::Result<std::vector<Channel>> parse(const std::string& text) {
  return formats::parse_cosmos("made.v2", text);
}

TEST(Cosmos, ReadsAMadeSectionExactly) {
  Section s;
  s.data = kAcceleration;
  const auto channels = parse(s.text());
  ASSERT_TRUE(channels.ok()) << channels.problem().text();
  ASSERT_EQ(channels->size(), 1u);
  const Channel& c = channels->front();
  EXPECT_EQ(c.name, "90");
  EXPECT_EQ(c.unit, "cm/s2");
  EXPECT_EQ(c.dt, nearest_float("0.01"));
  EXPECT_EQ(c.dt_line, kIntervalLine);
  EXPECT_EQ(c.samples, (std::vector<float>{nearest_float("-0.00001"), nearest_float("0.00013"),
                                           nearest_float("-161.9618"), 2.5f, -0.5f, 12.0f}));
  EXPECT_EQ(c.lines, std::vector<long>(6, kDataHeaderLine + 1));
}

struct Trap {
  const char* name;
  std::string data;
  // Plain decimals for nearest_float, whatever notation the data use. It needs as many entries as
  // lines below, because the test compares only this length with the samples before it indexes
  // both.
  std::vector<const char*> values;
  std::vector<long> lines;  // relative to the data header
};

TEST(Cosmos, ReadsEveryValueByItsFieldWidth) {
  // With no point in the field, F10.5 takes the last five digits as decimals: -12345 is -0.12345
  // and 250000 is 2.5. A written point overrides that. The scale factor 1P does not change a value
  // that has an exponent, so -1.2345E+01 stays -12.345, and 2X passes over the two characters
  // "xx". In the D exponent and no leading zero cases the last field is shorter than its width,
  // the line ending before it is full.
  const Trap traps[] = {
      {"fields that touch, E exponents",
       block("4", "acceleration", "cm/sec2(04)", "(3E10.3)",
             "-1.234E+00-5.000E-01 2.500E+00\n 7.125E+01\n"),
       {"-1.234", "-0.5", "2.5", "71.25"},
       {1, 1, 1, 2}},
      {"D exponents",
       block("3", "acceleration", "cm/sec2(04)", "(3D12.4)", " -1.2345D+01  6.0000D-03  1.0000d0\n"),
       {"-12.345", "0.006", "1"},
       {1, 1, 1}},
      {"no leading zero",
       block("3", "acceleration", "cm/sec2(04)", "(8F10.5)", "   -.00001    .00013     -.5\n"),
       {"-0.00001", "0.00013", "-0.5"},
       {1, 1, 1}},
      {"one value a line",
       block("3", "acceleration", "cm/sec2(04)", "(1E15.6)",
             "  -1.234567E-02\n   2.000000E+00\n  -3.500000E-01\n"),
       {"-0.01234567", "2", "-0.35"},
       {1, 2, 3}},
      {"a scale factor and a skip",
       block("2", "acceleration", "cm/sec2(04)", "(2X,1P2E12.4)", "xx -1.2345E+01  5.0000E-01\n"),
       {"-12.345", "0.5"},
       {1, 1}},
      {"points for pts",
       "  2  acceleration points, approx    0 secs, units=cm/sec2(04), Format=(8F10.5)\n"
       "   1.00000   2.00000\n",
       {"1", "2"},
       {1, 1}},
      {"implied decimals",
       block("2", "acceleration", "cm/sec2(04)", "(8F10.5)", "    -12345    250000\n"),
       {"-0.12345", "2.5"},
       {1, 1}},
  };
  for (const Trap& t : traps) {
    SCOPED_TRACE(t.name);
    Section s;
    // Another wording of the end line than the one in kAcceleration; the reader has to accept
    // both.
    s.data = t.data + "/&  ----------  End of data for channel  1  ----------\n";
    const auto channels = parse(s.text());
    ASSERT_TRUE(channels.ok()) << channels.problem().text();
    ASSERT_EQ(channels->size(), 1u);
    const Channel& c = channels->front();
    // Stops before the loop if the number of samples is wrong, as the loop indexes samples by the
    // expected count.
    ASSERT_EQ(c.samples.size(), t.values.size());
    for (std::size_t k = 0; k < t.values.size(); ++k) {
      EXPECT_EQ(c.samples[k], nearest_float(t.values[k])) << k;
      EXPECT_EQ(c.lines[k], kDataHeaderLine + t.lines[k]) << k;
    }
  }
}

TEST(Cosmos, ReadsSeveralChannelsInFileOrderSkippingVelocityAndDisplacement) {
  // Channel 1 (V2 as some processors write it): acceleration, velocity and displacement
  // blocks in one section. Then a full velocity section (V2 as others write it), skipped. Then
  // channel 2 in g, at its own step, with an end line before its velocity block.
  Section first;
  // The three blocks follow one another with no end line between them. The skipped ones hold 9s
  // and 8s, so a value taken from the wrong block would show in the samples 1 to 6.
  first.data = block("6", "acceleration", "cm/sec2(04)", "(8F10.5)",
                     "   1.00000   2.00000   3.00000   4.00000   5.00000   6.00000\n") +
               block("6", "velocity", "cm/sec(05)", "(8F10.5)",
                     "   9.00000   9.00000   9.00000   9.00000   9.00000   9.00000\n") +
               block("6", "displacement", "cm(06)", "(8F10.5)",
                     "   8.00000   8.00000   8.00000   8.00000   8.00000   8.00000\n") +
               "End-of-data for Chan 1\n";
  // A section like this is refused when it is the whole file, but here other sections give
  // accelerations, so it is passed over and adds no channel.
  Section velocity;
  velocity.title = "Corrected velocity        (Format v01.20 with 13 text lines)";
  velocity.data = block("3", "velocity", "cm/sec(05)", "(8F10.5)", "   7.00000   7.00000   7.00000\n") +
                  "End-of-data for Chan 1 velocity\n";
  Section second;
  second.station = "Sta Cha:  2: Up  (Rcrdr Chan  2) Location: free field";
  second.interval = "5.000000";
  // The velocity block comes after an end line yet still belongs to this channel, and the blank
  // line at the end must not be taken for the start of a further section.
  second.data = block("2", "acceleration", "g(02)", "(8F10.5)", "    .00100   -.00200\n") +
                "End-of-data for Chan 2 acceleration\n" +
                block("2", "velocity", "cm/sec(05)", "(8F10.5)", "   1.00000   1.00000\n") +
                "End-of-data for Chan 2 velocity\n\n";
  const std::string text = first.text() + velocity.text() + "\n" + second.text();
  const auto channels = parse(text);
  ASSERT_TRUE(channels.ok()) << channels.problem().text();
  ASSERT_EQ(channels->size(), 2u);
  const Channel& a = (*channels)[0];
  const Channel& b = (*channels)[1];
  EXPECT_EQ(a.name, "90");
  EXPECT_EQ(a.samples, (std::vector<float>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(a.unit, "cm/s2");
  EXPECT_EQ(a.dt, nearest_float("0.01"));
  EXPECT_EQ(b.name, "Up");
  EXPECT_EQ(b.unit, "g");
  EXPECT_EQ(b.dt, nearest_float("0.005"));
  // The samples stay in the unit of the file: .00100 in g is 0.001 with unit "g", not converted to
  // cm/s2.
  EXPECT_EQ(b.samples, (std::vector<float>{nearest_float("0.001"), nearest_float("-0.002")}));
  // The second channel's lines are its own: after sections of 54 and 50 lines, then a blank
  // line.
  const long second_start = (kDataHeaderLine + 6) + (kDataHeaderLine + 2) + 1;
  EXPECT_EQ(b.lines.front(), second_start + kDataHeaderLine + 1);
  EXPECT_EQ(b.dt_line, second_start + kIntervalLine);
}

TEST(Cosmos, ReadsUnitsByCodeOrByName) {
  struct Case {
    const char* units;
    const char* unit;
  };
  // A name with its code, a code alone and a name alone are all accepted, with or without a blank
  // before the code, and "G" counts as "g". Different spellings lead to one form: "cm/s/s" and
  // "gal" both give "cm/s2".
  const Case cases[] = {
      {"cm/sec2(04)", "cm/s2"}, {"cm/sec2 (04)", "cm/s2"}, {"g(02)", "g"},   {"(02)", "g"},
      {"cm/s/s", "cm/s2"},      {"gal", "cm/s2"},          {"G", "g"},      {"m/sec2", "m/s2"},
      {"mm/s**2", "mm/s2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.units);
    Section s;
    s.data = block("1", "acceleration", c.units, "(8F10.5)", "   1.00000\n");
    const auto channels = parse(s.text());
    ASSERT_TRUE(channels.ok()) << channels.problem().text();
    EXPECT_EQ(channels->front().unit, c.unit);
  }
}

struct Refusal {
  const char* name;
  std::string text;
  // Counted from 1 through the whole text; 0 stands for the file as a whole, as for the empty one.
  long line;
  const char* message;  // the start of the message
};

// The headers are sound, so a refusal comes from the data, or from the one field a test changes
// afterwards.
Section with_data(std::string data) {
  Section s;
  s.data = std::move(data);
  return s;
}

// The counterpart of with_data: the data are sound and the title alone is at fault.
Section with_title(std::string title) {
  Section s;
  s.title = std::move(title);
  s.data = kAcceleration;
  return s;
}

TEST(Cosmos, RefusesWhatIsNotAnAccelerationRecordAtItsLine) {
  Section unknown_interval = with_data(kAcceleration);
  // The unknown value gets a message of its own, apart from zero, which is a number but no usable
  // interval. Both are reported at the line of value 62.
  unknown_interval.interval = "-999.000000";
  Section zero_interval = with_data(kAcceleration);
  zero_interval.interval = "0.000000";
  Section blank_interval = with_data(kAcceleration);
  blank_interval.interval = "";
  Section wrong_comments = with_data(kAcceleration);
  wrong_comments.comments = "  2 Comment line(s) follow, each starting with a \"|\":\n | one\n";
  Section wrong_real_lines = with_data(kAcceleration);
  wrong_real_lines.real_count = "100 Real-header values follow on  17 lines, Format= (5F15.6)";
  Section bad_real_format = with_data(kAcceleration);
  bad_real_format.real_count = "100 Real-header values follow on  20 lines, Format= (5(F15.6))";
  Section velocity_only = with_title("Corrected velocity   (Format v01.20 with 13 text lines)");
  // Replaces the acceleration that with_title put in, so that neither the title nor the data offer
  // one.
  velocity_only.data = block("1", "velocity", "cm/sec(05)", "(8F10.5)", "   1.00000\n");
  // The source of the file cut short below: 11 characters before the end line are the line end and
  // the last field of ten, so five of the six values remain.
  const std::string whole = with_data(kAcceleration).text();

  const Refusal refusals[] = {
      {"raw counts (V0)",
       with_title("Raw acceleration counts   (Format v01.20 with 13 text lines)").text(), 1,
       "'Raw acceleration counts': raw counts (a COSMOS V0 file), not an acceleration"},
      {"a block in counts",
       with_data(block("1", "raw accel.", "counts(50)", "(10I8)", "     123\n")).text(),
       kDataHeaderLine, "raw counts (units 'counts(50)'), not an acceleration"},
      {"an acceleration in counts",
       with_data(block("1", "acceleration", "cm/sec2(50)", "(8F10.5)", "   1.00000\n")).text(),
       kDataHeaderLine, "raw counts (units 'cm/sec2(50)'), not an acceleration"},
      {"spectra (V3)",
       with_title("Response spectra   (Format v01.20 with 13 text lines)").text(), 1,
       "'Response spectra': spectra (a COSMOS V3 file), not a record"},
      {"velocity only", velocity_only.text(), 1, "velocity or displacement only, no acceleration"},
      {"an unknown unit code",
       with_data(block("1", "acceleration", "in/sec2(07)", "(8F10.5)", "   1.00000\n")).text(),
       kDataHeaderLine, "unknown unit code 7 in 'in/sec2(07)'"},
      {"an unknown unit name",
       with_data(block("1", "acceleration", "ft/sec2", "(8F10.5)", "   1.00000\n")).text(),
       kDataHeaderLine, "unknown unit 'ft/sec2'"},
      {"a unit against its code",
       with_data(block("1", "acceleration", "g(04)", "(8F10.5)", "   1.00000\n")).text(),
       kDataHeaderLine, "the unit name 'g' does not match its code 4 (cm/s2)"},
      {"no unit", with_data(block("1", "acceleration", "", "(8F10.5)", "   1.00000\n")).text(),
       kDataHeaderLine, "the data header names no unit"},
      {"fewer samples than announced",
       with_data(block("7", "acceleration", "cm/sec2(04)", "(8F10.5)",
                       "   1.00000   2.00000   3.00000   4.00000   5.00000   6.00000\n") +
                 "End-of-data for Chan 1 acceleration\n")
           .text(),
       kDataHeaderLine + 1,
       "only 6 of the 7 acceleration values announced on line 48 are read: this line ends after "
       "6 of the 7 values due on it"},
      {"fewer samples, the next line not values",
       with_data(block("9", "acceleration", "cm/sec2(04)", "(8F10.5)",
                       "   1.00000   2.00000   3.00000   4.00000   5.00000   6.00000   7.00000"
                       "   8.00000\n") +
                 "End-of-data for Chan 1 acceleration\n")
           .text(),
       kDataHeaderLine + 2,
       "only 8 of the 9 acceleration values announced on line 48 come before this line"},
      {"the file cut short", whole.substr(0, whole.find("End-of-data") - 11), kDataHeaderLine + 1,
       "only 5 of the 6 acceleration values"},
      {"more samples than announced",
       with_data(block("2", "acceleration", "cm/sec2(04)", "(8F10.5)",
                       "   1.00000   2.00000\n   3.00000\n")).text(),
       kDataHeaderLine + 2, "more than the 2 values announced on line 48"},
      {"a value on the last line too many",
       with_data(block("2", "acceleration", "cm/sec2(04)", "(8F10.5)",
                       "   1.00000   2.00000   3.00000\n")).text(),
       kDataHeaderLine + 1, "more than the 2 acceleration values announced on line 48"},
      {"values out of line",
       with_data(block("2", "acceleration", "cm/sec2(04)", "(8F10.5)",
                       "   1.00000  2.000 00\n")).text(),
       kDataHeaderLine + 1, "'  2.000 00' in columns 11-20 is not a number of Format=(8F10.5)"},
      {"a sample beyond the float range",
       with_data(block("1", "acceleration", "cm/sec2(04)", "(1E15.6)", "   1.000000E+39\n"))
           .text(),
       kDataHeaderLine + 1, "'1.000000E+39' lies beyond the range of floats"},
      {"a data format that does not read",
       with_data(block("1", "acceleration", "cm/sec2(04)", "(8A10)", "   1.00000\n")).text(),
       kDataHeaderLine, "Format='(8A10)' does not read"},
      {"the interval unknown", unknown_interval.text(), kIntervalLine,
       "the sampling interval (real header value 62) is unknown in the file"},
      {"the interval zero", zero_interval.text(), kIntervalLine,
       "the sampling interval (real header value 62) is not a positive number of milliseconds"},
      {"the interval blank", blank_interval.text(), 25,
       "the real header gives no sampling interval"},
      {"a wrong comment count", wrong_comments.text(), kDataHeaderLine,
       "comment line 2 of the 2 announced on line 46 does not start with '|'"},
      {"a real count line against its format", wrong_real_lines.text(), 25,
       "Format=(5F15.6) puts 100 values on 20 lines, not 17"},
      {"a real format that does not read", bad_real_format.text(), 25,
       "Format='(5(F15.6))' does not read: groups in parentheses are not read"},
      {"not COSMOS", "NPTS=  5346, DT=   .0100 SEC\n1 2 3\n", 1,
       "expected a COSMOS text header"},
      {"an empty file", "\n\n", 0, "the file holds no text header"},
      {"cut in the text header", Section{}.title + "\n", 1,
       "the file ends within the 13 text lines announced on line 1"},
      {"no data header", with_data("End-of-data\n").text(), kDataHeaderLine,
       "expected a data header"},
      {"text after the end of data",
       with_data(kAcceleration + "some text\n").text(), kDataHeaderLine + 3,
       "expected a data header"},
      {"a second acceleration block",
       with_data(kAcceleration + block("1", "acceleration", "cm/sec2(04)", "(8F10.5)", "   1.0\n"))
           .text(),
       kDataHeaderLine + 3, "a second acceleration block in one channel"},
      {"a kind nobody reads", with_title("Corrected pressure (Format v01.20 with 13 text lines)").text(),
       1, "'Corrected pressure' names no data this reader reads"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    const auto channels = parse(r.text);
    // Has to be fatal: a text that is accepted holds no problem for the next line to fetch.
    ASSERT_FALSE(channels.ok());
    const base::Problem& p = channels.problem();
    EXPECT_EQ(p.file, "made.v2");
    EXPECT_EQ(p.line, r.line);
    // Compares the start of the message, so the table can leave out the rest; on a mismatch the
    // whole message is shown.
    EXPECT_TRUE(p.message.starts_with(r.message)) << p.message;
    // The advice on what to do is kept apart from the message, and no refusal may come without it.
    EXPECT_FALSE(p.hint.empty());
  }
}

TEST(Cosmos, ReadsTheSameWhateverTheLineEnds) {
  Section s;
  s.data = kAcceleration;
  const std::string lf = s.text();
  std::string crlf;
  // Each line feed becomes a carriage return and a line feed, leaving the number of lines as it
  // was. The carriage return must not be read as part of the last field, nor change the line
  // numbers compared below.
  for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  const auto a = parse(lf);
  const auto b = parse(crlf);
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(a->front().samples, b->front().samples);
  EXPECT_EQ(a->front().lines, b->front().lines);
  EXPECT_EQ(a->front().dt_line, b->front().dt_line);
}

}  // namespace
