// spectra-batch --process on real processes and files: the raw GeoNet record corrected with the
// corners given, the manifest's fields of the processing, the long form's usable column, the
// corrected record written as columns files that the batch reads back to the same table, and
// the refusals of processing options that cannot work.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "formats/text.h"
#include "tests/support/batch_run.h"
#include "tests/support/process.h"

namespace {

using testing_support::run_batch;
using testing_support::ProcessResult;
using testing_support::read_file;
using testing_support::TempDir;

const std::string kRaw = std::string(SPECTRA_FIXTURES) + "/agency/20161113_110300_HSES_20.V1A";
constexpr const char* kStem = "20161113_110300_HSES_20";


// The lines of a CSV file without quoted fields, each split at its commas (the header first).
std::vector<std::vector<std::string>> rows_of(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  for (const std::string_view line : formats::split_at(text, "\n")) {
    if (line.empty()) continue;
    const std::vector<std::string_view> fields = formats::split_at(line, ",");
    rows.emplace_back(fields.begin(), fields.end());
  }
  return rows;
}

// `text` read as a double; false when it is no number.
bool read_double(std::string_view text, double& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

// The value of column `name` in row `row` of a CSV file's rows.
std::string field(const std::vector<std::vector<std::string>>& rows, std::size_t row,
                  std::string_view name) {
  for (std::size_t c = 0; c < rows[0].size(); ++c) {
    if (rows[0][c] == name) return rows[row][c];
  }
  ADD_FAILURE() << "no column " << name;
  return {};
}

TEST(BatchProcessing, CorrectsTheRawRecordAndSaysHow) {
  TempDir dir;
  const ProcessResult run =
      run_batch(dir, {"-q", "--process", "--highpass", "0.1", "--lowpass", "80", "--baseline",
                      "poly6", "--write-processed", "processed", "--long-form", "long.csv",
                      "--periods", "1,5,8,9.5", "-o", "out", kRaw});
  ASSERT_EQ(run.exit_code, 0) << run.err;

  const auto manifest = rows_of(read_file(dir.path() / "out/manifest.csv"));
  ASSERT_EQ(manifest.size(), 2u);
  EXPECT_EQ(field(manifest, 1, "highpass"), "0.1");
  EXPECT_EQ(field(manifest, 1, "lowpass"), "80");
  EXPECT_EQ(field(manifest, 1, "order"), "4");
  EXPECT_EQ(field(manifest, 1, "filter"), "acausal");
  EXPECT_EQ(field(manifest, 1, "pads"), "kept");
  EXPECT_EQ(field(manifest, 1, "baseline"), "poly6");
  EXPECT_EQ(field(manifest, 1, "corners"), "given");
  EXPECT_EQ(field(manifest, 1, "lowest_usable_frequency"), "0.125");
  // 65536 samples and 60 s of pads at each end (12000 samples of 0.005 s).
  EXPECT_EQ(field(manifest, 1, "samples"), "89536");
  const std::string fractions = field(manifest, 1, "final_displacement_fraction");
  for (const std::string_view fraction : formats::split_at(fractions, ";")) {
    double value = 1;
    ASSERT_TRUE(read_double(fraction, value)) << fraction;
    EXPECT_LT(value, 0.05);
  }

  // Usable up to 1/(1.25 f_hp) = 8 s.
  const auto long_form = rows_of(read_file(dir.path() / "long.csv"));
  ASSERT_EQ(long_form[0].back(), "usable");
  ASSERT_EQ(long_form.size(), 1u + 3 * 4);
  for (std::size_t r = 1; r < long_form.size(); ++r) {
    const std::string period = field(long_form, r, "period");
    EXPECT_EQ(field(long_form, r, "usable"), period == "9.5" ? "false" : "true") << period;
  }

  // The corrected record as written reads back to the same table, in the unit it was in.
  const ProcessResult again = run_batch(
      dir, {"-q", "--in-unit", "mm/s2", "-o", "again", std::string("processed/") + kStem + ".csv"});
  ASSERT_EQ(again.exit_code, 0) << again.err;
  const std::string table = std::string(kStem) + "-h0.05.csv";
  EXPECT_EQ(read_file(dir.path() / "again" / table), read_file(dir.path() / "out" / table));

  // Velocity and displacement beside it, of the same times and components, ending near rest.
  const auto disp = rows_of(read_file(dir.path() / "processed" / (std::string(kStem) + ".disp.csv")));
  const auto vel = rows_of(read_file(dir.path() / "processed" / (std::string(kStem) + ".vel.csv")));
  ASSERT_EQ(disp.size(), 89537u);
  ASSERT_EQ(vel.size(), disp.size());
  EXPECT_EQ(disp[0], (std::vector<std::string>{"time", "N10E", "N80W", "Up"}));
  for (std::size_t c = 1; c <= 3; ++c) {
    double peak = 0, last = 0;
    for (std::size_t r = 1; r < disp.size(); ++r) {
      ASSERT_TRUE(read_double(disp[r][c], last));
      peak = std::max(peak, std::fabs(last));
    }
    EXPECT_GT(peak, 20);  // mm: the vertical moved least
    EXPECT_LT(std::fabs(last), 0.05 * peak);
  }
}

// In double numerics the record is corrected from its files' own numbers and step, and the long
// form (double) agrees with the program's numbers' (float) within their precision.
TEST(BatchProcessing, DoubleNumericsCorrectTheFilesOwnNumbers) {
  TempDir dir;
  const std::vector<std::string> processing = {"-q",         "--process",  "--highpass", "0.1",
                                               "--lowpass",  "80",         "--periods",  "0.2,1,9.5"};
  std::vector<std::string> wide = processing, narrow = processing;
  wide.insert(wide.end(), {"--numerics", "double", "--long-form", "wide.csv", "-o", "w", kRaw});
  narrow.insert(narrow.end(), {"--long-form", "narrow.csv", "-o", "n", kRaw});
  ASSERT_EQ(run_batch(dir, wide).exit_code, 0);
  ASSERT_EQ(run_batch(dir, narrow).exit_code, 0);
  const auto w = rows_of(read_file(dir.path() / "wide.csv"));
  const auto n = rows_of(read_file(dir.path() / "narrow.csv"));
  ASSERT_EQ(w.size(), 1u + 3 * 3);
  ASSERT_EQ(w[0], n[0]);
  for (std::size_t r = 1; r < w.size(); ++r) {
    double a = 0, b = 0;
    ASSERT_TRUE(read_double(field(w, r, "psa"), a) && read_double(field(n, r, "psa"), b));
    EXPECT_NEAR(a, b, 1e-4 * a) << r;  // single precision's bound up to 2000 steps a period
    EXPECT_EQ(field(w, r, "usable"), field(n, r, "usable"));
  }
}

TEST(BatchProcessing, RefusesOptionsThatCannotWork) {
  struct Case {
    std::vector<std::string> arguments;
    const char* says;
  };
  const Case cases[] = {
      {{"--highpass", "0.1", kRaw}, "--highpass shapes the processing of the records: give --process"},
      {{"--process", kRaw}, "--process needs the corners, --highpass HZ and --lowpass HZ, or --pre-event S"},
      {{"--process", "--highpass", "0.1", kRaw}, "--process needs the corners"},
      {{"--process", "--highpass", "5", "--lowpass", "1", kRaw}, "--highpass must be below --lowpass"},
      {{"--process", "--highpass", "-1", "--lowpass", "20", kRaw}, "--highpass '-1' is not a frequency in Hz"},
      {{"--process", "--highpass", "0.1", "--lowpass", "20", "--order", "0", kRaw}, "--order '0'"},
      {{"--process", "--highpass", "0.1", "--lowpass", "20", "--baseline", "poly5", kRaw},
       "give poly6"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::vector<std::string> arguments = {"-q"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const ProcessResult run = run_batch(dir, arguments);
    EXPECT_EQ(run.exit_code, 2) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
  }
  // A corner above the record's Nyquist frequency fails the record, said with its file.
  TempDir dir;
  const ProcessResult run =
      run_batch(dir, {"-q", "--process", "--highpass", "0.1", "--lowpass", "150", kRaw});
  EXPECT_NE(run.exit_code, 0);
  EXPECT_NE(run.err.find("HSES_20.V1A: the low-pass corner 150 Hz is not between 0 and the "
                         "Nyquist frequency 100"),
            std::string::npos)
      << run.err;
}

}  // namespace
