// End-to-end: the real program with real standard input, files and signals; bytes compared.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/support/process.h"

namespace {

using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::read_file;
using testing_support::run_process;
using testing_support::TempDir;
using testing_support::write_file;

const std::string kFixtures = std::string(SPECTRA_FIXTURES) + "/run";

constexpr char kPrompt1[] = "\r\n Enter File Name for Ground Motion Acceleraration:\r\n";
constexpr char kPrompt2[] = "\r\n Enter Damping Factor\r\n";
constexpr char kPrompt3[] = "\r\n Enter Output File Name (*.csv)\r\n";
constexpr char kHeader[] =
    " period(s), acc 1, acc 2, acc 3, vel 1, vel 2, vel 3, dis 1, dis 2, dis 3\r\n";
constexpr std::size_t kRowBytes = 161;
constexpr std::size_t kTableBytes = sizeof kHeader - 1 + 500 * kRowBytes;

// Runs the program in `dir` with the given console input.
ProcessResult run_spectra(const TempDir& dir, const std::string& input, ProcessOptions options = {}) {
  options.cwd = dir.path();
  options.input = input;
  return run_process({SPECTRA_BINARY}, options);
}

std::string console(const std::string& echo) {
  return std::string(kPrompt1) + echo + kPrompt2 + kPrompt3;
}

// The report the run ends with when console input gives out or is malformed.
std::string console_report(const std::string& first_line, const char* format) {
  return first_line + "\r\napparent state: unit 5 (unnamed)\r\nlast format: " + format +
         "\r\nlately reading sequential formatted external IO\r\n";
}

std::string file_report(const std::string& first_line, const std::string& name,
                        const char* format, const char* direction) {
  std::string report = first_line + "\r\napparent state: unit 11 named " + name + "\r\n";
  if (format != nullptr) report += std::string("last format: ") + format + "\r\n";
  return report + "lately " + direction + " sequential formatted external IO\r\n";
}

void expect_abnormal_end(const ProcessResult& r) {
  EXPECT_EQ(r.signal, SIGABRT);
  EXPECT_EQ(r.exit_code, -1);
}

class Run : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(dir_ / "small.csv", read_file(kFixtures + "/small.csv"));
    expected_table_ = read_file(kFixtures + "/small-h05.csv");
    ASSERT_EQ(expected_table_.size(), kTableBytes);
  }
  TempDir dir_;
  std::string expected_table_;
};

