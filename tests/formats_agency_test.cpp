// The readers of the ESM ASCII and GeoNet V1A/V2A files, and what they share: the float nearest a
// written decimal and the vocabulary of units. The real files as the agencies serve them
// (tests/fixtures/agency/, unchanged) read with the step, count, unit and peak their headers
// state; small files written here show each refusal as the exact "FILE:LINE: message: hint".
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "formats/detect.h"
#include "formats/esm.h"
#include "formats/format_table.h"
#include "formats/geonet.h"
#include "formats/input.h"
#include "formats/ratio.h"
#include "formats/text.h"
#include "formats/units.h"
#include "tests/support/float_text.h"
#include "tests/support/process.h"

namespace {

using formats::Channel;
using base::Result;
using testing_support::exact;

// SPECTRA_FIXTURES must be a string literal supplied by the build. The trailing slash lets a bare
// file name be appended as it is.
const std::string kAgency = std::string(SPECTRA_FIXTURES) + "/agency/";

// Floats are compared by bit pattern because == takes -0.0 and 0.0 as equal, and several cases
// below turn on the sign of a zero. It also allows no tolerance, so a value one step away from the
// nearest float fails.
std::uint32_t bits(float value) { return std::bit_cast<std::uint32_t>(value); }

// Turning a whole series into bit patterns lets one EXPECT_EQ check its length, its order and each
// value together.
std::vector<std::uint32_t> bits(const std::vector<float>& values) {
  std::vector<std::uint32_t> out;
  for (float v : values) out.push_back(bits(v));
  return out;
}

// A file that can't be read is recorded as a non-fatal failure, since gtest's ASSERT macros need a
// function returning void. The caller then goes on with an empty text, so its parse may report a
// second problem; the first one is the cause.
std::string fixture(const std::string& name) {
  base::Result<std::string> bytes = formats::read_whole_file(kAgency + name);
  if (!bytes) {
    ADD_FAILURE() << bytes.problem().text();
    return "";
  }
  return std::move(bytes).value();
}

// The sample of largest magnitude, the first of them.
float peak(const std::vector<float>& samples) {
  // Starting from zero makes the peak of an empty or all-zero series +0.
  float largest = 0;
  for (float v : samples) {
    // The comparison is strict, so of two equal magnitudes the earlier stays: {2, -2} gives 2. The
    // value is kept with its sign, because the headers state signed peaks such as -0.227973.
    if (std::fabs(v) > std::fabs(largest)) largest = v;
  }
  return largest;
}

// The problem a reader gives, as the batch shows it; "read" when it reads the text.
template <typename Parse>
std::string refusal(Parse parse, const std::string& file, const std::string& text) {
  // The third argument has to be written out: the reader arrives here as a function pointer, and a
  // call through a pointer can't use the default that the two-argument calls elsewhere rely on.
  const Result<std::vector<Channel>> read = parse(file, text, false);
  return read ? "read" : read.problem().text();
}

// Expects text whose lines end in a bare '\n'. Each one is swapped for `end`, so the number of
// lines, and with it each expected line number, stays the same for all three line ends.
std::string with_line_ends(const std::string& text, std::string_view end) {
  std::string out;
  for (char c : text) {
    if (c == '\n')
      out += end;
    else
      out += c;
  }
  return out;
}

// ---- The float nearest a written decimal, and the units ----

TEST(NearestFloat, RoundsTheDecimalOnceWhateverTheExponentsSpelling) {
  // Each text is paired with the exact expansion of the float it must give, so the expected value
  // doesn't come from the function under test.
  struct Case {
    const char* text;
    const char* value;  // the float, by its exact decimal expansion
  };
  // Beside ordinary decimals these hold the Fortran spellings, a D for the exponent or a bare sign
  // as in "1.5-3", both meaning 0.0015. A magnitude too small for a float is accepted and becomes
  // a zero that keeps its sign, so "-1e-60" reads as -0.
  const std::vector<Case> cases = {
      {"0.005", "0.004999999888241291046142578125"},
      {"-.00053", "-0.0005300000281631946563720703125"},
      {"+2394.8", "2394.800048828125"},
      {"1.5D-3", "0.001500000013038516044616699218750"},
      {"1.5-3", "0.001500000013038516044616699218750"},
      {"-2.E+1", "-20"},
      {"-0.0", "-0"},
      {"1e-60", "0"},
      {"-1e-60", "-0"},
      {"3.4028235E38", "340282346638528859811704183484516925440"},
      // Just above the midpoint of 1 and the next float: the nearest double is the midpoint
      // itself, which a second rounding takes down to 1.
      {"1.000000059604644775390625867", "1.00000011920928955078125"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // None of the cases is 7, so a call that returned true without storing its result would show
    // up in the comparison.
    float value = 7;
    ASSERT_TRUE(formats::read_nearest_float(c.text, value));
    EXPECT_EQ(bits(value), bits(exact(c.value)));
  }
  float smallest = 0;
  // 1.4E-45 lies closest to 2^-149, the smallest positive float, so subnormal results have to
  // survive and not be flushed to zero.
  ASSERT_TRUE(formats::read_nearest_float("1.4E-45", smallest));
  EXPECT_EQ(smallest, std::numeric_limits<float>::denorm_min());
  // The whole text has to be one decimal number. "inf", "nan" and "0x10", which strtof would
  // accept, are refused here, as is a finite value too large for a float. Too large is thus an
  // error, while too small rounds to zero.
  for (const char* text : {"", ".", "1e", "inf", "nan", "1 2", "0,5", "3.5e38", "-1e39", "0x10"}) {
    SCOPED_TRACE(text);
    float value = 7;
    EXPECT_FALSE(formats::read_nearest_float(text, value));
    // A refusal leaves the caller's variable as it was.
    EXPECT_EQ(value, 7);
  }
  // The wording is chosen from the refused text alone: a well-formed number out of range gets one
  // message, and anything that isn't a number gets the other.
  EXPECT_EQ(formats::not_a_float("3.5e38"),
            "'3.5e38' is beyond the range of single precision: correct the value");
  EXPECT_EQ(formats::not_a_float("x1"), "'x1' is not a number: correct the value");
}

TEST(Units, EverySpellingOfAnAccelerationAndNothingElse) {
  // Case and surrounding blanks don't matter, and the ways of writing "per second squared" (s2,
  // s^2, s**2, /s/s, with s or sec) lead to one canonical name; gal is cm/s2. An empty result
  // means the text is not an accepted unit. The match covers the whole text, so "cm/s2x" and "mg"
  // fail although they contain a known unit.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"g", "g"},           {" G ", "g"},           {"gal", "cm/s2"},     {"cm/s^2", "cm/s2"},
      {"CM/SEC2", "cm/s2"}, {"cm/s/s", "cm/s2"},    {"cm/sec/sec", "cm/s2"}, {"mm/s/s", "mm/s2"},
      {"mm/s**2", "mm/s2"}, {"m/s2", "m/s2"},       {"m/sec^2", "m/s2"},  {"cm/s", ""},
      {"counts", ""},       {"in/s/s", ""},         {"km/s2", ""},        {"", ""},
      {"cm/s2x", ""},       {"mg", ""},
  };
  for (const auto& [written, unit] : cases) {
    EXPECT_EQ(formats::acceleration_unit(written), unit) << written;
  }
}

TEST(NearestFloatOfRatio, AgreesWithTheDecimalExpansionEverywhere) {
  using formats::Wide;
  // With (2^24 + 1) / 2^24 = 1 + 2^-24 the ratio is a tie between 1 and the next float, and goes
  // to the even one, 1. One over 2^25 falls below that midpoint and three over it above. The 2^60
  // cases miss the midpoint by only 2^-60, too little for a double to hold, so going through a
  // double would lose which side they are on.
  std::vector<std::pair<Wide, Wide>> cases = {
      {1, 3}, {-2, 3}, {1, 10}, {7, 1}, {0, 5},
      // Exactly half-way between two floats, and just either side of it.
      {(Wide{1} << 24) + 1, Wide{1} << 24}, {(Wide{1} << 25) + 1, Wide{1} << 25},
      {(Wide{1} << 25) + 3, Wide{1} << 25}, {(Wide{1} << 60) + (Wide{1} << 36) + 1, Wide{1} << 60},
      {(Wide{1} << 60) + (Wide{1} << 36) - 1, Wide{1} << 60},
      // Far below 1.
      {1, Wide{1} << 90}, {3, Wide{1} << 95}, {1, (Wide{1} << 95) + 1},
      // A K-NET sample: (n * count - sum) * 3920 / (n * 6182761).
      {(Wide{10} * 1520 - 15136) * 3920, Wide{10} * 6182761},
  };
  // And a spread of others from a fixed generator.
  std::uint64_t state = 0x9e3779b97f4a7c15u;
  // A xorshift generator, which needs a state other than zero: from zero it would return zero for
  // ever. The fixed start gives the same cases on each run of a build, so a failure can be
  // repeated.
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (int k = 0; k < 2000; ++k) {
    // Shifting by 0 to 63 bits spreads the numbers over all sizes, where unshifted ones would
    // nearly all be close to 64 bits long. The factor gives both signs.
    const Wide p = static_cast<Wide>(next() >> (next() % 64)) * ((next() & 1) ? 1 : -1);
    // The 1 is added after widening, so the denominator is at least 1 and can't wrap round to
    // zero.
    const Wide q = static_cast<Wide>(next() >> (next() % 64)) + 1;
    cases.emplace_back(p, q);
  }
  for (const auto& [p, q] : cases) {
    // std::to_string has no overload for Wide, so the trace shows the low 64 bits: a small operand
    // reads as it is, while a denominator of 2^90 is printed as 0.
    SCOPED_TRACE(std::to_string(static_cast<long long>(p)) + " / " +
                 std::to_string(static_cast<long long>(q)));
    // The expected float is found by another route, through the decimal expansion, and the two
    // must agree to the bit.
    EXPECT_EQ(bits(formats::nearest_float_of_ratio(p, q)), bits(testing_support::nearest_by_decimal(p, q)));
  }
  // A zero numerator has to give +0, whose bits are all clear; -0 would fail here.
  EXPECT_EQ(bits(formats::nearest_float_of_ratio(0, 7)), 0u);
  // Operands near the top of Wide's range, where an intermediate product or shift could overflow.
  // The added 1 is far below a float's 24 significant bits, so the result is exactly 2^125.
  EXPECT_EQ(formats::nearest_float_of_ratio((Wide{1} << 125) + 1, 1), 0x1p125f);
  // The quotient is a hair smaller in size than 2^26, where neighbouring floats are 4 apart.
  // Rounding therefore has to carry into the next power of two, and the sign has to survive it.
  EXPECT_EQ(formats::nearest_float_of_ratio(-((Wide{1} << 125) - 1), (Wide{1} << 99) + 1),
            -0x1p26f);
}

// ---- ESM ASCII ----

TEST(Esm, RealFilesReadWithTheStepCountUnitAndPeakTheirHeadersState) {
  struct Served {
    const char* file;
    const char* stream;
    const char* pga;  // PGA_CM/S^2 as the header writes it
    // Entries left out are null, which ends the loop over them below; only the first file lists
    // its opening values.
    const char* first_values[3];
  };
  const std::vector<Served> files = {
      {"HL.DLFA..HNE.D.20190728.160908.C.ACC.ASC", "HNE", "-0.227973",
       {"0.000000", "-0.000000", "-0.000001"}},
      {"HL.DLFA..HNN.D.20190728.160908.C.ACC.ASC", "HNN", "0.190172", {}},
      {"HL.DLFA..HNZ.D.20190728.160908.C.ACC.ASC", "HNZ", "-0.208807", {}},
  };
  for (const Served& served : files) {
    SCOPED_TRACE(served.file);
    const Result<std::vector<Channel>> read = formats::parse_esm(served.file, fixture(served.file));
    ASSERT_TRUE(read) << read.problem().text();
    ASSERT_EQ(read->size(), 1u);
    const Channel& channel = read->front();
    EXPECT_EQ(channel.name, served.stream);
    EXPECT_EQ(channel.unit, "cm/s2");
    EXPECT_EQ(bits(channel.dt), bits(exact("0.004999999888241291046142578125")));
    // Line numbers count from 1. This is the line that states the sampling step, kept so that a
    // later complaint about the step can point to it.
    EXPECT_EQ(channel.dt_line, 29);
    ASSERT_EQ(channel.samples.size(), 13876u);
    ASSERT_EQ(channel.lines.size(), 13876u);
    EXPECT_EQ(channel.lines.front(), 65);
    EXPECT_EQ(channel.lines.back(), 13940);
    float pga = 0;
    ASSERT_TRUE(formats::read_nearest_float(served.pga, pga));
    // The stated peak goes through the same decimal reader as the samples, so the header and the
    // sample agree to the bit if both were written with the same digits. A lost, shifted or
    // rescaled peak value would break this.
    EXPECT_EQ(bits(peak(channel.samples)), bits(pga));
    for (int k = 0; k < 3 && served.first_values[k] != nullptr; ++k) {
      float value = 0;
      ASSERT_TRUE(formats::read_nearest_float(served.first_values[k], value));
      // The second value is written "-0.000000", and the bit comparison makes sure that its sign
      // is kept.
      EXPECT_EQ(bits(channel.samples[k]), bits(value)) << k;
    }
  }
}

// A small ESM file: the keys the reader needs among others, with `replace` put in place of the
// line starting with its key (or added before the data when no line has it), then `values`.
std::string esm(const std::vector<std::string>& replace, const std::string& values) {
  std::vector<std::string> header = {
      "EVENT_NAME: TEST",          "EVENT_ID: T-1",
      "MAGNITUDE_W: ",             "STATION_CODE: STA",
      "SAMPLING_INTERVAL_S: 0.010000", "NDATA: 4",
      "STREAM: HNN",               "UNITS: cm/s^2",
      "PGA_CM/S^2: -2.500000",     "DATA_TYPE: ACCELERATION",
      "USER1: a/b:c d",            "USER5: ",
  };
  for (const std::string& line : replace) {
    // The key includes its colon, so a replacement must contain one. Without it find gives npos,
    // adding 1 wraps to 0, and the empty key would match every header line and overwrite them all.
    const std::string key = line.substr(0, line.find(':') + 1);
    bool found = false;
    for (std::string& h : header) {
      if (h.starts_with(key)) {
        h = line;
        found = true;
      }
    }
    // An added line comes after USER5 and pushes the values down by one line.
    if (!found) header.push_back(line);
  }
  std::string text;
  for (const std::string& h : header) text += h + "\n";
  return text + values;
}

TEST(Esm, ReadsTheKeysItNeedsAndEveryValueAsTheNearestFloat) {
  // 0.125 and -2.5 are exact in binary. The third value lies just above the midpoint between two
  // floats, so reading it as a double first would give 1. The last has an exponent.
  const std::string text = esm({}, "0.125000\n-2.500000\n1.000000059604644775390625867\n3e-2\n");
  for (std::string_view end : {"\n", "\r\n", "\r"}) {
    SCOPED_TRACE(end == "\n" ? "LF" : end == "\r" ? "CR" : "CR LF");
    const Result<std::vector<Channel>> read =
        formats::parse_esm("a/x.ASC", with_line_ends(text, end));
    ASSERT_TRUE(read) << read.problem().text();
    ASSERT_EQ(read->size(), 1u);
    const Channel& channel = read->front();
    EXPECT_EQ(channel.name, "HNN");
    EXPECT_EQ(channel.unit, "cm/s2");
    EXPECT_EQ(bits(channel.dt), bits(exact("0.00999999977648258209228515625")));
    EXPECT_EQ(channel.dt_line, 5);
    EXPECT_EQ(bits(channel.samples),
              bits(std::vector<float>{0.125f, -2.5f, exact("1.00000011920928955078125"),
                                      exact("0.02999999932944774627685546875")}));
    // Values follow the twelve header lines. For "\r\n" the pair must count as one line end, or
    // these numbers would double.
    EXPECT_EQ(channel.lines, (std::vector<long>{13, 14, 15, 16}));
  }
  // Units in other spellings; an empty STREAM names the channel by its file; several values on
  // a line and blank lines are taken; the first of a repeated key counts.
  std::string repeated = esm({"UNITS: m/s^2", "STREAM: ", "NDATA: 3"}, "1 2\n\n3\n\n");
  repeated.insert(repeated.find("USER5"), "NDATA: 9\n");
  const Result<std::vector<Channel>> other = formats::parse_esm("a/x.ASC", repeated);
  ASSERT_TRUE(other) << other.problem().text();
  EXPECT_EQ(other->front().unit, "m/s2");
  // The fallback name is the file's name without its directory.
  EXPECT_EQ(other->front().name, "x.ASC");
  EXPECT_EQ(other->front().lines, (std::vector<long>{14, 14, 16}));
  // No data at all for NDATA 0: a channel without samples, which the checks refuse.
  const Result<std::vector<Channel>> none = formats::parse_esm("x.ASC", esm({"NDATA: 0"}, ""));
  ASSERT_TRUE(none) << none.problem().text();
  EXPECT_TRUE(none->front().samples.empty());
}

TEST(Esm, RefusesWhatIsNotAnAccelerationRecordAtItsLine) {
  const std::string values = "1\n2\n3\n4\n";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {esm({"DATA_TYPE: VELOCITY"}, values),
       "x.ASC:10: DATA_TYPE 'VELOCITY': not an acceleration: give the record's acceleration "
       "file (its name ends in ACC.ASC)"},
      {esm({"DATA_TYPE: ACCELERATION RESPONSE SPECTRUM"}, values),
       "x.ASC:10: DATA_TYPE 'ACCELERATION RESPONSE SPECTRUM': not an acceleration: give the "
       "record's acceleration file (its name ends in ACC.ASC)"},
      {esm({"UNITS: counts"}, values),
       "x.ASC:8: UNITS 'counts' is not a unit of acceleration: an ESM acceleration file states "
       "UNITS: cm/s^2 (or m/s^2, g)"},
      {esm({"UNITS: cm/s"}, values),
       "x.ASC:8: UNITS 'cm/s' is not a unit of acceleration: an ESM acceleration file states "
       "UNITS: cm/s^2 (or m/s^2, g)"},
      {esm({}, "1\n2\n3\n"),
       "x.ASC:15: NDATA 4 in the header but only 3 values: the file is cut short; get the whole "
       "file"},
      {esm({}, ""),
       "x.ASC:12: NDATA 4 in the header but only 0 values: the file is cut short; get the whole "
       "file"},
      {esm({}, "1\n2\n3\n4\n5\n"),
       "x.ASC:17: more values than NDATA 4 in the header: correct NDATA or remove the extra "
       "values"},
      {esm({}, "1\n2\n0,3\n4\n"),
       "x.ASC:15: '0,3' has a decimal comma: write numbers with a decimal point"},
      {esm({}, "1\n2\n3\n4e39\n"),
       "x.ASC:16: '4e39' is beyond the range of single precision: correct the value"},
      {esm({}, "1\n2\nUSER6: x\n4\n"),
       "x.ASC:15: 'USER6:' is not a number: correct the value"},
      {esm({"NDATA: -4"}, values),
       "x.ASC:6: NDATA '-4' is not a count of samples: check that this is an ESM ASCII file "
       "(*.ASC)"},
      {esm({"NDATA: 4 "}, values).replace(esm({}, values).find("NDATA: 4"), 6, "NDATA "),
       "x.ASC:6: expected a header line 'KEY: VALUE' or a value, found 'NDATA  4': check that "
       "this is an ESM ASCII file (*.ASC)"},
      {esm({"SAMPLING_INTERVAL_S: 0,005"}, values),
       "x.ASC:5: SAMPLING_INTERVAL_S '0,005' has a decimal comma: write numbers with a decimal "
       "point: check that this is an ESM ASCII file (*.ASC)"},
      {"EVENT_ID: T-1\n", "x.ASC:1: expected the header line 'EVENT_NAME: ...': check that this "
                          "is an ESM ASCII file (*.ASC)"},
      {"", "x.ASC: expected the header line 'EVENT_NAME: ...': check that this is an ESM ASCII "
           "file (*.ASC)"},
      {"EVENT_NAME: T\nEVENT_ID: 1\n",
       "x.ASC: no DATA_TYPE in the header: check that this is an ESM ASCII file (*.ASC)"},
  };
  for (const auto& [text, shown] : cases) {
    // The whole message is compared, hint included, so a change of wording in the reader has to be
    // repeated here.
    EXPECT_EQ(refusal(formats::parse_esm, "x.ASC", text), shown);
  }
}

