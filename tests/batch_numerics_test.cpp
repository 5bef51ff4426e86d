// spectra-batch --numerics double [--oversample auto]: the long form holds the engine's
// double-precision spectra (and RotD) of the samples as read, at the decimals typed, written as
// the shortest text of each double; no table and no manifest are written; the combinations that
// make no sense are usage errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/rotd.h"
#include "engine/spectrum_sweep.h"
#include "formats/text.h"
#include "tests/support/batch_run.h"
#include "tests/support/process.h"

namespace {

namespace fs = std::filesystem;
using testing_support::run_batch;
using testing_support::ProcessResult;
using testing_support::read_file;
using testing_support::run_process;
using testing_support::TempDir;
using testing_support::write_file;


// The pieces of `text` between the `at`s, empty pieces kept.
std::vector<std::string> split(const std::string& text, char at) {
  // The separator is a one-character view of the parameter `at`, so it stays valid for the whole
  // call. The pieces are views into `text`, which is why the return copies them into strings that
  // own their characters.
  const std::vector<std::string_view> parts = formats::split_at(text, std::string_view(&at, 1));
  return {parts.begin(), parts.end()};
}

// Without a precision argument, std::to_chars writes the fewest digits that read back to the same
// double, so equal texts mean equal values. NaN is written by hand, as its spelling and sign could
// otherwise vary. The longest such text has 24 characters, as in -2.2250738585072014e-308, so 32
// are enough; no terminator is written, and the returned pointer marks the end.
std::string text_of(double value) {
  if (std::isnan(value)) return "nan";
  char text[32];
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// The example record's components as the batch reads them: the nearest float of each decimal.
std::vector<std::vector<double>> example_components(const std::string& csv) {
  std::vector<std::vector<double>> components(3);
  const std::vector<std::string> lines = split(csv, '\n');
  // Starts at 1 to pass over the line of titles.
  for (std::size_t k = 1; k < lines.size(); ++k) {
    // The newline that ends the file leaves an empty last piece, which has no fields to index.
    if (lines[k].empty()) continue;
    const std::vector<std::string> fields = split(lines[k], ',');
    for (int c = 0; c < 3; ++c) {
      // Parsed as a float and only then widened to double. Reading straight into a double would
      // give other digits: 0.1 through a float becomes 0.10000000149011612, and the test compares
      // texts exactly.
      float value = 0;
      // Field 0 is the time, so component c sits in field c + 1.
      std::from_chars(fields[c + 1].data(), fields[c + 1].data() + fields[c + 1].size(), value);
      components[c].push_back(value);
    }
  }
  return components;
}

// Runs the tool once at the samples and once oversampled, then builds the whole expected file from
// direct engine calls with the same options and compares the two texts. A change in row order,
// digits or empty columns therefore fails as surely as a wrong value.
TEST(BatchNumerics, TheLongFormHoldsTheDoubleEnginesSpectraAndRotdAtTheDecimalsTyped) {
  const std::string csv = read_file(SPECTRA_SOURCE_DIR "/examples/sample.csv");
  const std::vector<std::vector<double>> a = example_components(csv);
  const engine::Record<double> record{
      0.01, static_cast<std::int64_t>(a[0].size()), {a[0], a[1], a[2]}};
  // The periods as typed on the command line, which the long form repeats unchanged. They run
  // parallel to `periods` below, so index i must mean the same period in both.
  const std::vector<std::string> nominal{"0.005", "0.013", "0.1", "1", "3.3"};
  const std::vector<double> periods{0.005, 0.013, 0.1, 1, 3.3};
  const std::vector<double> dampings{0.05, 0.02};
  const std::vector<double> percentiles{50, 100};
  const char* names[] = {"H1_g", "H2_g", "UP_g"};
  for (const bool oversample : {false, true}) {
    SCOPED_TRACE(oversample ? "oversampled" : "at the samples");
    TempDir dir;
    write_file(dir.path() / "sample.csv", csv);
    std::vector<std::string> arguments{"--numerics", "double", "--tidy", "long.csv", "--rotd",
                                       "50,100", "-d", "0.05,0.02", "--periods",
                                       "0.005,0.013,0.1,1,3.3", "-q", "sample.csv"};
    if (oversample) arguments.insert(arguments.begin(), {"--oversample", "auto"});
    const ProcessResult run = run_batch(dir, arguments);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // The header is 53 characters and a newline, hence 54. Checking it by itself gives a short
    // failure message before the comparison of the full text.
    EXPECT_EQ(testing_support::read_file(dir.path() / "long.csv").substr(0, 54),
              "record,component,damping,period,sa,sv,sd,psa,psv,unit\n");
    // No table and no manifest: the tables hold the program's numbers.
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      files.push_back(entry.path().filename().string());
    }
    // A directory iterator gives its entries in no specified order.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"long.csv", "sample.csv"}));

    engine::SweepOptions sweep;
    sweep.oversampling = oversample ? engine::Oversampling::automatic : engine::Oversampling::none;
    engine::RotdOptions rotd;
    // The spectra and RotD take separate options, and both must follow the run's --oversample for
    // the texts to match.
    rotd.oversampling = sweep.oversampling;
    std::string expected = "record,component,damping,period,sa,sv,sd,psa,psv,unit\n";
    std::vector<std::vector<engine::SpectrumRow<double>>> rows;
    // Indexed as rows[d][i], damping first and then period; each row holds the three components.
    for (const double h : dampings) rows.push_back(sweep_spectra(h, record, periods, sweep));
    // The file's order is component, then damping, then period, with the dampings as typed (0.05
    // before 0.02) and not sorted. The pseudo-spectral values are derived from sd, and the unit
    // column stays empty.
    for (int c = 0; c < 3; ++c) {
      for (std::size_t d = 0; d < 2; ++d) {
        for (std::size_t i = 0; i < periods.size(); ++i) {
          const engine::SpectrumRow<double>& row = rows[d][i];
          expected += std::string("sample,") + names[c] + (d == 0 ? ",0.05," : ",0.02,") +
                      nominal[i] + ',' + text_of(row.sa[c]) + ',' + text_of(row.sv[c]) + ',' +
                      text_of(row.sd[c]) + ',' +
                      text_of(engine::pseudo_spectral_acceleration(periods[i], row.sd[c])) + ',' +
                      text_of(engine::pseudo_spectral_velocity(periods[i], row.sd[c])) + ",\n";
        }
      }
    }
    // One buffer for each damping, holding all periods of the first percentile and then all of the
    // second. With 5 periods, RotD100 at 0.1 s (q = 1, i = 2) is element 1 * 5 + 2 = 7.
    std::vector<std::vector<double>> psa(2, std::vector<double>(2 * periods.size()));
    for (std::size_t d = 0; d < 2; ++d) {
      ASSERT_EQ(engine::rotd_spectra(dampings[d], record, periods, percentiles, psa[d], {}, rotd),
                engine::RotdStatus::ok);
    }
    // RotD rows follow all the component rows, with the percentile as the outer loop. They carry
    // psa alone: the four commas after the period leave sa, sv and sd empty, and the last two
    // leave psv and unit empty.
    for (std::size_t q = 0; q < 2; ++q) {
      for (std::size_t d = 0; d < 2; ++d) {
        for (std::size_t i = 0; i < periods.size(); ++i) {
          expected += std::string("sample,RotD") + (q == 0 ? "50" : "100") +
                      (d == 0 ? ",0.05," : ",0.02,") + nominal[i] + ",,,," +
                      text_of(psa[d][q * periods.size() + i]) + ",,\n";
        }
      }
    }
    EXPECT_EQ(read_file(dir.path() / "long.csv"), expected);
  }
}

// Runs the same command on the same record with and without --numerics double, each in a folder of
// its own, so that the files of the two runs can be compared by name.
TEST(BatchNumerics, TheMeasuresAndFourierLongFormsAreWrittenBesideTheDoubleSpectra) {
  const std::string csv = read_file(SPECTRA_SOURCE_DIR "/examples/sample.csv");
  TempDir program, in_double;
  for (const TempDir* dir : {&program, &in_double}) {
    write_file(dir->path() / "sample.csv", csv);
    std::vector<std::string> arguments{"--measures", "measures.csv", "--tidy", "long.csv", "-q",
                                       "sample.csv"};
    // The address of the folder tells which run this is; only the second gets the option.
    if (dir == &in_double) arguments.insert(arguments.begin(), {"--numerics", "double"});
    const ProcessResult run = run_batch(*dir, arguments);
    ASSERT_EQ(run.exit_code, 0) << run.err;
  }
  // The measures do not depend on the spectra's numerics.
  EXPECT_EQ(read_file(in_double.path() / "measures.csv"),
            read_file(program.path() / "measures.csv"));
  // Shows that the option took effect. If it were ignored, the measures would agree for that
  // reason alone.
  EXPECT_NE(read_file(in_double.path() / "long.csv"), read_file(program.path() / "long.csv"));
}

// Each case gives a command line and a fragment of the message it must produce. The exit status
// must be 2, the status of a usage error, where a record that fails gives 1.
TEST(BatchNumerics, CombinationsThatMakeNoSenseAreUsageErrors) {
  struct Case {
    std::vector<std::string> arguments;
    const char* message;
  };
  const Case cases[] = {
      {{"--numerics", "double", "sample.csv"}, "--numerics double writes the long form only"},
      {{"--oversample", "auto", "--tidy", "l.csv", "sample.csv"}, "needs --numerics double"},
      {{"--numerics", "program", "--oversample", "auto", "--tidy", "l.csv", "sample.csv"},
       "needs --numerics double"},
      {{"--numerics", "float64", "--tidy", "l.csv", "sample.csv"}, "unknown numerics 'float64'"},
      {{"--numerics", "double", "--oversample", "2", "--tidy", "l.csv", "sample.csv"},
       "--oversample '2': give auto"},
      {{"--numerics", "double", "--numerics", "double", "--tidy", "l.csv", "sample.csv"},
       "given twice"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    // The input exists and is the readable example, so a refusal can only come from the options.
    write_file(dir.path() / "sample.csv", read_file(SPECTRA_SOURCE_DIR "/examples/sample.csv"));
    const ProcessResult run = run_batch(dir, c.arguments);
    EXPECT_EQ(run.exit_code, 2) << c.message;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // The long form named in the arguments must not appear: the refusal comes before any output is
    // left behind.
    EXPECT_FALSE(fs::exists(dir.path() / "l.csv"));
  }
}

}  // namespace