TEST_F(Run, WritesTheConsoleRecordsAndTheTable) {
  ProcessResult r = run_spectra(dir_, "small.csv\n0.05\nout.csv\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, console(" nn and DT= 20  0.00999999978\r\n"));
  EXPECT_EQ(read_file(dir_ / "out.csv"), expected_table_);
}

TEST_F(Run, AcceptsCrLfAnswers) {
  ProcessResult r = run_spectra(dir_, "small.csv\r\n0.05\r\nout.csv\r\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(read_file(dir_ / "out.csv"), expected_table_);
}

TEST_F(Run, CutsAnOlderLongerTableAndExtendsAShorterOne) {
  for (std::size_t old_size : {kTableBytes + 4096, std::size_t{10}}) {
    write_file(dir_ / "out.csv", std::string(old_size, 'x'));
    ProcessResult r = run_spectra(dir_, "small.csv\n0.05\nout.csv\n");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(read_file(dir_ / "out.csv"), expected_table_) << "old size " << old_size;
  }
}

TEST_F(Run, TheSameNameForBothFilesReplacesTheRecordWithTheTable) {
  ProcessResult r = run_spectra(dir_, "small.csv\n0.05\nsmall.csv\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(read_file(dir_ / "small.csv"), expected_table_);
}

TEST_F(Run, NamesAreCutToTwentyCharactersAndKeepLeadingBlanks) {
  write_file(dir_ / "  small-record-20chr", read_file(dir_ / "small.csv"));
  ProcessResult r =
      run_spectra(dir_, "  small-record-20chrIGNORED\n0.05\n table-name-twenty-cX.csv\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(read_file(dir_ / " table-name-twenty-c"), expected_table_);
}

TEST_F(Run, ANulInATypedNameEndsTheName) {
  ProcessResult r = run_spectra(dir_, std::string("small.csv\0junk\n0.05\nout.csv\n", 29));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(read_file(dir_ / "out.csv"), expected_table_);
}

TEST_F(Run, ANullDampingAnswerMeansNoDamping) {
  ProcessResult typed = run_spectra(dir_, "small.csv\n0\nzero.csv\n");
  ProcessResult null = run_spectra(dir_, "small.csv\n,\nnull.csv\n");
  ProcessResult slash = run_spectra(dir_, "small.csv\n/\nslash.csv\n");
  EXPECT_EQ(null.exit_code, 0) << null.err;
  EXPECT_EQ(slash.exit_code, 0) << slash.err;
  EXPECT_EQ(read_file(dir_ / "null.csv"), read_file(dir_ / "zero.csv"));
  EXPECT_EQ(read_file(dir_ / "slash.csv"), read_file(dir_ / "zero.csv"));
  EXPECT_NE(read_file(dir_ / "zero.csv"), expected_table_);
}

TEST_F(Run, DampingAnswerPassesOverEmptyLinesAndDiscardsTheRestOfItsLine) {
  ProcessResult r = run_spectra(dir_, "small.csv\n\n  \n0.05 0.1 junk\nout.csv\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(read_file(dir_ / "out.csv"), expected_table_);
}

// Console input that ends or goes wrong at each prompt: exact report, abnormal end, and no
// table touched.
struct ConsoleFailure {
  const char* label;
  std::string input;
  std::string out;  // console records written before the failure
  std::string err;
};

void PrintTo(const ConsoleFailure& c, std::ostream* os) { *os << c.label; }

class ConsoleFailures : public Run, public ::testing::WithParamInterface<ConsoleFailure> {};

TEST_P(ConsoleFailures, EndTheRunWithTheReport) {
  const ConsoleFailure& c = GetParam();
  ProcessResult r = run_spectra(dir_, c.input);
  expect_abnormal_end(r);
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.err, c.err);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "out.csv"));
}

const std::string kEcho = " nn and DT= 20  0.00999999978\r\n";
// The console records of a run of the small record up to the damping prompt and up to the
// table name prompt.
const std::string kUpToDamping = kPrompt1 + kEcho + kPrompt2;
const std::string kUpToTableName = kUpToDamping + kPrompt3;

INSTANTIATE_TEST_SUITE_P(
    Cases, ConsoleFailures,
    ::testing::Values(
        ConsoleFailure{"no_input", "", kPrompt1, console_report("fmt: end of file", "(A20)")},
        ConsoleFailure{"name_without_line_end", "small", kPrompt1,
                       console_report("fmt: end of file", "(A20)")},
        ConsoleFailure{"input_ends_at_damping", "small.csv\n", kUpToDamping,
                       console_report("list in: end of file", "list io")},
        ConsoleFailure{"damping_not_a_number", "small.csv\nabc\nout.csv\n", kUpToDamping,
                       console_report("invalid number: incomprehensible list input", "list io")},
        ConsoleFailure{"damping_bad_exponent", "small.csv\n1.0E\nout.csv\n", kUpToDamping,
                       console_report("exponent field: incomprehensible list input", "list io")},
        ConsoleFailure{"damping_bad_repeat", "small.csv\n0*0.05\nout.csv\n", kUpToDamping,
                       console_report("bad repetition count: incomprehensible list input",
                                      "list io")},
        ConsoleFailure{"input_ends_at_table_name", "small.csv\n0.05\n", kUpToTableName,
                       console_report("fmt: end of file", "(A20)")},
        ConsoleFailure{"damping_without_line_end", "small.csv\n0.05", kUpToTableName,
                       console_report("read start: end of file", "(A20)")}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(Run, ANameOfTwentyCharactersWithoutLineEndFailsAtTheDampingRead) {
  write_file(dir_ / "small-record-20chars", read_file(dir_ / "small.csv"));
  ProcessResult r = run_spectra(dir_, "small-record-20chars");
  expect_abnormal_end(r);
  EXPECT_EQ(r.out, kUpToDamping);
  EXPECT_EQ(r.err, console_report("read start: end of file", "list io"));
}

TEST_F(Run, AMissingRecordFileLeavesAnEmptyFileAndTheEndOfFileReport) {
  ProcessResult r = run_spectra(dir_, "quake.txt\n0.05\nout.csv\n");
  expect_abnormal_end(r);
  EXPECT_EQ(r.out, kPrompt1);
  EXPECT_EQ(r.err, file_report("list in: end of file", "quake.txt", "list io", "reading"));
  ASSERT_TRUE(std::filesystem::exists(dir_ / "quake.txt"));
  EXPECT_EQ(std::filesystem::file_size(dir_ / "quake.txt"), 0u);
}

TEST_F(Run, AMalformedSampleEndsTheRunBeforeAnyTable) {
  struct Case {
    const char* record;
    const char* first_line;
  };
  const Case cases[] = {
      {"time,NS,EW,UD\n0.00,1,2,3\n0.01,abc,2,3\n0.02,1,2,3\n",
       "invalid number: incomprehensible list input"},
      // An exponent letter without digits names the exponent field.
      {"time,NS,EW,UD\n0.00,1.5E,2,3\n", "exponent field: incomprehensible list input"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first_line);
    write_file(dir_ / "quake.txt", c.record);
    ProcessResult r = run_spectra(dir_, "quake.txt\n0.05\nout.csv\n");
    expect_abnormal_end(r);
    EXPECT_EQ(r.err, file_report(c.first_line, "quake.txt", "list io", "reading"));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "out.csv"));
  }
}

TEST_F(Run, ABlankNameIsANullFileName) {
  ProcessResult r = run_spectra(dir_, "\n");
  expect_abnormal_end(r);
  EXPECT_EQ(r.err, file_report("open: null file name", "", nullptr, "reading"));
}

TEST_F(Run, ARecordInAMissingFolderIsReportedWithTheSystemError) {
  ProcessResult r = run_spectra(dir_, "nowhere/quake.txt\n");
  expect_abnormal_end(r);
  EXPECT_EQ(r.err, file_report("open: No such file or directory", "nowhere/quake.txt", nullptr,
                               "reading"));
}

TEST_F(Run, AReadOnlyTableFileIsLeftUnchanged) {
  write_file(dir_ / "ro.csv", "old table\n");
  chmod((dir_ / "ro.csv").c_str(), 0444);
  SKIP_UNLESS_PERMISSION_BITS_BIND();
  ProcessOptions bound;
  bound.bound_by_permissions = true;
  ProcessResult r = run_spectra(dir_, "small.csv\n0.05\nro.csv\n", bound);
  expect_abnormal_end(r);
  EXPECT_EQ(r.out, console(kEcho));
  EXPECT_EQ(r.err, file_report("list output start: can't write file", "ro.csv", "list io",
                               "writing"));
  EXPECT_EQ(read_file(dir_ / "ro.csv"), "old table\n");
}

TEST_F(Run, AReadOnlyRecordFileIsReadNormally) {
  chmod((dir_ / "small.csv").c_str(), 0444);
  SKIP_UNLESS_PERMISSION_BITS_BIND();
  ProcessOptions bound;
  bound.bound_by_permissions = true;
  ProcessResult r = run_spectra(dir_, "small.csv\n0.05\nout.csv\n", bound);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(read_file(dir_ / "out.csv"), expected_table_);
}

TEST_F(Run, AFullDeviceEndsTheRunAtTheHeader) {
  ProcessResult r = run_spectra(dir_, "small.csv\n0.05\n/dev/full\n");
  expect_abnormal_end(r);
  EXPECT_EQ(r.err, file_report("write: No space left on device", "/dev/full", "list io",
                               "writing"));
}

// A write that fails in the middle of the table (here a file size limit that lets only part of
// row 11 through): the run ends with the system error, and the table holds the header and rows
// 1 ... 10 whole, nothing of row 11.
TEST_F(Run, AFailedRowWriteLeavesTheWholeRowsBeforeIt) {
  ProcessOptions limited;
  const std::size_t ten_rows = sizeof kHeader - 1 + 10 * kRowBytes;
  limited.file_size_limit = static_cast<long>(ten_rows + 80);
  write_file(dir_ / "out.csv", "");
  ProcessResult r = run_spectra(dir_, "small.csv\n0.05\nout.csv\n", limited);
  expect_abnormal_end(r);
  EXPECT_EQ(r.err, file_report("write: File too large", "out.csv",
                               "(F15.8,9(\x02,\x02,E15.8))", "writing"));
  EXPECT_EQ(read_file(dir_ / "out.csv"), expected_table_.substr(0, ten_rows));
}

TEST_F(Run, ARecordOverTheCapacityEndsTheRunBeforeTheDampingPrompt) {
  std::string record = "time,a,b,c\n";
  for (int k = 0; k <= 33000; ++k) record += std::to_string(k) + ",1,2,3\n";
  write_file(dir_ / "big.csv", record);
  ProcessResult r = run_spectra(dir_, "big.csv\n0.05\nout.csv\n");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, kPrompt1);
  EXPECT_EQ(r.err, "more than 33000 samples in the record file\r\n");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "out.csv"));
}