// ---- GeoNet V1A / V2A ----

TEST(Geonet, RealV1aFileReadsItsThreeComponentsWithTheStatedStepCountUnitAndPeaks) {
  // The file holds three components one after the other, each with a complete header of its own,
  // and each becomes a channel.
  const std::string file = "20161113_110300_HSES_20.V1A";
  const Result<std::vector<Channel>> read = formats::parse_geonet(file, fixture(file));
  ASSERT_TRUE(read) << read.problem().text();
  struct Stated {
    const char* name;
    const char* peak;  // line 14 of the component
    long first_line;   // the component's line 1
  };
  // A component takes 6580 lines: 26 of header and 6554 of values, since 65536 values at 10 a line
  // fill 6553 lines and leave 6 for one more. Hence the starts at 1, 6581 and 13161.
  const std::vector<Stated> stated = {
      {"N10E", "2394.8", 1}, {"N80W", "2584.4", 6581}, {"Up", "-1589.9", 13161}};
  ASSERT_EQ(read->size(), stated.size());
  for (std::size_t k = 0; k < stated.size(); ++k) {
    SCOPED_TRACE(stated[k].name);
    const Channel& channel = (*read)[k];
    EXPECT_EQ(channel.name, stated[k].name);
    EXPECT_EQ(channel.unit, "mm/s2");
    EXPECT_EQ(bits(channel.dt), bits(exact("0.004999999888241291046142578125")));
    EXPECT_EQ(channel.dt_line, stated[k].first_line + 10);
    ASSERT_EQ(channel.samples.size(), 65536u);
    ASSERT_EQ(channel.lines.size(), 65536u);
    EXPECT_EQ(channel.lines.front(), stated[k].first_line + 26);
    // The last value's line is 6553 after the first. A reader that restarted its line count with
    // each component would fail here for the second and third.
    EXPECT_EQ(channel.lines.back(), stated[k].first_line + 26 + 6553);
    float stated_peak = 0;
    ASSERT_TRUE(formats::read_nearest_float(stated[k].peak, stated_peak));
    EXPECT_EQ(bits(peak(channel.samples)), bits(stated_peak));
  }
  // The first line of N10E's values and the last of Up's, as written.
  EXPECT_EQ(bits(std::vector<float>((*read)[0].samples.begin(), (*read)[0].samples.begin() + 4)),
            bits(std::vector<float>{-0.0f, -0.0f, exact("-0.100000001490116119384765625"), -0.0f}));
  EXPECT_EQ(bits(std::vector<float>((*read)[2].samples.end() - 2, (*read)[2].samples.end())),
            bits(std::vector<float>{exact("1.89999997615814208984375"),
                                    exact("1.2000000476837158203125")}));
}

