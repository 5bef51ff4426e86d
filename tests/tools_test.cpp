// The synthetic record generator (make-record, built next to spectra), run as a real process.
// The plot script has tests of its own in plot_spectra_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/process.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::read_file;
using testing_support::run_process;
using testing_support::TempDir;
using testing_support::write_file;

// Runs make-record as a child process and checks its exit status, its messages and the text of the
// records it makes. A record usually comes back on standard output, where parse_record cuts it
// into text fields; column and field_value then turn one component into floats for the checks on
// peaks, motion and rest. Fields stay text until then, because the layout test compares them
// character by character. The last test hands generated files on to the spectra program itself.
// The program path is taken from the folder that holds SPECTRA_BINARY, so both must be built side
// by side.
const std::string kMakeRecord = (fs::path(SPECTRA_BINARY).parent_path() / "make-record").string();

// Takes the arguments by value because the program path is put in front of them before the run.
ProcessResult make_record(std::vector<std::string> args) {
  args.insert(args.begin(), kMakeRecord);
  return run_process(args);
}

// Follows std::getline: a separator at the very end adds no empty part, so text ending in a line
// feed gives exactly one part per line, and empty text gives none. Empty parts between two
// separators are kept.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

// A whole record as text: the header items and, per sample, the four fields as written.
struct Record {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> samples;
};

Record parse_record(const std::string& text) {
  Record record;
  std::vector<std::string> lines = split(text, '\n');
  if (lines.empty()) return record;
  record.header = split(lines[0], ',');
  for (std::size_t i = 1; i < lines.size(); ++i) record.samples.push_back(split(lines[i], ','));
  return record;
}

// The single-precision value of a field that must be nothing but a number.
float field_value(const std::string& field) {
  // NAN remains if nothing can be parsed, so a bad field cannot pass for a real value. The
  // expectation below is not fatal: the test is marked as failed and the caller carries on.
  // std::from_chars skips no leading blanks and takes no plus sign, so either one fails the field.
  float value = NAN;
  auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
  EXPECT_TRUE(ec == std::errc() && end == field.data() + field.size()) << "field '" << field << "'";
  return value;
}

// Column 0 is the time and columns 1 to 3 are the components. at() throws on a short line instead
// of reading past its end.
std::vector<float> column(const Record& record, std::size_t c) {
  std::vector<float> values;
  for (const auto& sample : record.samples) values.push_back(field_value(sample.at(c)));
  return values;
}

// Gives 0 for an empty column. A NAN never replaces the largest value, since std::max keeps its
// first argument when the comparison is false; field_value has by then already failed the test for
// an unparsable field.
float largest_magnitude(const std::vector<float>& values) {
  float largest = 0;
  for (float v : values) largest = std::max(largest, std::fabs(v));
  return largest;
}

// ---------------------------------------------------------------------------------------------
// make-record

TEST(MakeRecord, SameSeedGivesSameBytesAndOtherSeedAnotherMotion) {
  TempDir dir;
  const std::vector<std::string> args = {"--samples", "600", "--seed", "7"};
  ProcessResult first = make_record(args);
  ProcessResult second = make_record(args);
  ASSERT_EQ(first.exit_code, 0) << first.err;
  EXPECT_EQ(first.err, "");
  EXPECT_EQ(first.out.size(), second.out.size());
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing two whole records.
  EXPECT_TRUE(first.out == second.out);

  // The same seed, now written as --seed=7 and sent to a file with a blank in its name, has to
  // give the same bytes and leave standard output empty.
  ProcessResult to_file = make_record({"--samples", "600", "--seed=7", "--output",
                                       (dir / "same seed.csv").string()});
  ASSERT_EQ(to_file.exit_code, 0) << to_file.err;
  EXPECT_EQ(to_file.out, "");
  EXPECT_TRUE(read_file(dir / "same seed.csv") == first.out);

  ProcessResult other = make_record({"--samples", "600", "--seed", "8"});
  ASSERT_EQ(other.exit_code, 0);
  Record a = parse_record(first.out), b = parse_record(other.out);
  ASSERT_EQ(a.samples.size(), b.samples.size());
  // Counts the samples in which at least one field differs. The time fields agree, and the first
  // and last samples are zero in both records, so at most 598 of the 600 can differ.
  int differing = 0;
  for (std::size_t k = 0; k < a.samples.size(); ++k) differing += a.samples[k] != b.samples[k];
  EXPECT_GT(differing, 500);
}

