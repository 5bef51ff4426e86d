// End-to-end: the real program with real standard input, files and signals; bytes compared.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/report.h"
#include "tests/support/spectra_run.h"

namespace {

using testing_support::expected_report;
using testing_support::is_whole_rows_of;
using testing_support::kHeader;
using testing_support::kHeaderBytes;
using testing_support::kPrompt1;
using testing_support::kPrompt2;
using testing_support::kPrompt3;
using testing_support::kRowBytes;
using testing_support::kTableBytes;
using testing_support::long_record;
using testing_support::over_capacity_record;
using testing_support::run_spectra;
using testing_support::kLatelyReading;
using testing_support::kLatelyWriting;
using testing_support::kNameLayoutText;
using testing_support::kRowLayoutText;
using testing_support::named_unit;
using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::read_file;
using testing_support::run_process;
using testing_support::TempDir;
using testing_support::unnamed_unit;
using testing_support::write_file;

std::string console(const std::string& echo) {
  return std::string(kPrompt1) + echo + kPrompt2 + kPrompt3;
}

// The report of a run that fails on console input, and on the file unit.
std::string console_report(std::string_view first_line, std::string_view format) {
  return expected_report(first_line, unnamed_unit(5), format);
}
std::string file_report(std::string_view first_line, std::string_view name, std::string_view format,
                        std::string_view lately) {
  return expected_report(first_line, named_unit(11, name), format, lately);
}

void expect_abnormal_end(const ProcessResult& r) {
  EXPECT_EQ(r.signal, SIGABRT);
  EXPECT_EQ(r.exit_code, -1);
}

// A file in the run's folder before or after a run: its content, or nullopt for no such file
// (before a run: a copy of the small record).
struct File {
  std::string name;
  std::optional<std::string> content;
  mode_t mode = 0644;
};

class Run : public testing_support::SmallRecordRun {
 protected:
  void place_files(const std::vector<File>& files) {
    for (const File& f : files) {
      const auto path = dir_ / f.name;
      write_file(path, f.content ? *f.content : read_file(dir_ / "small.csv"));
      chmod(path.c_str(), f.mode);
    }
  }
};

const std::string kEcho = " nn and DT= 20  0.00999999978\r\n";
// The console records of a run of the small record up to the damping prompt and up to the
// table name prompt.
const std::string kUpToDamping = kPrompt1 + kEcho + kPrompt2;
const std::string kUpToTableName = kUpToDamping + kPrompt3;

// Every run that writes the table: the console answers, files set up first, and the name under
// which the table of the small record at 5 % damping must stand afterwards.
struct TableRun {
  const char* label;
  std::string input;
  std::string table;  // the file that must hold the table
  std::vector<File> before = {};
  std::vector<std::string> arguments = {};
  bool needs_permission_bits = false;
};

void PrintTo(const TableRun& c, std::ostream* os) { *os << c.label; }

class TableRuns : public Run, public ::testing::WithParamInterface<TableRun> {};

TEST_P(TableRuns, WriteTheWholeTable) {
  const TableRun& c = GetParam();
  if (c.needs_permission_bits) SKIP_UNLESS_PERMISSION_BITS_BIND();
  place_files(c.before);
  ProcessOptions options;
  options.bound_by_permissions = c.needs_permission_bits;
  options.cwd = dir_.path();
  options.input = c.input;
  std::vector<std::string> argv{SPECTRA_BINARY};
  argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
  ProcessResult r = run_process(argv, options);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, console(kEcho));
  EXPECT_EQ(read_file(dir_ / c.table), expected_table_);
}

const std::string kOlderLonger(kTableBytes + 4096, 'x');