// One component of a small GeoNet file, as a V2A writes it unless told otherwise.
struct Component {
  // The defaults make a well-formed component, so a test sets only the part it is about.
  std::string name = "N10E";
  std::vector<std::string> acceleration;  // each right-aligned in an 8-character field
  long velocity = 0;                      // values of the velocity and displacement series,
  long displacement = 0;                  // written as 999.9 and -888.8
  long count = -1;                        // the acceleration count the header states (-1: as many
                                          // as there are)
  std::string step_line = "Instrument corrected data at 0.020 sec intervals";
  std::string peak_line = "Acceleration:  peak   2364.6 mm/s/s at  12.34 s";
  std::string component_line;  // empty: "Component " + name
};

// Pads on the left and doesn't shorten: a text of 8 characters comes back unchanged, and a longer
// one would push the later fields of its line out of their columns.
std::string field8(const std::string& text) {
  return std::string(text.size() < 8 ? 8 - text.size() : 0, ' ') + text;
}

// A series of values, 10 a line.
std::string series(const std::vector<std::string>& values) {
  std::string text;
  for (std::size_t k = 0; k < values.size(); ++k) {
    text += field8(values[k]);
    // The line ends after each tenth value and after the last one, without doubling when both fall
    // together. An empty series gives no line at all, which is how a component goes without
    // velocity or displacement.
    if (k % 10 == 9 || k + 1 == values.size()) text += "\n";
  }
  return text;
}

