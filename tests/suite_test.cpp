// spectra-suite run as a process on real files: the target's CSV, a suite scaled (its files,
// verdict and exit status), a record matched and its matched file read back, whose spectrum is
// the one its report gives, and the command line's refusals.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "design/number_text.h"
#include "design/target.h"
#include "engine/double_response.h"
#include "engine/spectrum_sweep.h"
#include "formats/columns.h"
#include "formats/text.h"
#include "support/process.h"

namespace {

using testing_support::read_file;
using testing_support::run_process;
using testing_support::TempDir;

// Both paths are pasted together from the build's source folder macro and a literal. Output names
// are derived from the last part: sample.csv leads to sample.matched.csv and sample.match.csv, so
// renaming an example breaks the expectations below.
const std::string kSample = SPECTRA_SOURCE_DIR "/examples/sample.csv";
const std::string kSample005 = SPECTRA_SOURCE_DIR "/examples/sample005.csv";

// The arguments are taken by value so that the program's path can go in front as argv[0] without
// touching the caller's list. In the tests below the exit code is 0 for success, 1 for a suite
// that misses its rule and 2 for a refusal.
testing_support::ProcessResult suite(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), SPECTRA_SUITE_BINARY);
  return run_process(arguments);
}

// Splits at each comma with no notion of quotes, so a line with n commas gives n + 1 fields, empty
// ones included. The fields are copied into strings, so the rows stay valid after a temporary text
// passed in is gone.
std::vector<std::vector<std::string>> csv_rows(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  formats::Lines lines(text);
  std::string_view line;
  while (lines.next(line)) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (true) {
      const std::size_t comma = line.find(',', start);
      fields.emplace_back(line.substr(start, comma - start));
      // On the last field comma is npos, and substr clips the huge count to the end of the line.
      // The loop must leave here: npos + 1 wraps round to 0 and the line would be split again from
      // its start, without end.
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
    rows.push_back(fields);
  }
  return rows;
}

