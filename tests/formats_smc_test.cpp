// The SMC reader (formats/smc.h): the agency's corrected accelerogram read with the step, count,
// unit and peak its header states; small files made here for the traps (fields without
// separator, the "unknown" values, several components) and each refusal at its line.
#include "formats/smc.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "formats/text.h"

namespace {

using formats::Channel;

// Expected samples are given as decimal texts and converted here, so they can be compared with ==
// and need no tolerance. The texts must be in the form std::from_chars takes.
float nearest_float(const char* text) {
  float value = 0;
  std::from_chars(text, text + std::strlen(text), value);
  return value;
}

TEST(Smc, ReadsTheAgencyFileAsItsHeaderStates) {
  const base::Result<std::string> bytes =
      formats::read_whole_file(std::string(SPECTRA_FIXTURES) + "/agency/0111b.smc");
  ASSERT_TRUE(bytes.ok()) << bytes.problem().text();
  const auto channels = formats::parse_smc("0111b.smc", *bytes);
  ASSERT_TRUE(channels.ok()) << channels.problem().text();
  ASSERT_EQ(channels->size(), 1u);
  // A reference into `channels`, which therefore has to outlive it.
  const Channel& c = channels->front();
  EXPECT_EQ(c.name, "up");                      // "component=   up"
  EXPECT_EQ(c.unit, "cm/s2");
  EXPECT_EQ(c.dt, nearest_float("0.005"));      // real 2: 0.2000000E+03 samples per second
  EXPECT_EQ(c.dt_line, 18);
  ASSERT_EQ(c.samples.size(), 6002u);           // integer 17
  EXPECT_EQ(c.samples.front(), nearest_float("-12.518"));  // "-1.2518E+1 1.5642E+0-8.8063E+0"
  EXPECT_EQ(c.samples[1], nearest_float("1.5642"));
  EXPECT_EQ(c.samples[2], nearest_float("-8.8063"));
  EXPECT_EQ(c.lines.front(), 36);
  EXPECT_EQ(c.samples.back(), nearest_float("-1.6806"));
  EXPECT_EQ(c.lines.back(), 786);
  // "pk = 48.3" (line 7); the header's real 30 gives it as 0.4834690E+02.
  float peak = 0;
  for (float v : c.samples) peak = std::max(peak, std::fabs(v));
  EXPECT_NEAR(peak, 48.3, 0.05);
  // The samples are written with five significant digits, so the header's 48.34690 appears among
  // them as 48.347, and that float is met exactly.
  EXPECT_EQ(peak, nearest_float("48.347"));
}

// The fields of `values`, right-aligned in `width` characters, `per_line` a line.
std::string fixed(const std::vector<std::string>& values, std::size_t width,
                  std::size_t per_line) {
  std::string out;
  for (std::size_t k = 0; k < values.size(); ++k) {
    // The width is compared first because the sizes are unsigned and a negative difference would
    // wrap to a huge count. A value that is too long is written whole and pushes the rest of its
    // line to the right.
    out += std::string(width > values[k].size() ? width - values[k].size() : 0, ' ') + values[k];
    // The second condition ends the last line when it is not full. Joined by "or", the two give
    // one line end when the number of values is a multiple of `per_line`, so no blank line
    // follows.
    if ((k + 1) % per_line == 0 || k + 1 == values.size()) out += '\n';
  }
  return out;
}

// One component made here: 11 text lines, 48 integers (comments at 16, samples at 17), 50
// reals (the rate at 2), the comments, then `data` as given.
struct Component {
  // The defaults form a file the reader accepts. A test changes one or two members and leaves the
  // rest, so that a refusal can be put down to that change. The numbers are kept as text so that a
  // test can also write "3.0" or nothing at all.
  std::string title = "2 CORRECTED ACCELEROGRAM";
  std::string station = "station = Somewhere, F component=   360";
  // This number and `comment_lines` are set apart from each other. Both must change for a valid
  // file; changing one alone makes a header that disagrees with what follows.
  std::string comments = "2";
  std::string count = "3";
  std::string rate = "0.2000000E+03";
  std::vector<std::string> comment_lines = {"|made here", "| for a test"};
  std::string data = "-1.2518E+1 1.5642E+0-8.8063E+0\n";