std::string geonet(const Component& c) {
  // A stated count of 0 or more overrides the real one, so a test can make the header disagree
  // with the values that follow.
  const long count = c.count < 0 ? static_cast<long>(c.acceleration.size()) : c.count;
  std::string text =
      "Corrected accelerogram 20161113_110256_HSES_20 GNS Science\n"
      "Site HSES      42 31 24S  172 49 50E     Basalt file:  20161113_110300_HSES\n"
      "Hanmer Springs Emergency Centre\n"
      "Instrument Basalt_2430\n"
      "Resolution: 24-bit   Instr Period: 0.0050 s   Damping: 0.700\n"
      "Accelerogram 20161113_110256_HSES_20                 Processed 2016 December 09\n"
      "5 km south-west of Waiau\n"
      "2016 November 13         11:02:56 UT\n"
      "Epicentre  42 41 33S 173 01 19E  Bearing S40E  Dist   25km  Depth   15km Mw 7.82\n"
      "Number of points  " + std::to_string(count) + "    Duration 1.00 s\n" +
      c.step_line + "\n" +
      "Data is filtered\n" +
      (c.component_line.empty() ? "Component " + c.name : c.component_line) + "\n" +
      c.peak_line + "\n" +
      "Velocity:      peak    123.4 mm/s   at  12.50 s\n"
      "Displacement:  peak     45.6 mm     at  13.00 s\n";
  std::vector<std::string> integers(40, "0");
  integers[30] = std::to_string(count);
  integers[33] = std::to_string(count);
  integers[34] = std::to_string(c.velocity);
  integers[35] = std::to_string(c.displacement);
  text += series(integers);
  text += series(std::vector<std::string>(60, "0.0"));
  // The series follow in a fixed order without any heading between them. Only the counts in the
  // integer header tell where one ends and the next begins.
  text += series(c.acceleration);
  text += series(std::vector<std::string>(c.velocity, "999.9"));
  text += series(std::vector<std::string>(c.displacement, "-888.8"));
  return text;
}