// Exact layout for several intervals: the header, one LF-ended line per sample, the time k*dt
// written with the decimals of the interval, accelerations as the shortest text of a
// single-precision value, zero at both ends, and the components' peaks.
TEST(MakeRecord, WritesTheRecordLayoutExactly) {
  struct Case {
    std::vector<std::string> args;
    int samples;
    double dt;
    int decimals;
    double peak;  // as given on the command line
    std::string header;
    std::vector<std::pair<int, std::string>> times;  // spot checks: sample index, time text
  };
  // The third case gives the interval as 0.020 but expects two decimals, so a trailing zero in the
  // option does not widen the time column. An interval of 1 expects no decimal point at all.
  const std::vector<Case> cases = {
      {{}, 2000, 0.01, 2, 0.3, "time,H1_g,H2_g,UP_g",
       {{0, "0.00"}, {1, "0.01"}, {10, "0.10"}, {29, "0.29"}, {1000, "10.00"}, {1999, "19.99"}}},
      {{"--dt", "0.005", "--samples", "801", "--unit", "gal", "--peak", "294.3"}, 801, 0.005, 3,
       294.3, "time,H1_gal,H2_gal,UP_gal",
       {{0, "0.000"}, {1, "0.005"}, {3, "0.015"}, {200, "1.000"}, {800, "4.000"}}},
      {{"--dt=0.020", "--samples=300", "--unit=mm_s2", "--peak=1e4"}, 300, 0.02, 2, 1e4,
       "time,H1_mm_s2,H2_mm_s2,UP_mm_s2", {{1, "0.02"}, {5, "0.10"}, {299, "5.98"}}},
      {{"--dt", "1", "--samples", "12", "--peak", "0.5"}, 12, 1.0, 0, 0.5, "time,H1_g,H2_g,UP_g",
       {{0, "0"}, {1, "1"}, {11, "11"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header + " dt " + std::to_string(c.dt));
    ProcessResult result = make_record(c.args);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    ASSERT_FALSE(result.out.empty());
    EXPECT_EQ(result.out.back(), '\n');
    EXPECT_EQ(result.out.find('\r'), std::string::npos);
    EXPECT_EQ(result.out.find(' '), std::string::npos);

    Record record = parse_record(result.out);
    EXPECT_EQ(result.out.substr(0, result.out.find('\n')), c.header);
    ASSERT_EQ(record.samples.size(), static_cast<std::size_t>(c.samples));
    for (std::size_t k = 0; k < record.samples.size(); ++k) {
      const auto& fields = record.samples[k];
      ASSERT_EQ(fields.size(), 4u) << "sample " << k;
      char expected[32];
      // The time is formed as k * dt rather than as a running sum, so rounding errors do not pile
      // up: sample 29 at 0.01 has to read 0.29.
      auto end = std::to_chars(expected, expected + sizeof expected, static_cast<double>(k) * c.dt,
                               std::chars_format::fixed, c.decimals).ptr;
      ASSERT_EQ(fields[0], std::string(expected, end)) << "sample " << k;
      for (int i = 1; i < 4; ++i) {
        float value = field_value(fields[i]);
        char shortest[32];
        auto stop = std::to_chars(shortest, shortest + sizeof shortest, value).ptr;
        // Zero is expected as plain "0" whatever its sign; std::to_chars would write negative zero
        // as "-0".
        ASSERT_EQ(fields[i], value == 0 ? "0" : std::string(shortest, stop)) << "sample " << k;
      }
    }
    // These texts are written out by hand, so they also catch an error that the computed times
    // above might share with the program.
    for (const auto& [k, text] : c.times) EXPECT_EQ(record.samples.at(k)[0], text);
    for (const auto& edge : {record.samples.front(), record.samples.back()}) {
      EXPECT_EQ(std::vector<std::string>(edge.begin() + 1, edge.end()),
                (std::vector<std::string>{"0", "0", "0"}));
    }
    // The peaks must match exactly after narrowing to float, not just closely. For a peak of 0.3
    // the three columns have to reach 0.3, 0.255 and 0.18.
    EXPECT_EQ(largest_magnitude(column(record, 1)), static_cast<float>(c.peak));
    EXPECT_EQ(largest_magnitude(column(record, 2)), static_cast<float>(c.peak * 0.85));
    EXPECT_EQ(largest_magnitude(column(record, 3)), static_cast<float>(c.peak * 0.6));
  }
}

TEST(MakeRecord, DigitsOptionLimitsTheSignificantDigits) {
  ProcessResult result = make_record({"--samples", "400", "--digits", "4"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  Record record = parse_record(result.out);
  ASSERT_EQ(record.samples.size(), 400u);
  for (const auto& fields : record.samples) {
    for (int i = 1; i < 4; ++i) {
      // Called only for its check that the field is a number; the digits are counted from the
      // text.
      field_value(fields[i]);
      std::string mantissa = fields[i].substr(0, fields[i].find('e'));
      std::string digits;
      for (char ch : mantissa) {
        // Skips the sign, the point and leading zeros but counts zeros after the first nonzero
        // digit: "-0.01205" yields 1205, four digits. A plain "0" yields none and passes.
        if (ch >= '0' && ch <= '9' && !(digits.empty() && ch == '0')) digits.push_back(ch);
      }
      EXPECT_LE(digits.size(), 4u) << fields[i];
    }
  }
}

// The motion is earthquake-like: it starts and ends at rest (velocity and displacement by the
// trapezoidal rule back to zero), its energy arrives in the strong phase, not at the edges, and
// it oscillates at the rate of firm-ground motion, not like drift or like sample-to-sample noise.
TEST(MakeRecord, MotionEndsAtRestWithItsEnergyInTheStrongPhase) {
  for (const std::string dt : {"0.01", "0.005"}) {
    SCOPED_TRACE("dt " + dt);
    ProcessResult result = make_record({"--dt", dt, "--samples", "3000", "--seed", "11"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    Record record = parse_record(result.out);
    const double step = std::stod(dt);
    // 3000 samples span 2999 intervals, which is 29.99 s at a step of 0.01.
    const double duration = step * 2999;
    for (int c = 1; c <= 3; ++c) {
      SCOPED_TRACE("component " + std::to_string(c));
      std::vector<float> a = column(record, c);
      double v = 0, d = 0, v_peak = 0, d_peak = 0, energy = 0;
      // Running sum of squared accelerations, with arias[k] belonging to sample k. The leading 0
      // stands for sample 0 and keeps index and time in step.
      std::vector<double> arias{0};
      int crossings = 0;
      for (std::size_t k = 1; k < a.size(); ++k) {
        // The displacement step needs the velocity at both ends of the interval, so v is replaced
        // only after d has been advanced.
        double v_next = v + 0.5 * step * (double{a[k - 1]} + a[k]);
        d += 0.5 * step * (v + v_next);
        v = v_next;
        v_peak = std::max(v_peak, std::fabs(v));
        d_peak = std::max(d_peak, std::fabs(d));
        energy += double{a[k]} * a[k];
        arias.push_back(energy);
        // Counts strict sign changes between neighbours; a pass through a sample that is exactly
        // zero is not counted.
        crossings += (a[k - 1] < 0 && a[k] > 0) || (a[k - 1] > 0 && a[k] < 0);
      }
      // The limits are relative to each component's own peaks, so they do not depend on the unit
      // or the size of the motion.
      EXPECT_LT(std::fabs(v), 1e-3 * v_peak);
      EXPECT_LT(std::fabs(d), 1e-3 * d_peak);
      // The binary search works because the sums never decrease. It finds the first sample at
      // which the given share of the energy has arrived: for 29.99 s, 5 % must come after about
      // 0.9 s and 95 % before about 24 s.
      auto time_of_share = [&](double share) {
        auto it = std::lower_bound(arias.begin(), arias.end(), share * energy);
        return static_cast<double>(it - arias.begin()) * step;
      };
      EXPECT_GT(time_of_share(0.05), 0.03 * duration);
      EXPECT_LT(time_of_share(0.95), 0.80 * duration);
      // A cycle crosses zero twice, so 300 crossings in 29.99 s make about 5 cycles per second.
      const double rate = crossings / 2.0 / duration;  // cycles per second
      EXPECT_GT(rate, 1.0);
      EXPECT_LT(rate, 15.0);
    }
  }
}

TEST(MakeRecord, RejectsBadOptionsWithAMessage) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // An interval has to be in plain decimal form, so 1e-2 is refused although a peak may be written
  // 1e4. A peak of 1e39 is a valid number but too large for single precision.
  const std::vector<Case> cases = {
      {{"--dt", "0"}, "bad interval --dt '0'"},
      {{"--dt", "-0.01"}, "bad interval"},
      {{"--dt", "1e-2"}, "bad interval"},
      {{"--dt", "0.0000000001"}, "bad interval"},
      {{"--dt", "0.01s"}, "bad interval"},
      {{"--samples", "2"}, "bad sample count --samples '2'"},
      {{"--samples", "1000001"}, "bad sample count"},
      {{"--samples", "12x"}, "bad sample count"},
      {{"--peak", "0"}, "bad peak"},
      {{"--peak", "1e39"}, "bad peak"},
      {{"--peak", "nan"}, "bad peak"},
      {{"--unit", "m/s2"}, "bad unit label --unit 'm/s2'"},
      {{"--unit", "cm s2"}, "bad unit label"},
      {{"--unit", "'g'"}, "bad unit label"},
      {{"--unit", "abcdefghijklm"}, "bad unit label"},
      {{"--seed", "-1"}, "bad seed"},
      {{"--digits", "10"}, "bad digit count"},
      {{"--output="}, "option --output needs a file name"},
      {{"--samples"}, "option --samples needs a value"},
      {{"--frobnicate"}, "unknown option '--frobnicate'"},
      {{"extra"}, "unknown option 'extra'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    ProcessResult result = make_record(c.args);
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.out, "");
    // rfind with position 0 tests for a prefix: the message has to start with the program's name.
    // Status 2 marks bad options; an output that cannot be written gives 1.
    EXPECT_EQ(result.err.rfind("make-record: ", 0), 0u) << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
  }
}

TEST(MakeRecord, ReportsAnOutputItCannotWrite) {
  // /dev/full can be opened but fails each write with "No space left on device", so this reaches
  // the write error; the missing folder below reaches the error at creation.
  ProcessResult full = make_record({"--output", "/dev/full"});
  EXPECT_EQ(full.exit_code, 1);
  EXPECT_EQ(full.err, "make-record: cannot write '/dev/full': No space left on device\n");
  EXPECT_TRUE(fs::exists("/dev/full"));  // a device is never removed as a partial record

  TempDir dir;
  ProcessResult missing = make_record({"--output", (dir / "no folder" / "r.csv").string()});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_NE(missing.err.find("cannot create"), std::string::npos) << missing.err;
  EXPECT_NE(missing.err.find("No such file or directory"), std::string::npos) << missing.err;
}

// The committed examples are exactly what the commands in examples/README.md make.
TEST(MakeRecord, RemakesTheCommittedExamples) {
  const fs::path examples = fs::path(SPECTRA_SOURCE_DIR) / "examples";
  const std::string readme = read_file(examples / "README.md");
  int checked = 0;
  for (const std::string& line : split(readme, '\n')) {
    const std::string prefix = "    build/make-record ";
    if (line.rfind(prefix, 0) != 0) continue;
    // Arguments are cut at blanks with no regard for quotes, so the README commands can use
    // neither quoted arguments nor double blanks.
    std::vector<std::string> args = split(line.substr(prefix.size()), ' ');
    ASSERT_GE(args.size(), 2u);
    ASSERT_EQ(args[args.size() - 2], "--output");
    const std::string file = args.back().substr(std::string("examples/").size());
    SCOPED_TRACE(file);
    // Without --output the record goes to standard output, so the committed file is compared and
    // never overwritten.
    args.resize(args.size() - 2);
    ProcessResult result = make_record(args);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_TRUE(result.out == read_file(examples / file));
    ++checked;
  }
  // Guards against a loop that matches nothing, for instance after the README's indentation
  // changes. The number has to follow when an example command is added or removed.
  EXPECT_EQ(checked, 3);
}

// The program reads a generated record whole: the sample count and the interval it echoes.
TEST(MakeRecord, RecordIsReadBySpectra) {
  struct Case {
    std::vector<std::string> args;
    std::string echo;
  };
  // The echo shows the interval in single precision: the float nearest to 0.01 is about
  // 0.00999999978.
  const std::vector<Case> cases = {
      {{"--samples", "1234"}, " nn and DT= 1234  0.00999999978\r\n"},
      {{"--dt", "0.005", "--samples", "777", "--unit", "gal", "--peak", "250"},
       " nn and DT= 777  0.00499999989\r\n"},
      {{"--dt", "0.02", "--samples", "33000", "--unit", "mm_s2", "--peak", "9000", "--digits", "5"},
       " nn and DT= 33000  0.0199999996\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.echo);
    TempDir dir;
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--output", (dir / "rec.csv").string()});
    ASSERT_EQ(make_record(args).exit_code, 0);
    ProcessOptions options;
    options.cwd = dir.path();
    // Answers the three prompts in order: record file, damping factor, output file. The names are
    // relative, so they resolve in the temporary folder set as cwd.
    options.input = "rec.csv\n0.05\ntable.csv\n";
    ProcessResult run = run_process({SPECTRA_BINARY}, options);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find(c.echo), std::string::npos) << run.out;
    std::string table = read_file(dir / "table.csv");
    // One header line and 500 rows, whatever the length or interval of the record.
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 501);
  }
}

}  // namespace