INSTANTIATE_TEST_SUITE_P(
    Cases, TableRuns,
    ::testing::Values(
        TableRun{"plain", "small.csv\n0.05\nout.csv\n", "out.csv"},
        TableRun{"crlf_answers", "small.csv\r\n0.05\r\nout.csv\r\n", "out.csv"},
        // An older, longer table is cut to the new one; a shorter one is overwritten and extended.
        TableRun{"older_longer_table", "small.csv\n0.05\nout.csv\n", "out.csv",
                 {{"out.csv", kOlderLonger}}},
        TableRun{"older_shorter_table", "small.csv\n0.05\nout.csv\n", "out.csv",
                 {{"out.csv", "xxxxxxxxxx"}}},
        // The record, read and closed unchanged, is then replaced by the table.
        TableRun{"same_name_for_both", "small.csv\n0.05\nsmall.csv\n", "small.csv"},
        // Names are cut to 20 characters and keep their leading blanks.
        TableRun{"names_cut_to_twenty",
                 "  small-record-20chrIGNORED\n0.05\n table-name-twenty-cX.csv\n",
                 " table-name-twenty-c", {{"  small-record-20chr", std::nullopt}}},
        TableRun{"nul_ends_a_name", std::string("small.csv\0junk\n0.05\nout.csv\n", 29),
                 "out.csv"},
        // The damping read passes over empty lines and discards the rest of its line.
        TableRun{"damping_after_empty_lines", "small.csv\n\n  \n0.05 0.1 junk\nout.csv\n",
                 "out.csv"},
        TableRun{"read_only_record", "small.csv\n0.05\nout.csv\n", "out.csv",
                 {{"small.csv", std::nullopt, 0444}}, {}, true},
        TableRun{"arguments_ignored", "small.csv\n0.05\nout.csv\n", "out.csv", {},
                 {"--help", "x"}}),
    [](const auto& info) { return std::string(info.param.label); });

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

// Every way a run fails: the console records written before the failure, the exact report or
// message, the ending, and what became of the files (never a table where none should be).
struct RunFailure {
  const char* label;
  std::string input;
  std::string out;
  std::string err;
  std::vector<File> before = {};
  std::vector<File> after = {};  // out.csv must not exist unless listed here
  int exit_code = -1;       // -1: the abnormal end of a fatal report
  bool needs_permission_bits = false;
};

void PrintTo(const RunFailure& c, std::ostream* os) { *os << c.label; }

class RunFailures : public Run, public ::testing::WithParamInterface<RunFailure> {};