// Gives 1.5, 2.5 and so on up to n, all different and exact in binary, so a value that is skipped
// or misplaced is noticed. The prefix "-" makes them negative.
std::vector<std::string> numbered(int n, const char* prefix = "") {
  std::vector<std::string> values;
  for (int k = 1; k <= n; ++k) values.push_back(prefix + std::to_string(k) + ".5");
  return values;
}

TEST(Geonet, V2aTakesEachAccelerationAndSkipsItsVelocityAndDisplacement) {
  Component first;
  first.acceleration = numbered(12);
  // At 8 characters it leaves no blank after the value before it: the line reads "
  // 3.5-11024.7". Splitting at blanks would join the two, so the reader has to cut the line by
  // columns.
  first.acceleration[3] = "-11024.7";  // fills its field, touching the next
  first.acceleration[4] = "-.5";
  // The velocity and displacement series are filled with 999.9 and -888.8, which no acceleration
  // here equals, so a value taken from the wrong series would show.
  first.velocity = 12;
  first.displacement = 11;
  Component second = first;
  second.name = "Up";
  second.acceleration = numbered(10, "-");
  // With no velocity the displacement follows the acceleration directly, and its 21 values take
  // three lines that must be skipped before the end of the file.
  second.velocity = 0;
  second.displacement = 21;
  // The blank lines at the end must not be taken for the start of a third component.
  const std::string text = geonet(first) + geonet(second) + "\n\n";
  // This comes to 33. It is right only if the first component's skipped series are counted line by
  // line, partly filled lines included: 11 values take two lines.
  const long second_start = 26 + 2 + 2 + 2 + 1;  // headers, then 12, 12 and 11 values
  for (std::string_view end : {"\n", "\r\n", "\r"}) {
    SCOPED_TRACE(end == "\n" ? "LF" : end == "\r" ? "CR" : "CR LF");
    const Result<std::vector<Channel>> read =
        formats::parse_geonet("x.V2A", with_line_ends(text, end));
    ASSERT_TRUE(read) << read.problem().text();
    ASSERT_EQ(read->size(), 2u);
    const Channel& a = (*read)[0];
    EXPECT_EQ(a.name, "N10E");
    EXPECT_EQ(a.unit, "mm/s2");
    EXPECT_EQ(bits(a.dt), bits(exact("0.0199999995529651641845703125")));
    EXPECT_EQ(a.dt_line, 11);
    std::vector<float> expected;
    for (const std::string& v : first.acceleration) {
      float value = 0;
      ASSERT_TRUE(formats::read_nearest_float(v, value));
      expected.push_back(value);
    }
    EXPECT_EQ(bits(a.samples), bits(expected));
    EXPECT_EQ(a.lines, (std::vector<long>{27, 27, 27, 27, 27, 27, 27, 27, 27, 27, 28, 28}));
    const Channel& b = (*read)[1];
    EXPECT_EQ(b.name, "Up");
    EXPECT_EQ(b.dt_line, second_start + 10);
    EXPECT_EQ(b.samples.size(), 10u);
    EXPECT_EQ(b.samples.back(), -10.5f);
    EXPECT_EQ(b.lines, std::vector<long>(10, second_start + 26));
  }
}