  std::string text() const {
    std::string out = title + "\n";
    for (int k = 2; k <= 11; ++k) out += k == 6 ? station + "\n" : "*\n";
    std::vector<std::string> integers(48, "-32768");
    integers[15] = comments;
    integers[16] = count;
    out += fixed(integers, 10, 8);
    std::vector<std::string> reals(50, "0.1700000E+39");
    reals[1] = rate;
    out += fixed(reals, 15, 5);
    for (const std::string& line : comment_lines) out += line + "\n";
    return out + data;
  }
};

// Line numbers of a made component: 11 text lines, 6 of integers (17 on line 14), 10 of reals
// (the rate on line 18), two comments.
constexpr long kCountLine = 14;
constexpr long kRateLine = 18;
constexpr long kFirstDataLine = 30;

// The file name matters to the tests: problems carry it, and a component whose station line names
// none takes it as its name.
base::Result<std::vector<Channel>> parse(const std::string& text) {
  return formats::parse_smc("made.smc", text);
}

TEST(Smc, ReadsAMadeComponentByColumn) {
  const auto channels = parse(Component{}.text());
  ASSERT_TRUE(channels.ok()) << channels.problem().text();
  ASSERT_EQ(channels->size(), 1u);
  const Channel& c = channels->front();
  EXPECT_EQ(c.name, "360");
  EXPECT_EQ(c.unit, "cm/s2");
  EXPECT_EQ(c.dt, nearest_float("0.005"));
  EXPECT_EQ(c.dt_line, kRateLine);
  EXPECT_EQ(c.samples, (std::vector<float>{nearest_float("-12.518"), nearest_float("1.5642"),
                                           nearest_float("-8.8063")}));
  // The three samples stand on one line, so that line number is repeated once for each sample.
  EXPECT_EQ(c.lines, std::vector<long>(3, kFirstDataLine));
}

TEST(Smc, ReadsUncorrectedRecordsWithARateAndSeveralComponents) {
  Component uncorrected;
  uncorrected.title = "1 UNCORRECTED ACCELEROGRAM";
  uncorrected.rate = "50.";
  uncorrected.count = "9";
  // Nine samples are eight on the first data line and one on the next. The last line ends before
  // its field is full, which is accepted.
  uncorrected.data = "    1.0E+0    2.0E+0    3.0E+0    4.0E+0    5.0E+0    6.0E+0    7.0E+0    8.0E+0\n"
                     " -9.0E-01\n";
  Component second;
  second.station = "station = Somewhere";  // no component: the file's name
  // The number and the lines are changed together, so this component has no comments and its data
  // follow the reals directly.
  second.comments = "0";
  second.comment_lines = {};
  second.count = "1";
  second.data = "   -.5\n";
  // The second title must come right after the last sample of the first component. The blank line
  // added at the end must not be taken for another header.
  const auto channels = parse(uncorrected.text() + second.text() + "\n");
  ASSERT_TRUE(channels.ok()) << channels.problem().text();
  ASSERT_EQ(channels->size(), 2u);
  const Channel& a = (*channels)[0];
  EXPECT_EQ(a.dt, nearest_float("0.02"));
  EXPECT_EQ(a.samples.size(), 9u);
  EXPECT_EQ(a.samples.back(), nearest_float("-0.9"));
  EXPECT_EQ(a.lines.back(), kFirstDataLine + 1);
  const Channel& b = (*channels)[1];
  EXPECT_EQ(b.name, "made.smc");
  EXPECT_EQ(b.samples, std::vector<float>{-0.5f});
  EXPECT_EQ(b.dt_line, kFirstDataLine + 1 + kRateLine);
}

struct Refusal {
  const char* name;
  std::string text;
  long line;
  const char* message;  // the start of the message
};

template <class Change>
std::string made(Change change) {
  // Each refusal starts from a fresh valid component, so no change leaks into the next case.
  Component c;
  change(c);
  return c.text();
}

TEST(Smc, RefusesWhatIsNotARecordToComputeSpectraFrom) {
  const Refusal refusals[] = {
      {"an uncorrected record without a rate",
       made([](Component& c) {
         c.title = "1 UNCORRECTED ACCELEROGRAM";
         c.rate = "0.1700000E+39";
       }),
       kRateLine, "an uncorrected record without a sampling rate (real 2)"},
      {"an uncorrected record with a blank rate",
       made([](Component& c) {
         c.title = "1 UNCORRECTED ACCELEROGRAM";
         c.rate = "";
       }),
       kRateLine, "an uncorrected record without a sampling rate (real 2)"},
      {"a corrected record whose rate is unknown",
       made([](Component& c) { c.rate = "0.1700000E+39"; }), kRateLine,
       "the sampling rate (real 2) is unknown"},
      {"a rate of zero", made([](Component& c) { c.rate = "0.0"; }), kRateLine,
       "the sampling rate (real 2) is not above zero"},
      {"a negative rate", made([](Component& c) { c.rate = "-200."; }), kRateLine,
       "the sampling rate (real 2) is not above zero"},
      {"the number of samples unknown", made([](Component& c) { c.count = "-32768"; }),
       kCountLine, "the number of samples (integer 17) is unknown"},
      {"the number of comments unknown", made([](Component& c) { c.comments = "-32768"; }),
       kCountLine - 1, "the number of comment lines (integer 16) is unknown"},
      {"a negative number of samples", made([](Component& c) { c.count = "-5"; }), kCountLine,
       "the number of samples (integer 17) -5 is not a count"},
      {"fewer samples than announced", made([](Component& c) { c.count = "4"; }),
       kFirstDataLine,
       "only 3 of the 4 samples announced on line 14 are read: this line ends after 3 of the 4 "
       "values due on it"},
      {"the file cut short", made([](Component& c) {
         c.count = "9";
         c.data = "    1.0E+0    2.0E+0    3.0E+0    4.0E+0    5.0E+0    6.0E+0    7.0E+0    8.0E+0\n";
       }),
       kFirstDataLine, "the file ends after 8 of the 9 samples announced on line 14"},
      {"more samples than announced", made([](Component& c) { c.count = "2"; }),
       kFirstDataLine, "more than the 2 samples announced on line 14"},
      {"a line of samples too many",
       made([](Component& c) { c.data += "    1.0E+0\n"; }), kFirstDataLine + 1,
       "more than the 3 samples announced on line 14"},
      {"text after the samples", made([](Component& c) { c.data += "end\n"; }),
       kFirstDataLine + 1, "after the 3 samples, 'end' is not the header of another component"},
      {"a wrong number of comment lines", made([](Component& c) { c.comments = "3"; }),
       kFirstDataLine, "comment line 3 of the 3 the header announces (integer 16) does not start"},
      {"a sample out of its field", made([](Component& c) { c.data = "-1.2518E+1 1.56 2E+0\n"; }),
       kFirstDataLine, "' 1.56 2E+0' in columns 11-20 is not a number of Format=(8F10.0)"},
      {"a real in an integer field", made([](Component& c) { c.count = "3.0"; }), kCountLine,
       "'       3.0' in columns 1-10 is not a number of Format=(8I10)"},
      {"a sample beyond the float range", made([](Component& c) { c.data = " 3.5E+38\n"; }),
       kFirstDataLine, "'3.5E+38' lies beyond the range of floats"},
      {"velocity", made([](Component& c) { c.title = "3 VELOCITY"; }), 1,
       "'3 VELOCITY': a velocity or displacement, not an acceleration"},
      {"displacement", made([](Component& c) { c.title = "4 DISPLACEMENT"; }), 1,
       "'4 DISPLACEMENT': a velocity or displacement, not an acceleration"},
      {"response spectra", made([](Component& c) { c.title = "5 RESPONSE SPECTRA"; }), 1,
       "'5 RESPONSE SPECTRA': spectra, not a record"},
      {"not SMC", "Corrected acceleration    (Format v01.20 with 13 text lines)\n", 1,
       "expected an SMC kind on line 1"},
      {"cut in the header", Component{}.text().substr(0, 163), 12,
       "the file ends after 8 of the 48 header integers"},
      {"an empty file", "", 0, "the file is empty"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    const auto channels = parse(r.text);
    ASSERT_FALSE(channels.ok());
    const base::Problem& p = channels.problem();
    EXPECT_EQ(p.file, "made.smc");
    EXPECT_EQ(p.line, r.line);
    // Compared by its start, so the rows can leave out how a long message ends. On a mismatch the
    // whole message is printed.
    EXPECT_TRUE(p.message.starts_with(r.message)) << p.message;
    EXPECT_FALSE(p.hint.empty());
  }
}

}  // namespace