TEST_P(RunFailures, EndTheRunAsReported) {
  const RunFailure& c = GetParam();
  if (c.needs_permission_bits) SKIP_UNLESS_PERMISSION_BITS_BIND();
  place_files(c.before);
  ProcessOptions options;
  options.bound_by_permissions = c.needs_permission_bits;
  ProcessResult r = run_spectra(dir_, c.input, options);
  if (c.exit_code < 0) {
    expect_abnormal_end(r);
  } else {
    EXPECT_EQ(r.exit_code, c.exit_code);
  }
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.err, c.err);
  bool table_listed = false;
  for (const File& f : c.after) {
    table_listed |= f.name == "out.csv";
    if (f.content) {
      EXPECT_EQ(read_file(dir_ / f.name), *f.content) << f.name;
    } else {
      EXPECT_FALSE(std::filesystem::exists(dir_ / f.name)) << f.name;
    }
  }
  if (!table_listed) {
    EXPECT_FALSE(std::filesystem::exists(dir_ / "out.csv"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunFailures,
    ::testing::Values(
        // Console input that ends or goes wrong at each prompt.
        RunFailure{"no_input", "", kPrompt1, console_report("fmt: end of file", kNameLayoutText)},
        RunFailure{"name_without_line_end", "small", kPrompt1,
                   console_report("fmt: end of file", kNameLayoutText)},
        RunFailure{"name_of_twenty_without_line_end", "small-record-20chars", kUpToDamping,
                   console_report("read start: end of file", "list io"),
                   {{"small-record-20chars", std::nullopt}}},
        RunFailure{"input_ends_at_damping", "small.csv\n", kUpToDamping,
                   console_report("list in: end of file", "list io")},
        RunFailure{"damping_not_a_number", "small.csv\nabc\nout.csv\n", kUpToDamping,
                   console_report("invalid number: incomprehensible list input", "list io")},
        RunFailure{"damping_bad_exponent", "small.csv\n1.0E\nout.csv\n", kUpToDamping,
                   console_report("exponent field: incomprehensible list input", "list io")},
        RunFailure{"damping_bad_repeat", "small.csv\n0*0.05\nout.csv\n", kUpToDamping,
                   console_report("bad repetition count: incomprehensible list input",
                                  "list io")},
        RunFailure{"input_ends_at_table_name", "small.csv\n0.05\n", kUpToTableName,
                   console_report("fmt: end of file", kNameLayoutText)},
        RunFailure{"damping_without_line_end", "small.csv\n0.05", kUpToTableName,
                   console_report("read start: end of file", kNameLayoutText)},
        // The record file.
        RunFailure{"blank_name", "\n", kPrompt1,
                   file_report("open: null file name", "", "", kLatelyReading)},
        RunFailure{"missing_folder", "nowhere/quake.txt\n", kPrompt1,
                   file_report("open: No such file or directory", "nowhere/quake.txt", "",
                               kLatelyReading)},
        // A missing record file is created empty and stays behind.
        RunFailure{"missing_record_file", "quake.txt\n0.05\nout.csv\n", kPrompt1,
                   file_report("list in: end of file", "quake.txt", "list io", kLatelyReading),
                   {},
                   {{"quake.txt", ""}}},
        RunFailure{"word_in_a_sample", "quake.txt\n0.05\nout.csv\n", kPrompt1,
                   file_report("invalid number: incomprehensible list input", "quake.txt",
                               "list io", kLatelyReading),
                   {{"quake.txt", "time,NS,EW,UD\n0.00,1,2,3\n0.01,abc,2,3\n0.02,1,2,3\n"}}},
        RunFailure{"exponent_letter_without_digits", "quake.txt\n0.05\nout.csv\n", kPrompt1,
                   file_report("exponent field: incomprehensible list input", "quake.txt",
                               "list io", kLatelyReading),
                   {{"quake.txt", "time,NS,EW,UD\n0.00,1.5E,2,3\n"}}},
        RunFailure{"over_capacity", "big.csv\n0.05\nout.csv\n", kPrompt1,
                   "more than 33000 samples in the record file\r\n",
                   {{"big.csv", over_capacity_record()}},
                   {},
                   1},
        // The table file.
        RunFailure{"read_only_table", "small.csv\n0.05\nro.csv\n", console(kEcho),
                   file_report("list output start: can't write file", "ro.csv", "list io",
                               kLatelyWriting),
                   {{"ro.csv", "old table\n", 0444}},
                   {{"ro.csv", "old table\n"}},
                   -1,
                   true},
        RunFailure{"full_device", "small.csv\n0.05\n/dev/full\n", console(kEcho),
                   file_report("write: No space left on device", "/dev/full", "list io",
                               kLatelyWriting)}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(Run, ARecordOfOnlyAHeaderGivesFiveHundredZeroRows) {
  write_file(dir_ / "head.csv", "time,NS,EW,UD\n");
  ProcessResult r = run_spectra(dir_, "head.csv\n0.05\nout.csv\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, console(" nn and DT= 0  0.\r\n"));
  std::string table = read_file(dir_ / "out.csv");
  ASSERT_EQ(table.size(), kTableBytes);
  std::string zeros;
  for (int k = 0; k < 9; ++k) zeros += ", 0.00000000E+00";
  EXPECT_EQ(table.substr(kHeaderBytes, kRowBytes), "     0.01000000" + zeros + "\r\n");
  EXPECT_EQ(table.substr(kTableBytes - kRowBytes), "     5.00000000" + zeros + "\r\n");
}

// A long record whose sweep an interrupt cuts short: the table holds the header and whole
// rows only, each equal to the row of a complete run, and no byte of an older, longer file --
// nor, with the error stream closed at the start, the interrupt's message.
TEST_F(Run, AnInterruptDuringTheSweepLeavesWholeRows) {
  write_file(dir_ / "long.csv", long_record(33000));
  ProcessResult full = run_spectra(dir_, "long.csv\n0.05\nfull.csv\n");
  ASSERT_EQ(full.exit_code, 0) << full.err;
  const std::string complete = read_file(dir_ / "full.csv");
  ASSERT_EQ(complete.size(), kTableBytes);

  for (const bool error_stream_closed : {false, true}) {
    SCOPED_TRACE(error_stream_closed ? "error stream closed" : "error stream open");
    bool interrupted = false;
    for (int attempt = 0; attempt < 20 && !interrupted; ++attempt) {
      write_file(dir_ / "cut.csv", std::string(kTableBytes + 1000, '#'));
      ProcessOptions options;
      if (error_stream_closed) options.closed_descriptors = {2};
      // On many processors the sweep ends before a poll can see its first row.
      options.one_processor = true;
      const auto path = dir_ / "cut.csv";
      options.send_signal_when = [&path](const std::string&) {
        // The first row has replaced the older content's start.
        const std::string now = read_file(path);
        return now.size() > kHeaderBytes && now[kHeaderBytes] == ' ';
      };
      ProcessResult r = run_spectra(dir_, "long.csv\n0.05\ncut.csv\n", options);
      if (r.exit_code == 0) continue;  // the run finished before the interrupt reached it
      interrupted = true;
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(r.err, error_stream_closed ? "" : "Interrupt\r\n");
      const std::string table = read_file(path);
      EXPECT_TRUE(is_whole_rows_of(table, complete)) << table.size() << " bytes";
      EXPECT_LT(table.size(), kTableBytes);
    }
    EXPECT_TRUE(interrupted) << "no run was caught before its end";
  }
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

}  // namespace