TEST(Geonet, V1aStepUnitsAndComponentsAsServed) {
  Component c;
  c.acceleration = {"1.0", "-2.0"};
  c.step_line = "Raw readings in units of 1.00 mm/s/s  at intervals of 0.005 s";
  c.peak_line = "Acceleration:  Peak      2.0 mm/s/s at   0.01 s     RMS     1.58 mm/s/s";
  const Result<std::vector<Channel>> read =
      formats::parse_geonet("x.V1A", geonet(c) + geonet(c) + geonet(c));
  ASSERT_TRUE(read) << read.problem().text();
  ASSERT_EQ(read->size(), 3u);
  EXPECT_EQ(bits((*read)[2].dt), bits(exact("0.004999999888241291046142578125")));
  EXPECT_EQ((*read)[2].dt_line, 2 * 27 + 11);
  // A peak in another unit of acceleration is the unit of the values; none named: the format's.
  c.step_line = "Instrument corrected data at 0.005 sec intervals";
  // The corrected-data step line set just above names no unit, so only the peak line decides the
  // unit here.
  c.peak_line = "Acceleration:  peak   0.2 g at 1.0 s";
  EXPECT_EQ(formats::parse_geonet("x.V2A", geonet(c))->front().unit, "g");
  c.peak_line = "Acceleration:  peak   2.0";
  EXPECT_EQ(formats::parse_geonet("x.V2A", geonet(c))->front().unit, "mm/s2");
}