// from_chars ignores the locale and gives the double nearest to the text, which the exact
// comparisons below rely on. Text that is no number leaves the 0 set here, and characters after a
// number are ignored.
double number(const std::string& text) {
  double value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

TEST(SuiteTool, TargetWritesTheCodesValues) {
  // The corner periods follow from these values: S_D1/S_DS = 0.6 s ends the plateau and a fifth of
  // it, 0.12 s, starts it. So 0.1 s lies on the rising branch and 1 s on the falling one, short of
  // the long period of 8 s.
  const auto run = suite({"target", "--code", "asce7-16", "--sds", "1", "--sd1", "0.6", "--tl",
                          "8", "--range", "0.1,1"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const auto rows = csv_rows(run.out);
  ASSERT_EQ(rows.front(), (std::vector<std::string>{"period", "sa_g"}));
  ASSERT_EQ(rows.size(), 102u);  // the header, 101 periods over a decade
  EXPECT_EQ(rows[1], (std::vector<std::string>{"0.1", "0.9"}));   // 1.0 (0.4 + 0.6 x 0.1/0.12)
  EXPECT_EQ(rows.back(), (std::vector<std::string>{"1", "0.6"}));  // S_D1/T
  // A table target refuses periods outside its own.
  TempDir dir;
  testing_support::write_file(dir / "table.csv", "period,sa\n0.2,1\n2,0.1\n");
  // Only the lower end is at fault: 0.1 lies below the table's first period, 0.2, while 1 lies
  // within it.
  const auto outside = suite({"target", "--table", (dir / "table.csv").string(), "--range", "0.1,1"});
  EXPECT_EQ(outside.exit_code, 2);
  EXPECT_NE(outside.err.find("outside the target's range"), std::string::npos) << outside.err;
  const auto inside = suite({"target", "--table", (dir / "table.csv").string(), "--range", "0.2,2"});
  ASSERT_EQ(inside.exit_code, 0) << inside.err;
  // The range 0.2 to 2 is again one decade of 101 periods. With the header as row 0, row 51 is 50
  // steps from either end, at sqrt(0.2 x 2) = 0.632 s, where a straight line in logarithms gives
  // sqrt(1 x 0.1) = 0.316.
  EXPECT_NEAR(number(csv_rows(inside.out)[51][1]), std::sqrt(0.1), 1e-15);  // log-log midpoint
}

TEST(SuiteTool, ScaleWritesFactorsReportAndVerdict) {
  TempDir dir;
  // Three records for ec8 at a low target: met; the same under asce7-16: too few pairs.
  const std::vector<std::string> common = {"--code", "ec8", "--ag", "0.05", "--ground", "B",
                                           "--structure", "0.5", "--in-unit", "g", "--out-dir",
                                           dir.path().string(), kSample, kSample005, kSample};
  // The command and rule go first and the shared tail is appended, so this run and the later
  // asce7-16 one differ in nothing but the rule.
  std::vector<std::string> ec8 = {"scale", "--rule", "ec8"};
  ec8.insert(ec8.end(), common.begin(), common.end());
  const auto met = suite(ec8);
  ASSERT_EQ(met.exit_code, 0) << met.err << met.out;
  EXPECT_NE(met.out.find("verdict: met\n"), std::string::npos) << met.out;
  const auto factors = csv_rows(read_file(dir / "factors.csv"));
  ASSERT_EQ(factors.size(), 4u);
  EXPECT_EQ(factors[0], (std::vector<std::string>{"record", "factor", "suite_factor", "applied_factor"}));
  EXPECT_EQ(factors[1][0], "sample.csv");
  EXPECT_EQ(factors[1][1], factors[3][1]);  // one record twice, one factor
  // Exact equality holds only if each factor is printed with enough digits to recover its double.
  // Shortening the printed numbers would break this check and the ratio check below.
  EXPECT_EQ(number(factors[1][3]), number(factors[1][1]) * number(factors[1][2]));
  const auto report = csv_rows(read_file(dir / "report.csv"));
  ASSERT_EQ(report[0], (std::vector<std::string>{"period", "target", "mean", "ratio", "bound"}));
  // No range is given here, so the band comes from the structure's period: 0.2 x 0.5 = 0.1 s up to
  // 2 x 0.5 = 1 s.
  EXPECT_EQ(number(report[1][0]), 0.2 * 0.5);
  EXPECT_EQ(number(report.back()[0]), 2 * 0.5);
  for (std::size_t i = 1; i < report.size(); ++i) {
    // The rule asks for a mean of at least 0.9 of the target at each period. The tiny slack allows
    // for rounding where scaling brings the lowest ratio to just 0.9.
    EXPECT_GE(number(report[i][3]), 0.9 * (1 - 1e-12)) << report[i][0];
    EXPECT_EQ(number(report[i][3]), number(report[i][2]) / number(report[i][1]));
  }

  std::vector<std::string> asce = {"scale", "--rule", "asce7-16"};
  asce.insert(asce.end(), common.begin(), common.end());
  const auto not_met = suite(asce);
  // A missed rule is a verdict, not a refusal, so the status is 1 and the reason goes to standard
  // output.
  EXPECT_EQ(not_met.exit_code, 1) << not_met.err;
  EXPECT_NE(not_met.out.find("reason: too few records: 3, the asce7-16 rule asks for at least 11\n"),
            std::string::npos) << not_met.out;
}

// Outputs are written whole or not at all: an older factors table is replaced by a new file (a
// hard link to it keeps the older bytes), and a name that is a folder is refused, naming it.
TEST(SuiteTool, OutputsAreReplacedWholeAndAFolderIsRefused) {
  TempDir dir;
  testing_support::write_file(dir / "factors.csv", "older\n");
  // Both names now share one file, so truncating and rewriting factors.csv in place would show
  // through older.csv as well.
  std::filesystem::create_hard_link(dir / "factors.csv", dir / "older.csv");
  const std::vector<std::string> scale = {"scale", "--rule", "none", "--code", "ec8", "--ag", "0.05",
                                          "--ground", "B", "--range", "0.1,1", "--in-unit", "g",
                                          "--out-dir", dir.path().string(), kSample};
  const auto done = suite(scale);
  ASSERT_EQ(done.exit_code, 0) << done.err << done.out;
  EXPECT_EQ(read_file(dir / "older.csv"), "older\n");
  // rfind with position 0 can match only at the very start, so a result of 0 means the text begins
  // with the fragment. The same idiom serves as a prefix test further down.
  EXPECT_EQ(read_file(dir / "factors.csv").rfind("record,factor", 0), 0u);

  // The first run left a regular file under this name, and a directory cannot be created until it
  // is gone.
  std::filesystem::remove(dir / "report.csv");
  std::filesystem::create_directory(dir / "report.csv");
  const auto refused = suite(scale);
  EXPECT_EQ(refused.exit_code, 2) << refused.out;
  EXPECT_NE(refused.err.find("report.csv: cannot be written: "), std::string::npos) << refused.err;
}

TEST(SuiteTool, ScalesRecordsOfAnyFormatTheReadersTake) {
  TempDir dir;
  const std::string agency = SPECTRA_FIXTURES "/agency/";
  // No input unit is given, yet the run must succeed, whereas the refusal test expects sample.csv
  // to be turned down without one. The plus sign joins two files into one record, so four files
  // make three records and, with the header, four rows.
  const auto run = suite({"scale", "--rule", "none", "--code", "asce7-16", "--sds", "1", "--sd1",
                          "0.6", "--tl", "8", "--range", "0.1,2", "--out-dir", dir.path().string(),
                          agency + "20161113_110300_HSES_20.V1A",
                          agency + "HL.DLFA..HNE.D.20190728.160908.C.ACC.ASC+" + agency +
                              "HL.DLFA..HNN.D.20190728.160908.C.ACC.ASC",
                          agency + "0111b.smc"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const auto factors = csv_rows(read_file(dir / "factors.csv"));
  ASSERT_EQ(factors.size(), 4u);
  EXPECT_EQ(factors[1][0], "20161113_110300_HSES_20.V1A");
  EXPECT_EQ(factors[2][0], "HL.DLFA..HNE.D.20190728.160908.C.ACC.ASC");  // a pair by its first
  EXPECT_EQ(factors[3][0], "0111b.smc");
  for (std::size_t k = 1; k < 4; ++k) EXPECT_EQ(factors[k][2], "1");  // no rule, no suite factor
}

TEST(SuiteTool, MatchWritesARecordWhoseSpectrumIsItsReport) {
  TempDir dir;
  const auto run = suite({"match", "--code", "ec8", "--ag", "0.2", "--ground", "C", "--range",
                          "0.1,2", "--in-unit", "g", "--out-dir", dir.path().string(), kSample});
  ASSERT_EQ(run.exit_code, 0) << run.err << run.out;
  EXPECT_EQ(run.out.rfind("sample.csv: matched after ", 0), 0u) << run.out;
  const base::Result<formats::Record> read =
      formats::read_columns((dir / "sample.matched.csv").string(), 0);
  ASSERT_TRUE(read.ok()) << read.problem().text();
  const formats::Record& matched = *read;
  ASSERT_EQ(matched.components.size(), 1u);
  EXPECT_EQ(matched.components[0].name, "H1_g_matched");
  EXPECT_EQ(matched.components[0].samples.size(), 2000u);
  // The float literal matters: 0.01f and 0.01 are different values once widened to double.
  EXPECT_EQ(matched.dt, 0.01f);

  const auto report = csv_rows(read_file(dir / "sample.match.csv"));
  ASSERT_EQ(report[0], (std::vector<std::string>{"period", "target", "spectrum", "misfit"}));
  std::vector<double> periods;
  for (std::size_t i = 1; i < report.size(); ++i) periods.push_back(number(report[i][0]));
  const std::vector<double> samples(matched.components[0].samples.begin(),
                                    matched.components[0].samples.end());
  // Only the first of the three components carries samples, which is why sd[0] is the one read
  // below.
  const engine::Record<double> record{matched.dt, static_cast<std::int64_t>(samples.size()),
                                    {samples, {}, {}}};
  // The match run names no damping, so 0.05 has to agree with the program's default, or the
  // spectra would differ.
  const auto rows = engine::sweep_spectra<double>(0.05, record, periods);
  for (std::size_t i = 0; i < periods.size(); ++i) {
    const double psa = engine::pseudo_spectral_acceleration(periods[i], rows[i].sd[0]);
    // Row 0 of the report is its header, hence i + 1. Comparing texts demands the same double, so
    // the reported spectrum must be that of the samples as they stand in the written file, not of
    // values that lose digits on the way there.
    EXPECT_EQ(design::double_text(psa), report[i + 1][2]) << periods[i];
    // The misfit can have either sign, so its size is what is bounded.
    EXPECT_LE(std::abs(number(report[i + 1][3])), 0.10);
  }
#ifdef SPECTRA_BATCH_BINARY
  // The batch reads the matched record as it reads any columns file.
  const auto batch = run_process({SPECTRA_BATCH_BINARY, "--in-unit", "g", "-q", "-o",
                                  (dir / "tables").string(), (dir / "sample.matched.csv").string()});
  EXPECT_EQ(batch.exit_code, 0) << batch.err;
  EXPECT_TRUE(std::filesystem::exists(dir / "tables" / "sample.matched-h0.05.csv"));
#endif
  const std::string measures = read_file(dir / "measures.csv");
  // The prefix runs past the header into the first data row, so it also fixes pga as the first
  // measure listed.
  EXPECT_EQ(measures.rfind("record,component,measure,before,after\nsample.csv,1,pga,", 0), 0u);
  EXPECT_NE(measures.find("sample.csv,1,d5_95,"), std::string::npos);
}

TEST(SuiteTool, RefusesWithAReason) {
  struct Case {
    std::vector<std::string> arguments;
    const char* message;
  };
  // Several cases lack more than the thing they name, so they also fix the order of the checks.
  // The unknown rule is reported although no record is given, and the missing period range
  // although the unit is missing too.
  const Case cases[] = {
      {{}, "no command"},
      {{"fit"}, "unknown command 'fit'"},
      {{"target"}, "no target"},
      {{"target", "--code", "ec8", "--ag", "0.2"}, "--ground"},
      {{"target", "--code", "asce7-16", "--sds", "1", "--sd1", "x", "--tl", "8"}, "not a number"},
      {{"scale", "--rule", "nehrp", "--code", "ec8", "--ag", "0.2", "--ground", "C"}, "--rule"},
      {{"scale", "--code", "ec8", "--ag", "0.2", "--ground", "C", "--range", "0.1,1"}, "no record"},
      {{"match", "--code", "ec8", "--ag", "0.2", "--ground", "C", kSample}, "no period range"},
      {{"match", "--code", "ec8", "--ag", "0.2", "--ground", "C", "--range", "0.1,1", kSample},
       "unit"},
      {{"target", "--bogus"}, "unknown option --bogus"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = c.arguments;
    const auto run = suite(arguments);
    EXPECT_EQ(run.exit_code, 2) << c.message;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(run.err.rfind("spectra-suite: ", 0), 0u) << run.err;
    // A refused command leaves standard output empty, so a caller redirecting it to a file gets no
    // partial table.
    EXPECT_TRUE(run.out.empty());
  }
}

TEST(SuiteTool, HelpNamesEveryOption) {
  // Help that is asked for succeeds and goes to standard output, unlike a run with no arguments,
  // which is refused. A new option has to be added to the list below by hand to be covered.
  const auto run = suite({"--help"});
  ASSERT_EQ(run.exit_code, 0);
  for (const char* option :
       {"--code", "--sds", "--sd1", "--tl", "--mce", "--ag", "--ground", "--type", "--table",
        "--table-unit", "--range", "--structure", "--rule", "--max-factor", "--tolerance",
        "--mean-tolerance", "--iterations", "--component", "--pair", "--damping", "--format",
        "--in-unit", "--out-dir", "--help"}) {
    EXPECT_NE(run.out.find(option), std::string::npos) << option;
  }
}

}  // namespace