TEST_F(Run, ARecordOfOnlyAHeaderGivesFiveHundredZeroRows) {
  write_file(dir_ / "head.csv", "time,NS,EW,UD\n");
  ProcessResult r = run_spectra(dir_, "head.csv\n0.05\nout.csv\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, console(" nn and DT= 0  0.\r\n"));
  std::string table = read_file(dir_ / "out.csv");
  ASSERT_EQ(table.size(), kTableBytes);
  std::string zeros;
  for (int k = 0; k < 9; ++k) zeros += ", 0.00000000E+00";
  EXPECT_EQ(table.substr(sizeof kHeader - 1, kRowBytes), "     0.01000000" + zeros + "\r\n");
  EXPECT_EQ(table.substr(kTableBytes - kRowBytes), "     5.00000000" + zeros + "\r\n");
}

// A long record whose sweep an interrupt cuts short: the table holds the header and whole
// rows only, each equal to the row of a complete run, and no byte of an older, longer file.
TEST_F(Run, AnInterruptDuringTheSweepLeavesWholeRows) {
  std::string record = "time,a,b,c\n";
  for (long long k = 0; k < 33000; ++k) {
    record += std::to_string(k) + "e-2," + std::to_string((k * 7919) % 2001 - 1000) + "e-3," +
              std::to_string((k * 104729) % 1999 - 999) + "e-3," +
              std::to_string((k * 31) % 201 - 100) + "e-3\n";
  }
  write_file(dir_ / "long.csv", record);
  ProcessResult full = run_spectra(dir_, "long.csv\n0.05\nfull.csv\n");
  ASSERT_EQ(full.exit_code, 0) << full.err;
  std::string complete = read_file(dir_ / "full.csv");
  ASSERT_EQ(complete.size(), kTableBytes);

  bool interrupted = false;
  for (int attempt = 0; attempt < 20 && !interrupted; ++attempt) {
    write_file(dir_ / "cut.csv", std::string(kTableBytes + 1000, '#'));
    ProcessOptions options;
    auto path = dir_ / "cut.csv";
    options.send_signal_when = [&path](const std::string&) {
      // The first row has replaced the older content's start.
      std::string now = read_file(path);
      return now.size() > sizeof kHeader && now[sizeof kHeader - 1] == ' ';
    };
    ProcessResult r = run_spectra(dir_, "long.csv\n0.05\ncut.csv\n", options);
    std::string table = read_file(dir_ / "cut.csv");
    if (r.exit_code == 0) continue;  // the run finished before the interrupt reached it
    interrupted = true;
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "Interrupt\r\n");
    ASSERT_GE(table.size(), sizeof kHeader - 1);
    EXPECT_EQ((table.size() - (sizeof kHeader - 1)) % kRowBytes, 0u) << table.size();
    EXPECT_LT(table.size(), kTableBytes);
    EXPECT_EQ(table, complete.substr(0, table.size()));
  }
  EXPECT_TRUE(interrupted) << "no run was caught before its end";
}

TEST_F(Run, TerminationEndsTheRunWithStatusOne) {
  ProcessOptions options;
  options.close_input = false;  // the program waits at the first prompt
  options.send_signal_when = [](const std::string& out) { return out == kPrompt1; };
  options.signal_to_send = SIGTERM;
  ProcessResult r = run_spectra(dir_, "", options);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "Killed\r\n");
}

TEST_F(Run, IgnoresCommandLineArguments) {
  ProcessOptions options;
  options.cwd = dir_.path();
  options.input = "small.csv\n0.05\nout.csv\n";
  ProcessResult r = run_process({SPECTRA_BINARY, "--help", "x"}, options);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(read_file(dir_ / "out.csv"), expected_table_);
}

}  // namespace