TEST(Geonet, RefusesUnknownUnitsShortSeriesAndDamagedHeadersAtTheirLine) {
  Component ok;
  ok.acceleration = numbered(12);
  ok.velocity = 12;
  ok.displacement = 12;
  // Each change is made to a fresh copy of `ok`, so the cases don't affect one another.
  auto with = [&](auto change) {
    Component c = ok;
    change(c);
    return geonet(c);
  };
  const std::string cut = "the file is cut short; get the whole file";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {with([](Component& c) { c.peak_line = "Acceleration:  peak   2.3 in/s/s at 1.0 s"; }),
       "x.V2A:14: the acceleration in 'in/s/s': not a unit of acceleration this reader knows: "
       "GeoNet serves accelerations in mm/s/s; check the file"},
      {with([](Component& c) {
         // The unit has the right kind but the wrong scale: the readings would need a factor of
         // 0.10 to match the peak. The reader refuses and doesn't rescale.
         c.step_line = "Raw readings in units of 0.10 mm/s/s  at intervals of 0.005 s";
       }),
       "x.V2A:11: readings in units of '0.10 mm/s/s' where line 14 gives the peak in mm/s2: "
       "convert the readings to the peak's unit (units of 1.00 mm/s2)"},
      {with([](Component& c) {
         // Counts have no fixed relation to the peak's unit, and the refusal is the same.
         c.step_line = "Raw readings in units of 1.00 counts  at intervals of 0.005 s";
       }),
       "x.V2A:11: readings in units of '1.00 counts' where line 14 gives the peak in mm/s2: "
       "convert the readings to the peak's unit (units of 1.00 mm/s2)"},
      // Counted 11 acceleration values, written 12.
      {with([](Component& c) { c.count = 11; }),
       "x.V2A:28: this line goes on past the last of the 11 acceleration values of component "
       "'N10E': correct the count (integer 34) or the line (10 values a line, 8 characters "
       "each)"},
      {with([](Component& c) { c.count = 13; c.velocity = 0; c.displacement = 0; }),
       "x.V2A:28: expected acceleration value 13 of 13 of component 'N10E', found no more "
       "values: the file holds fewer values than its header counts (integer 34); get the whole "
       "file or correct the count"},
      {with([](Component& c) {
         c.acceleration = numbered(10);
         c.count = 11;
         c.velocity = c.displacement = 0;
       }) + geonet(ok),
       "x.V2A:28: expected acceleration value 11 of 11 of component 'N10E', found the next "
       "component's header: the file holds fewer values than its header counts (integer 34); "
       "get the whole file or correct the count"},
      {with([](Component& c) {
         c.acceleration = numbered(10);
         c.count = 40;
         c.velocity = c.displacement = 0;
       }),
       "x.V2A:27: the file ends after 10 of 40 acceleration values of component 'N10E': " + cut},
      {with([](Component& c) { c.acceleration[4] = "1.2.3"; }),
       "x.V2A:27: '1.2.3' is not a number: correct the value"},
      {with([](Component& c) { c.acceleration[4] = "9e99"; }),
       "x.V2A:27: '9e99' is beyond the range of single precision: correct the value"},
      {with([](Component& c) { c.component_line = "Orientation N10E"; }),
       "x.V2A:13: expected 'Component NAME', found 'Orientation N10E': check that this is a "
       "GeoNet V1A or V2A file"},
      {with([](Component& c) { c.peak_line = "Peak 2.0 mm/s/s"; }),
       "x.V2A:14: expected the acceleration's peak ('Acceleration:  Peak ...'), found 'Peak 2.0 "
       "mm/s/s': check that this is a GeoNet V1A or V2A file"},
      {with([](Component& c) { c.step_line = "Instrument corrected data"; }),
       "x.V2A:11: no step ('at intervals of 0.005 s', 'at 0.020 sec intervals') in 'Instrument "
       "corrected data': check that this is a GeoNet V1A or V2A file"},
      {"Corrected accelerogram GNS Science\nSite\n",
       "x.V2A:2: the file ends within the 16 text lines of a component's header: check that this "
       "is a GeoNet V1A or V2A file"},
      {"\n  \n", "x.V2A: no component in the file: check that this is a GeoNet V1A or V2A file"},
  };
  for (const auto& [text, shown] : cases) {
    // The readers are checked through the text a user would see, including the line number, which
    // here is counted within the first component.
    EXPECT_EQ(refusal(formats::parse_geonet, "x.V2A", text), shown);
  }
  // Cut within the velocity series, within the integer and the real header.
  const std::string whole = geonet(ok);
  // Keeps the first n lines with their line ends. n must not exceed the 32 lines of `whole`: past
  // the last one find gives npos, and adding 1 would start again from 0.
  auto first_lines = [&](long n) {
    std::size_t end = 0;
    for (long k = 0; k < n; ++k) end = whole.find('\n', end) + 1;
    return whole.substr(0, end);
  };
  EXPECT_EQ(refusal(formats::parse_geonet, "x.V2A", first_lines(29)),
            "x.V2A:29: the file ends within the velocity values of component 'N10E': " + cut);
  EXPECT_EQ(refusal(formats::parse_geonet, "x.V2A", first_lines(31)),
            "x.V2A:31: the file ends within the displacement values of component 'N10E': " + cut);
  EXPECT_EQ(refusal(formats::parse_geonet, "x.V2A", first_lines(18)),
            "x.V2A:18: the file ends within the integer header of component 'N10E': " + cut);
  EXPECT_EQ(refusal(formats::parse_geonet, "x.V2A", first_lines(24)),
            "x.V2A:24: the file ends within the real header's values of component 'N10E': " + cut);
  // A count that is not one.
  std::string bad_count = whole;
  // Finds integers 34 to 36 by their three equal values; integer 31 is also 12 but is followed by
  // zeros, so it doesn't match. This depends on `ok` having 12 values in each series. The
  // replacement is 8 characters like the field it covers, which keeps the later columns in place.
  bad_count.replace(bad_count.find("      12      12      12"), 8, "     -12");
  EXPECT_EQ(refusal(formats::parse_geonet, "x.V2A", bad_count),
            "x.V2A:20: integer 34 '-12', the number of acceleration values, is not a count: "
            "check that this is a GeoNet V1A or V2A file");
}

}  // namespace

// ---- Read as records: detection, channels in file order, picking channels ----

