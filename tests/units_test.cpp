// The unit layer and the failure reports on real files and real processes, driven by the
// unit_ops program (see tests/programs/unit_ops.cpp).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>

#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/report.h"

namespace {

using testing_support::expected_report;
using testing_support::named_unit;
using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::read_file;
using testing_support::run_process;
using testing_support::TempDir;
using testing_support::write_file;

// Runs the unit_ops program with a list of operations, such as open, write and close, and checks
// what it leaves behind: standard output, standard error, exit status or ending signal, and the
// bytes of the file. Each run is a fresh process, so no unit state passes from one to the next,
// and a run that aborts does not take the test program with it. Expected failure reports are built
// by expected_report from the first line, the unit, the last transfer and the state words. Tests
// that depend on file permissions are skipped where the permission bits do not bind.
const std::string kProgram = std::string(SPECTRA_PROGRAMS) + "/unit_ops";

// The operations become the program's arguments in the given order, after its own path.
ProcessResult run_ops(std::vector<std::string> ops, ProcessOptions options = {}) {
  ops.insert(ops.begin(), kProgram);
  return run_process(ops, options);
}

// In the reports made by unit_ops no fixed-field transfer has run, so the transfers are
// "direct"; an open alone leaves the formatted flag clear.
constexpr char kAfterOpen[] = "writing direct unformatted external";
// A list write also sets the formatted flag, so reports after an attempted write say "formatted"
// where those after a bare open say "unformatted".
constexpr char kAfterWrite[] = "writing direct formatted external";

// Ended by the abort signal, hence without an exit status, which shows as -1. The expectations are
// not fatal, so callers still go on to compare the report and the file.
void expect_abnormal_end(const ProcessResult& r) {
  EXPECT_EQ(r.signal, SIGABRT);
  EXPECT_EQ(r.exit_code, -1);
}

TEST(OpenUnit, ExistingReadWriteFileIsReadUnchanged) {
  TempDir dir;
  write_file(dir / "quake.txt", "a,b\r\nc\n");
  ProcessResult r = run_ops({"open:" + (dir / "quake.txt").string(), "read", "close"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "a,b\nc\n");  // CR LF folded into one line end
  EXPECT_EQ(r.err, "");
  // The folding happens only in what is read; the file keeps its CR LF.
  EXPECT_EQ(read_file(dir / "quake.txt"), "a,b\r\nc\n");
}

TEST(OpenUnit, ReadOnlyFileOpensForReading) {
  TempDir dir;
  write_file(dir / "ro.txt", "x\n");
  // Mode 0444 denies writing even to the owner, so the open can succeed only by settling for
  // reading.
  chmod((dir / "ro.txt").c_str(), 0444);
  SKIP_UNLESS_PERMISSION_BITS_BIND();
  ProcessOptions bound;
  bound.bound_by_permissions = true;
  ProcessResult r = run_ops({"open:" + (dir / "ro.txt").string(), "read", "close"}, bound);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "x\n");
}

TEST(OpenUnit, MissingFileIsCreatedEmptyAndReadsAsEmpty) {
  TempDir dir;
  ProcessResult r = run_ops({"open:" + (dir / "new.txt").string(), "read", "close"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  ASSERT_TRUE(std::filesystem::exists(dir / "new.txt"));
  EXPECT_EQ(std::filesystem::file_size(dir / "new.txt"), 0u);
}

TEST(OpenUnit, LeadingBlanksBelongToTheNameTrailingOnesDoNot) {
  TempDir dir;
  write_file(dir / " lead", "L\n");
  // The name has to be relative: in a full path the leading blank would no longer be at the start
  // of the name.
  ProcessOptions in_dir;
  in_dir.cwd = dir.path();
  ProcessResult r = run_ops({"open: lead   ", "read", "close"}, in_dir);
  EXPECT_EQ(r.out, "L\n");
  // A missing file is created by the open, so a dropped leading blank would leave a new file named
  // "lead" here.
  EXPECT_FALSE(std::filesystem::exists(dir / "lead"));
}

// One open that must fail. The label becomes part of the test's name, where GoogleTest accepts
// only letters, digits and underscores.
struct OpenFailure {
  const char* label;
  std::string name;      // relative to the test folder
  bool needs_permission_bits;  // the case holds only where the bits bind the program
  std::string first_line;
};

// GoogleTest finds this overload by argument type and prints the label instead of the raw bytes of
// the struct.
void PrintTo(const OpenFailure& c, std::ostream* os) { *os << c.label; }

class OpenFailures : public ::testing::TestWithParam<OpenFailure> {};

TEST_P(OpenFailures, EndTheRunWithTheReport) {
  const OpenFailure& c = GetParam();
  if (c.needs_permission_bits) SKIP_UNLESS_PERMISSION_BITS_BIND();
  TempDir dir;
  std::filesystem::create_directory(dir / "folder");
  write_file(dir / "wo.txt", "keep me\n");
  // Write permission alone is not enough for the open, which is what the write_only case relies
  // on.
  chmod((dir / "wo.txt").c_str(), 0222);
  ProcessOptions options;
  options.cwd = dir.path();
  options.bound_by_permissions = c.needs_permission_bits;
  // The open already ends the run, so the close is not reached.
  ProcessResult r = run_ops({"open:" + c.name, "close"}, options);
  expect_abnormal_end(r);
  // The report shows the name without its trailing blanks. For a name of blanks only,
  // find_last_not_of gives npos, and npos + 1 wraps to 0, which leaves an empty name.
  std::string formed = c.name.substr(0, c.name.find_last_not_of(' ') + 1);
  if (c.name.find_first_not_of(' ') == std::string::npos) formed = "";
  EXPECT_EQ(r.err, expected_report(c.first_line, named_unit(11, formed), "", kAfterOpen));
  // A file that could not be opened is left exactly as it was (made readable again first: the
  // test itself may be bound by its bits).
  chmod((dir / "wo.txt").c_str(), 0600);
  EXPECT_EQ(read_file(dir / "wo.txt"), "keep me\n");
}

// Only write_only depends on permission bits, since a privileged process could open that file all
// the same.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenFailures,
    ::testing::Values(
        OpenFailure{"blank", "    ", false, "open: null file name"},
        OpenFailure{"missing_folder", "nowhere/quake.txt", false,
                    "open: No such file or directory"},
        OpenFailure{"folder", "folder", false, "open: Is a directory"},
        OpenFailure{"write_only", "wo.txt", true, "open: Permission denied"}),
    [](const auto& info) { return std::string(info.param.label); });

// The cut: a file whose last transfer was a write ends where writing stopped, whichever way the
// unit is closed.
struct CutCase {
  const char* label;
  std::string old_content;
  std::vector<std::string> tail_ops;  // after open and two writes
  // Either a status with signal 0, or -1 with the signal that ended the run.
  int exit_code;
  int signal;
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.label; }

class Cut : public ::testing::TestWithParam<CutCase> {};

TEST_P(Cut, LeavesExactlyTheWrittenRecords) {
  const CutCase& c = GetParam();
  TempDir dir;
  write_file(dir / "table.csv", c.old_content);
  // Each write makes one record with a leading blank and a CR LF end, so the two take 8 + 9 = 17
  // bytes, whatever the old content was.
  std::vector<std::string> ops = {"open:" + (dir / "table.csv").string(), "write:first",
                                  "write:second"};
  ops.insert(ops.end(), c.tail_ops.begin(), c.tail_ops.end());
  ProcessResult r = run_ops(ops);
  EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
  EXPECT_EQ(r.signal, c.signal);
  EXPECT_EQ(read_file(dir / "table.csv"), " first\r\n second\r\n");
}

// Far longer than any records written over it, so a missing cut shows up as a tail of 'o'.
const std::string kLongOld(5000, 'o');

// Covers each way a run can end after the writes: an explicit close, a normal stop without one, a
// fatal report and a termination signal. The last gives status 1 and signal 0, because the program
// catches signal 15 and exits by itself.
INSTANTIATE_TEST_SUITE_P(
    Cases, Cut,
    ::testing::Values(CutCase{"longer_old_file_at_close", kLongOld, {"close"}, 0, 0},
                      CutCase{"shorter_old_file_at_close", "xy\n", {"close"}, 0, 0},
                      CutCase{"new_file_at_close", "", {"close"}, 0, 0},
                      CutCase{"at_normal_stop_without_close", kLongOld, {}, 0, 0},
                      CutCase{"at_fatal_report", kLongOld, {"report:112:invalid number"}, -1,
                              SIGABRT},
                      CutCase{"at_termination_signal", kLongOld, {"raise:15"}, 1, 0}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(Cut, InterruptFromOutsideLeavesTheWrittenRecords) {
  TempDir dir;
  write_file(dir / "table.csv", kLongOld);
  ProcessOptions options;
  // The signal is held back until the program has printed "ready", which comes after the write, so
  // the record is already handed over when the interrupt arrives. No signal is named here; the
  // expected message shows that an interrupt is the default.
  options.send_signal_when = [](const std::string& out) { return out == "ready\n"; };
  ProcessResult r = run_ops({"open:" + (dir / "table.csv").string(), "write:row 1", "pause"},
                            options);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "Interrupt\r\n");
  EXPECT_EQ(read_file(dir / "table.csv"), " row 1\r\n");
}

TEST(Write, ReadOnlyFileCannotBeWrittenAndStaysUnchanged) {
  TempDir dir;
  write_file(dir / "ro.csv", "old table\n");
  chmod((dir / "ro.csv").c_str(), 0444);
  SKIP_UNLESS_PERMISSION_BITS_BIND();
  ProcessOptions bound;
  bound.bound_by_permissions = true;
  // The open succeeds for reading, and the failure comes only with the first write. The old
  // content must survive, so nothing may be cut before the unit is known to be writable.
  ProcessResult r = run_ops({"open:" + (dir / "ro.csv").string(), "write:header"}, bound);
  expect_abnormal_end(r);
  EXPECT_EQ(r.err, expected_report("list output start: can't write file",
                                   named_unit(11, (dir / "ro.csv").string()), "list io",
                                   kAfterWrite));
  EXPECT_EQ(read_file(dir / "ro.csv"), "old table\n");
}

TEST(Write, FailedHandOverEndsTheRunWithTheSystemError) {
  // Opening /dev/full works; the system refuses the data itself, so the report starts with
  // "write:" and not with "open:".
  ProcessResult r = run_ops({"open:/dev/full", "write:header", "close"});
  expect_abnormal_end(r);
  EXPECT_EQ(r.err, expected_report("write: No space left on device", named_unit(11, "/dev/full"),
                                   "list io", kAfterWrite));
}

// A written file whose cut or close fails: the table could be incomplete, so the run ends with
// the report instead of status 0; the records written stay.
TEST(Close, AFailedCutEndsTheRun) {
  TempDir dir;
  std::string name = (dir / "table.csv").string();
  // The older tail goes with the first record; here the cut at the close has another writer's
  // addition to take away.
  for (const std::vector<std::string>& ops :
       {std::vector<std::string>{"open:" + name, "failcut", "write:row"},
        std::vector<std::string>{"open:" + name, "write:row", "extend:more", "failcut", "close"}}) {
    // The third operation tells the two runs apart: "write:row" fails at the cut made with the
    // first record, "extend:more" at the cut made by the close.
    SCOPED_TRACE(ops[2]);
    // Put back for each run, since the run before has changed the file.
    write_file(dir / "table.csv", kLongOld);
    ProcessResult r = run_ops(ops);
    expect_abnormal_end(r);
    EXPECT_EQ(r.err, expected_report("endfile: truncation failed in endfile",
                                     named_unit(11, name), "list io", kAfterWrite));
  }
}

TEST(Close, AFailedCloseEndsTheRun) {
  TempDir dir;
  std::string name = (dir / "table.csv").string();
  // The close fails only after the record has been handed over, so the report appears and the
  // record is still in the file.
  ProcessResult r = run_ops({"open:" + name, "write:row", "failclose", "close"});
  expect_abnormal_end(r);
  EXPECT_EQ(r.err, expected_report("close: Input/output error", named_unit(11, name), "list io",
                                   kAfterWrite));
  EXPECT_EQ(read_file(dir / "table.csv"), " row\r\n");
}

TEST(Close, FailuresDuringTheClosingAtTheEndOfARunPassSilently) {
  TempDir dir;
  write_file(dir / "table.csv", kLongOld);
  // There is no close operation, so the unit is closed as the run ends. The "more" left in the
  // file proves that the cut did fail, yet the status stays 0 and nothing is reported.
  ProcessResult r = run_ops(
      {"open:" + (dir / "table.csv").string(), "write:row", "extend:more", "failcut"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_file(dir / "table.csv"), " row\r\nmore");
}

// A failed write names the system's description of its error number, whatever the number: the
// numbers of the text layer's own codes 100 ... 132 belong to the system here.
TEST(Write, SystemErrorsAreDescribedAsTheSystemDescribesThem) {
  struct Case {
    int error;
    const char* first_line;
  };
  // On common Linux systems ETIMEDOUT is 110, ESTALE 116 and EDQUOT 122, all within the layer's
  // own range; ENOSPC and EIO lie below it.
  const Case cases[] = {
      {ENOSPC, "write: No space left on device"},
      {EDQUOT, "write: Disk quota exceeded"},
      {ESTALE, "write: Stale file handle"},
      {ETIMEDOUT, "write: Connection timed out"},
      {EIO, "write: Input/output error"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string name = (dir / "table.csv").string();
    // The error number travels inside the operation's text and takes effect at the next write.
    ProcessResult r =
        run_ops({"open:" + name, "failwrite:" + std::to_string(c.error), "write:header"});
    expect_abnormal_end(r);
    EXPECT_EQ(r.err, expected_report(c.first_line, named_unit(11, name), "list io", kAfterWrite));
    EXPECT_EQ(read_file(dir / "table.csv"), "") << "nothing of the record stays";
  }
}

// One requested report: the code and context passed to the program, and the first line they must
// produce.
struct FirstLine {
  int code;
  const char* context;
  const char* line;
};

void PrintTo(const FirstLine& c, std::ostream* os) { *os << c.line; }

class FirstLines : public ::testing::TestWithParam<FirstLine> {};

TEST_P(FirstLines, NameTheFailureThenTheState) {
  const FirstLine& c = GetParam();
  // Only a report is requested, so this covers the wording of the codes without having to cause
  // each failure.
  ProcessResult r = run_ops({"report:" + std::to_string(c.code) + ":" + c.context});
  expect_abnormal_end(r);
  // Before any open or transfer there is no current unit.
  EXPECT_EQ(r.err,
            expected_report(c.line, "internal I/O", "", "writing direct unformatted internal"));
}

// The cases sit at the edges of the ranges: -1 is the end of file, 0 to 99 take the system's
// wording, 100 to 132 the layer's own, and -2 and 133 fall just outside. The last code is the
// smallest int, formed by subtraction because 2147483648 does not fit an int.
INSTANTIATE_TEST_SUITE_P(
    Codes, FirstLines,
    ::testing::Values(FirstLine{-1, "list in", "list in: end of file"},
                      FirstLine{0, "open", "open: Success"},
                      FirstLine{2, "open", "open: No such file or directory"},
                      FirstLine{13, "open", "open: Permission denied"},
                      FirstLine{99, "open", "open: Cannot assign requested address"},
                      FirstLine{100, "startio", "startio: error in format"},
                      FirstLine{107, "open", "open: null file name"},
                      FirstLine{109, "sfe", "sfe: unit not connected"},
                      FirstLine{111, "endfile", "endfile: truncation failed in endfile"},
                      FirstLine{112, "invalid number", "invalid number: incomprehensible list input"},
                      FirstLine{113, "no space", "no space: out of free space"},
                      FirstLine{114, "sfe", "sfe: unit not connected"},
                      FirstLine{126, "read start", "read start: can't read file"},
                      FirstLine{127, "list output start", "list output start: can't write file"},
                      FirstLine{128, "open", "open: 'new' file exists"},
                      FirstLine{131, "I/O recursion", "I/O recursion: I/O started while already doing I/O"},
                      FirstLine{132, "x", "x: Temporary file name (TMPDIR?) too long"},
                      FirstLine{133, "lio", "lio: illegal error number 133"},
                      FirstLine{-2, "lio", "lio: illegal error number -2"},
                      FirstLine{-2147483647 - 1, "lio", "lio: illegal error number -2147483648"}),
    [](const auto& info) {
      // A test name cannot hold a minus sign, so -2 becomes "minus_2" and 112 becomes "code_112".
      // The smallest int is widened to long before it is negated, since its positive counterpart
      // would overflow an int.
      int code = info.param.code;
      return (code < 0 ? "minus_" : "code_") + std::to_string(code < 0 ? -(long)code : code);
    });

TEST(Report, IsWrittenOnceEvenWhenASecondIsRequested) {
  // The whole of standard error is compared, so any state lines after the notice would fail the
  // test. The notice has no line end of its own, which is why "IOT Trap" follows it directly.
  ProcessResult r = run_ops({"open:/dev/null", "nested"});
  expect_abnormal_end(r);
  // The second request writes its first line and a notice, then aborts through the abort
  // handler; nothing of the first report follows.
  EXPECT_EQ(r.err,
            "invalid number: incomprehensible list input\r\n"
            "no space: out of free space\r\n"
            "(a failure report was already being written: the run is aborting)"
            "IOT Trap\r\n");
}

// A signal sent from outside and the ending it must lead to; the ending may be by another signal
// than the one sent.
struct SignalEnding {
  const char* label;
  int signal_number;
  const char* message;
  int exit_code;
  int end_signal;
};

void PrintTo(const SignalEnding& c, std::ostream* os) { *os << c.label; }

class SignalEndings : public ::testing::TestWithParam<SignalEnding> {};

TEST_P(SignalEndings, WriteTheirMessageAndEndAsSpecified) {
  const SignalEnding& c = GetParam();
  ProcessOptions options;
  // Waiting for "ready" makes the signal arrive during the pause and not while the program is
  // still starting.
  options.send_signal_when = [](const std::string& out) { return out == "ready\n"; };
  options.signal_to_send = c.signal_number;
  ProcessResult r = run_ops({"pause"}, options);
  EXPECT_EQ(r.err, std::string(c.message) + "\r\n");
  EXPECT_EQ(r.exit_code, c.exit_code);
  EXPECT_EQ(r.signal, c.end_signal);
}

// Interrupt and termination end in an ordinary exit with status 1. A floating-point signal ends
// the run through SIGABRT, not through SIGFPE itself.
INSTANTIATE_TEST_SUITE_P(
    Signals, SignalEndings,
    ::testing::Values(SignalEnding{"interrupt", SIGINT, "Interrupt", 1, 0},
                      SignalEnding{"termination", SIGTERM, "Killed", 1, 0},
                      SignalEnding{"floating_point", SIGFPE, "Floating Exception", -1, SIGABRT},
                      SignalEnding{"abort", SIGABRT, "IOT Trap", -1, SIGABRT}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(Signals, AnIgnoredInterruptStaysIgnored) {
  // The program interrupts itself first, which must change nothing; a termination then ends
  // its wait.
  ProcessOptions options;
  options.ignore_interrupt = true;
  options.send_signal_when = [](const std::string& out) { return out == "ready\n"; };
  options.signal_to_send = SIGTERM;
  // Signal 2 is the interrupt. A handled interrupt would also exit with status 1, so it is the
  // "Killed" message, standing alone, that proves it was ignored.
  ProcessResult r = run_ops({"raise:2", "pause"}, options);
  EXPECT_EQ(r.err, "Killed\r\n");
  EXPECT_EQ(r.exit_code, 1);
}

TEST(Signals, DivisionByZeroRaisesNoSignal) {
  // The quotient is infinity and the run goes on; a trapped division would have left "Floating
  // Exception" on standard error.
  ProcessResult r = run_ops({"divide"});
  EXPECT_EQ(r.out, "inf\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_code, 0);
}

}  // namespace
