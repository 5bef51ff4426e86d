// The program at the edges of its process environment, run as a real process: closed standard
// descriptors, FIFOs and pipes as the record and the table, a run ended by a signal at any
// moment, a reader of standard output that has gone, file size and address space limits.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/report.h"
#include "tests/support/spectra_run.h"

namespace {

namespace fs = std::filesystem;
using testing_support::expected_report;
using testing_support::is_whole_rows_of;
using testing_support::kHeaderBytes;
using testing_support::kRowBytes;
using testing_support::kTableBytes;
using testing_support::long_record;
using testing_support::over_capacity_record;
using testing_support::run_spectra;
using testing_support::kLatelyReading;
using testing_support::kLatelyWriting;
using testing_support::named_unit;
using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::read_file;
using testing_support::run_process;
using testing_support::TempDir;
using testing_support::write_file;

class Edges : public testing_support::SmallRecordRun {};

// ---- closed standard descriptors ----

// A run started with some of its standard descriptors closed: the files it opens never take
// one of them, so nothing meant for a closed stream (a report, a prompt, a signal's message)
// lands in the record or the table, and the record is never changed.
struct ClosedStart {
  const char* label;
  std::vector<int> closed;
  std::string record;  // written as quake.csv; empty: the small record
  std::string input;
  int exit_code;       // -1: the abnormal end of a fatal report
  bool table_written;
};

void PrintTo(const ClosedStart& c, std::ostream* os) { *os << c.label; }

class ClosedDescriptors : public Edges, public ::testing::WithParamInterface<ClosedStart> {};

// A record longer than one read-ahead, so that a report written into it would change bytes of it
// the reading has already passed.
std::string record_with_a_word_at_its_end() { return long_record(600) + "6.00,1,abc,3\n"; }

TEST_P(ClosedDescriptors, NeverLetAFileTakeTheirPlace) {
  const ClosedStart& c = GetParam();
  const std::string record = c.record.empty() ? read_file(dir_ / "small.csv") : c.record;
  write_file(dir_ / "quake.csv", record);
  ProcessOptions options;
  options.closed_descriptors = c.closed;
  const ProcessResult r = run_spectra(dir_, c.input, options);
  if (c.exit_code < 0) {
    EXPECT_EQ(r.signal, SIGABRT);
  } else {
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
  }
  EXPECT_EQ(read_file(dir_ / "quake.csv"), record) << "the record changed";
  if (c.table_written) {
    EXPECT_EQ(read_file(dir_ / "out.csv"), expected_table_);
  } else {
    EXPECT_FALSE(fs::exists(dir_ / "out.csv"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClosedDescriptors,
    ::testing::Values(
        ClosedStart{"error_stream_and_a_word_in_the_record", {2}, record_with_a_word_at_its_end(),
                    "quake.csv\n0.05\nout.csv\n", -1, false},
        ClosedStart{"error_stream_and_a_record_over_the_capacity", {2},
                    over_capacity_record(), "quake.csv\n0.05\nout.csv\n", 1, false},
        ClosedStart{"output_stream", {1}, "", "quake.csv\n0.05\nout.csv\n", 0, true},
        ClosedStart{"error_and_output_streams", {1, 2}, "", "quake.csv\n0.05\nout.csv\n", 0,
                    true}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(Edges, ClosedConsoleInputReadsAsAnEmptyOne) {
  ProcessOptions options;
  options.closed_descriptors = {0};
  const ProcessResult r = run_spectra(dir_, "", options);
  EXPECT_EQ(r.signal, SIGABRT);
  EXPECT_EQ(r.err, expected_report("fmt: end of file", "unit 5 (unnamed)", "(A20)"));
}

// ---- FIFOs and pipes ----

// A child process running `body`, reaped when the object goes.
class Child {
 public:
  explicit Child(const std::function<void()>& body) {
    pid_ = fork();
    if (pid_ == 0) {
      body();
      _exit(0);
    }
  }
  ~Child() {
    int status = 0;
    if (pid_ > 0) waitpid(pid_, &status, 0);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

 private:
  pid_t pid_ = -1;
};

void write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t w = write(fd, bytes.data() + done, bytes.size() - done);
    if (w <= 0) _exit(4);
    done += static_cast<std::size_t>(w);
  }
  close(fd);
}

// Writes `bytes` into the FIFO after `delay` (in a child).
void write_fifo(const fs::path& fifo, const std::string& bytes, std::chrono::milliseconds delay) {
  std::this_thread::sleep_for(delay);
  const int fd = open(fifo.c_str(), O_WRONLY);
  if (fd < 0) _exit(3);
  write_all(fd, bytes);
}

// Reads the FIFO into the file `into`, or only its first `limit` bytes (in a child).
void read_fifo(const fs::path& fifo, const fs::path& into, long limit = -1) {
  const int in = open(fifo.c_str(), O_RDONLY);
  const int out = open(into.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (in < 0 || out < 0) _exit(3);
  char buffer[4096];
  long total = 0;
  for (;;) {
    std::size_t want = sizeof buffer;
    if (limit >= 0 && static_cast<long>(want) > limit - total) {
      want = static_cast<std::size_t>(limit - total);
    }
    if (want == 0) break;
    const ssize_t n = read(in, buffer, want);
    if (n <= 0) break;
    if (write(out, buffer, static_cast<std::size_t>(n)) != n) _exit(4);
    total += n;
  }
}

TEST_F(Edges, ARecordFromAFifoReadsToItsEnd) {
  ASSERT_EQ(mkfifo((dir_ / "record.fifo").c_str(), 0600), 0);
  const std::string record = read_file(dir_ / "small.csv");
  // A writer that is there before the run opens the FIFO, and one that comes only later.
  for (int delay_ms : {0, 300}) {
    SCOPED_TRACE(delay_ms);
    fs::remove(dir_ / "out.csv");
    const auto delay = std::chrono::milliseconds(delay_ms);
    Child writer([&] { write_fifo(dir_ / "record.fifo", record, delay); });
    ProcessOptions options;
    options.timeout_seconds = 20;
    const ProcessResult r = run_spectra(dir_, "record.fifo\n0.05\nout.csv\n", options);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(read_file(dir_ / "out.csv"), expected_table_);
  }
}

TEST_F(Edges, ARecordFromAPipeDescriptorReadsToItsEnd) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ProcessOptions options;
  options.descriptor_3 = fds[0];
  options.timeout_seconds = 20;
  {
    const std::string record = read_file(dir_ / "small.csv");
    Child writer([&] { write_all(fds[1], record); });
    close(fds[1]);
    const ProcessResult r = run_spectra(dir_, "/dev/fd/3\n0.05\nout.csv\n", options);
    EXPECT_EQ(r.exit_code, 0) << r.err;
  }
  close(fds[0]);
  EXPECT_EQ(read_file(dir_ / "out.csv"), expected_table_);
}

TEST_F(Edges, ATableWrittenToAFifoReachesItsReaderWhole) {
  ASSERT_EQ(mkfifo((dir_ / "table.fifo").c_str(), 0600), 0);
  {
    Child reader([&] { read_fifo(dir_ / "table.fifo", dir_ / "received.csv"); });
    ProcessOptions options;
    options.timeout_seconds = 20;
    const ProcessResult r = run_spectra(dir_, "small.csv\n0.05\ntable.fifo\n", options);
    EXPECT_EQ(r.exit_code, 0) << r.err;
  }
  EXPECT_EQ(read_file(dir_ / "received.csv"), expected_table_);
}

TEST_F(Edges, ATableFifoWhoseReaderGoesAwayEndsTheRunWithTheReport) {
  ASSERT_EQ(mkfifo((dir_ / "table.fifo").c_str(), 0600), 0);
  ProcessResult r;
  {
    Child reader([&] { read_fifo(dir_ / "table.fifo", dir_ / "received.csv", 100); });
    ProcessOptions options;
    options.timeout_seconds = 20;
    r = run_spectra(dir_, "small.csv\n0.05\ntable.fifo\n", options);
  }
  EXPECT_EQ(r.signal, SIGABRT);
  EXPECT_EQ(r.err.substr(0, r.err.find('\r')), "write: Broken pipe");
  EXPECT_NE(r.err.find(named_unit(11, "table.fifo")), std::string::npos) << r.err;
}

// `... | spectra | head -c 1`: console output that cannot be delivered goes unnoticed, as it
// always has, and the run writes its whole table.
TEST_F(Edges, AReaderOfStandardOutputThatHasGoneDoesNotEndTheRun) {
  ProcessOptions options;
  options.output_reader_gone = true;
  const ProcessResult r = run_spectra(dir_, "small.csv\n0.05\nout.csv\n", options);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_file(dir_ / "out.csv"), expected_table_);
}

// ---- a run ended at any moment ----

// Starts the program on `input` (given through a file), with standard output and error
// discarded. Returns its pid.
pid_t start_spectra(const TempDir& dir, const std::string& input) {
  write_file(dir / "answers.txt", input);
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open((dir / "answers.txt").c_str(), O_RDONLY);
    const int null = open("/dev/null", O_WRONLY);
    if (in < 0 || null < 0 || chdir(dir.path().c_str()) != 0) _exit(126);
    dup2(in, 0);
    dup2(null, 1);
    dup2(null, 2);
    signal(SIGINT, SIG_DFL);
    signal(SIGPIPE, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execl(SPECTRA_BINARY, SPECTRA_BINARY, static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

// An older, longer table of the same name, and a run ended by a signal the program does not
// handle, at many moments of its reading, sweeping and writing: stopped there, the table is at
// every moment the older file untouched or the new header and whole new rows, and so it is
// after the signal has ended the run.
TEST_F(Edges, ATableIsAlwaysTheOlderFileOrWholeNewRows) {
  write_file(dir_ / "long.csv", long_record(33000));
  ASSERT_EQ(run_spectra(dir_, "long.csv\n0.05\nfull.csv\n").exit_code, 0);
  ASSERT_EQ(run_spectra(dir_, "long.csv\n0.02\nother.csv\n").exit_code, 0);
  const std::string complete = read_file(dir_ / "full.csv");
  ASSERT_EQ(complete.size(), kTableBytes);
  // An older, longer file of rows that look like whole rows: a table of another damping.
  const std::string other = read_file(dir_ / "other.csv");
  const std::string older = other + other.substr(kHeaderBytes, 40 * kRowBytes);
  ASSERT_NE(other, complete);

  auto holds = [&](const std::string& table) {
    return table == older || is_whole_rows_of(table, complete);
  };
  // The moments are spread over the whole run, its length measured here.
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(run_spectra(dir_, "long.csv\n0.05\ntimed.csv\n").exit_code, 0);
  const auto run_us = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::steady_clock::now() - started)
                          .count();
  int older_seen = 0, partial_seen = 0;
  for (int signal_number : {SIGKILL, SIGHUP, SIGQUIT, SIGUSR1}) {
    for (int moment = 0; moment <= 24; ++moment) {
      const long delay_us = run_us * moment / 20;
      SCOPED_TRACE(std::string(strsignal(signal_number)) + " after " + std::to_string(delay_us) +
                   " us of a " + std::to_string(run_us) + " us run");
      write_file(dir_ / "table.csv", older);
      const pid_t pid = start_spectra(dir_, "long.csv\n0.05\ntable.csv\n");
      std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
      kill(pid, SIGSTOP);
      int status = 0;
      waitpid(pid, &status, WUNTRACED);
      const std::string stopped = read_file(dir_ / "table.csv");
      EXPECT_TRUE(holds(stopped)) << stopped.size() << " bytes while stopped";
      kill(pid, signal_number);
      kill(pid, SIGCONT);
      waitpid(pid, &status, 0);
      const std::string ended = read_file(dir_ / "table.csv");
      EXPECT_TRUE(holds(ended)) << ended.size() << " bytes after the end";
      if (stopped == older) ++older_seen;
      if (stopped != older && stopped.size() < kTableBytes) ++partial_seen;
    }
  }
  // Some moments before the table was opened, some while it was written.
  EXPECT_GT(older_seen, 0);
  EXPECT_GT(partial_seen, 0);
}

// ---- limits ----

// A file size limit reached in the middle of the table: the run ends with the system's
// description (not killed by SIGXFSZ, which the driver here leaves at its default), the partial
// row is taken back, and nothing of an older, longer table remains after the whole rows.
TEST_F(Edges, AFileSizeLimitEndsTheRunWithTheReportAndWholeRows) {
  write_file(dir_ / "out.csv", std::string(kTableBytes + 4096, 'x'));
  ProcessOptions limited;
  const std::size_t ten_rows = kHeaderBytes + 10 * kRowBytes;
  limited.file_size_limit = static_cast<long>(ten_rows + 80);
  const ProcessResult r = run_spectra(dir_, "small.csv\n0.05\nout.csv\n", limited);
  EXPECT_EQ(r.signal, SIGABRT);
  EXPECT_EQ(r.err, expected_report("write: File too large", named_unit(11, "out.csv"),
                                   testing_support::kRowLayoutText, kLatelyWriting));
  EXPECT_EQ(read_file(dir_ / "out.csv"), expected_table_.substr(0, ten_rows));
}

// A limit below the header's length: the first record cannot be handed over, and the older
// file, longer or shorter, is put back as it was.
TEST_F(Edges, AHeaderThatCannotBeWrittenLeavesTheOlderFileAsItWas) {
  for (const std::string& older : {std::string(kTableBytes + 4096, 'x'), std::string("0123456789")}) {
    SCOPED_TRACE(older.size());
    write_file(dir_ / "out.csv", older);
    ProcessOptions limited;
    limited.file_size_limit = 40;
    const ProcessResult r = run_spectra(dir_, "small.csv\n0.05\nout.csv\n", limited);
    EXPECT_EQ(r.signal, SIGABRT);
    EXPECT_EQ(r.err, expected_report("write: File too large", named_unit(11, "out.csv"),
                                     "list io", kLatelyWriting));
    EXPECT_TRUE(read_file(dir_ / "out.csv") == older) << "the older file changed";
  }
}

// A header title far longer than its 20 characters is scanned, not stored: a 120 MB title reads
// within a 96 MB address space, and the table is the one of a short title.
TEST_F(Edges, AHugeHeaderTitleNeedsNoMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "an address-space limit cannot be set under the address sanitizer";
#else
  const std::string small = read_file(dir_ / "small.csv");
  const std::string samples = small.substr(small.find('\n'));
  write_file(dir_ / "titled.csv", std::string(120 << 20, 't') + ",NS,EW,UD" + samples);
  ProcessOptions limited;
  limited.address_space_limit = 96L << 20;
  const ProcessResult r = run_spectra(dir_, "titled.csv\n0.05\nout.csv\n", limited);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(read_file(dir_ / "out.csv"), expected_table_);
#endif
}

}  // namespace