namespace wiring {

using formats::Format;
using formats::Record;

// Resolves `argument` and reads its record: the problem's text, or "".
std::string read(const std::string& argument, Record& record, Format format = Format::automatic) {
  // The argument may join files with '+' and pick channels with '@', as on a command line.
  // Resolving it can fail before any file is read, and that problem is returned in the same way.
  const base::Result<std::vector<std::string>> files = formats::resolve_input(argument);
  if (!files) return files.problem().text();
  base::Result<Record> read = formats::read_record(*files, format, 0);
  if (!read) return read.problem().text();
  // The record is filled only on success. After a refusal it still holds what an earlier read put
  // there.
  record = std::move(read).value();
  return "";
}

TEST(FormatTable, EachAgencyFileIsToldByItsContentThenByItsName) {
  const std::vector<std::pair<std::string, Format>> served = {
      {"HL.DLFA..HNE.D.20190728.160908.C.ACC.ASC", Format::esm},
      {"20161113_110300_HSES_20.V1A", Format::geonet},
      {"Cosmos12TimeSeriesTest.v1", Format::cosmos},
      {"0111b.smc", Format::smc},
  };
  for (const auto& [file, format] : served) {
    const std::string bytes = fixture(file);
    // The name gives no hint here, so the content alone must decide.
    EXPECT_EQ(formats::detect_format("renamed.txt", bytes), format) << file;
    // The first kDetectBytes bytes must be enough, so that a format can be told without loading
    // the whole file.
    EXPECT_EQ(formats::detect_format(file, bytes.substr(0, formats::kDetectBytes)), format);
  }
  // A damaged header is left to the reader its name says, so that it says what is wrong.
  EXPECT_EQ(formats::detect_format("x.asc", "EVENT_NAM: T\n1\n"), Format::esm);
  // Nothing in these bytes points to GeoNet: the same text named x.txt is taken as columns below.
  // Only the ending decides, and its case doesn't matter, as x.v1a shows.
  EXPECT_EQ(formats::detect_format("x.V2A", "1 2\n3 4\n"), Format::geonet);
  EXPECT_EQ(formats::detect_format("x.v1a", "1 2\n3 4\n"), Format::geonet);
  EXPECT_EQ(formats::detect_format("x.txt", "1 2\n3 4\n"), Format::columns);
  // The program's own format is named program; table stays an accepted name for it.
  Format format = Format::automatic;
  // Both names lead to the same value, and format_name gives back the current one, so "table"
  // doesn't appear in output or in the list of names below.
  ASSERT_TRUE(formats::parse_format("table", format));
  EXPECT_EQ(format, Format::program);
  EXPECT_EQ(formats::format_name(format), "program");
  ASSERT_TRUE(formats::parse_format("geonet", format));
  EXPECT_EQ(format, Format::geonet);
  EXPECT_EQ(formats::format_names(", "), "program, at2, knet, columns, cosmos, esm, geonet, smc");
}

TEST(FormatTable, AgencyFilesReadAsRecordsOfTheirChannelsInFileOrder) {
  Record record;
  const std::string esm = kAgency + "HL.DLFA..HN";
  const std::string tail = ".D.20190728.160908.C.ACC.ASC";
  // Three files of one channel each make one record, with the components in the order the files
  // were given.
  ASSERT_EQ(read(esm + "E" + tail + "+" + esm + "N" + tail + "+" + esm + "Z" + tail, record), "");
  EXPECT_EQ(record.format, Format::esm);
  EXPECT_EQ(record.unit, "cm/s2");
  EXPECT_EQ(record.shortest(), 13876u);
  EXPECT_EQ(record.dt_line, 29);
  ASSERT_EQ(record.components.size(), 3u);
  EXPECT_EQ(record.components[2].name, "HNZ");
  // Each component remembers its own file, so a problem in it can be traced to the right one of
  // the three.
  EXPECT_EQ(record.components[2].file, esm + "Z" + tail);

  const std::string geonet = kAgency + "20161113_110300_HSES_20.V1A";
  ASSERT_EQ(read(geonet, record), "");
  EXPECT_EQ(record.format, Format::geonet);
  EXPECT_EQ(record.unit, "mm/s2");
  // Three components come from a single file, which is listed once.
  EXPECT_EQ(record.files, std::vector<std::string>{geonet});
  ASSERT_EQ(record.components.size(), 3u);
  EXPECT_EQ(record.components[0].name, "N10E");
  EXPECT_EQ(record.sample_lines.front(), 27);
  // Picked: the channels named by their places, in the order given.
  ASSERT_EQ(read(geonet + "@3,1", record, Format::geonet), "");
  ASSERT_EQ(record.components.size(), 2u);
  EXPECT_EQ(record.components[0].name, "Up");
  EXPECT_EQ(record.components[1].name, "N10E");
  // The record lists the plain file name, without the pick. file_of_name does the same removal and
  // leaves a name without a pick unchanged.
  EXPECT_EQ(record.files, std::vector<std::string>{geonet});
  EXPECT_EQ(formats::file_of_name(geonet + "@3,1"), geonet);
  EXPECT_EQ(formats::file_of_name(geonet), geonet);
  // The refusal lists the channels the file does hold with their places, so a valid pick can be
  // made from the message alone.
  EXPECT_EQ(read(geonet + "@4", record),
            geonet + ": no channel 4 in the file, which holds 3: 1 'N10E', 2 'N80W', 3 'Up': pick "
                     "channels by their place in the file, from 1");
  // A file with a single channel goes through the same check: its only valid place is 1.
  EXPECT_EQ(read(esm + "E" + tail + "@2", record),
            esm + "E" + tail + ": no channel 2 in the file, which holds 1: 1 'HNE': pick channels "
                               "by their place in the file, from 1");
}

// The limit of three applies to the channels a record takes, not to those in the file, so a larger
// file can still be used through a pick.
TEST(FormatTable, MoreThanThreeChannelsAreRefusedUnlessThreeArePicked) {
  testing_support::TempDir dir;
  Component c;
  c.acceleration = {"1.0", "2.0"};
  std::string four;
  for (const char* name : {"N", "E", "Up", "Extra"}) {
    c.name = name;
    four += geonet(c);
  }
  const std::string path = (dir.path() / "four.V2A").string();
  testing_support::write_file(path, four);
  Record record;
  // The hint shows the file's name without its directory, while the problem itself starts with the
  // full path.
  EXPECT_EQ(read(path, record),
            path + ": 4 channels (1 'N', 2 'E', 3 'Up', 4 'Extra'): a record holds at most three: "
                   "pick three by their place in the file, as four.V2A@1,2,3");
  // Three of the four, out of file order: the channel that a plain "first three" rule would drop
  // comes first.
  ASSERT_EQ(read(path + "@4,2,1", record), "");
  EXPECT_EQ(record.components[0].name, "Extra");
  EXPECT_EQ(record.shortest(), 2u);
  // Picking from a file of one component's format is refused.
  const std::string at2 = (dir.path() / "x.AT2").string();
  // A minimal AT2 file, where one file holds one component, so there is nothing for a pick to
  // choose from.
  testing_support::write_file(at2, "T\nE, H1\nACCELERATION TIME SERIES IN UNITS OF G\n"
                                   "NPTS= 2, DT= .01 SEC\n1 2\n");
  // "@1" would name the only component there is, yet it is refused: the check is on the format and
  // not on the number picked.
  EXPECT_EQ(read(at2 + "@1", record),
            at2 + ": channels picked ('@'), but the file is read as at2, which holds no channels "
                  "to pick from: name the file alone");
}

}  // namespace wiring
