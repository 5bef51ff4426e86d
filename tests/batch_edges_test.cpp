// spectra-batch at the edges of its outputs, run as the real tool on real files: outputs named
// through other paths, pipes and devices as outputs, folders where a table would go, runs where
// every record fails, two runs into one folder, the checksum of what was read, and the
// temporaries an ending signal (SIGKILL included) could leave.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <signal.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/batch_run.h"
#include "tests/support/process.h"
#include "tests/support/spectra_run.h"

namespace {

namespace fs = std::filesystem;
using testing_support::names_in;
using testing_support::run_batch;
using testing_support::long_record;
using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::read_file;
using testing_support::run_process;
using testing_support::TempDir;
using testing_support::write_file;




// The batch's temporary files in `folder`.
std::vector<std::string> temporaries_in(const fs::path& folder) {
  std::vector<std::string> found;
  for (const std::string& name : names_in(folder)) {
    if (name.starts_with(".spectra-batch-")) found.push_back(name);
  }
  return found;
}

std::string sha256(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned int k = 0; k < length; ++k) {
    text += kHex[digest[k] >> 4];
    text += kHex[digest[k] & 15];
  }
  return text;
}

// Everything written into the pipe `path` until its writer closes it, read on a thread; "(no
// writer)" when none opened it within a minute.
class PipeReader {
 public:
  explicit PipeReader(const fs::path& path)
      : fd_(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)),
        thread_([this] { bytes_ = drain(); }) {}
  ~PipeReader() {
    if (thread_.joinable()) thread_.join();
    close(fd_);
  }
  std::string bytes() {
    thread_.join();
    return bytes_;
  }

 private:
  // A reader opened before any writer sees no hang-up until a writer has come and gone.
  std::string drain() {
    std::string bytes;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd ready{fd_, POLLIN, 0};
      if (poll(&ready, 1, 100) <= 0) continue;
      char buffer[65536];
      const ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n > 0) bytes.append(buffer, static_cast<std::size_t>(n));
      else if (n == 0) return bytes;
    }
    return "(no writer)";
  }

  int fd_;
  std::string bytes_;
  std::thread thread_;
};

// A PEER NGA acceleration file of `count` varied samples at 0.01 s.
std::string at2_text(int count) {
  std::string text = "PEER NGA STRONG MOTION DATABASE RECORD\nSYNTHETIC, TEST, H1\n"
                     "ACCELERATION TIME SERIES IN UNITS OF G\nNPTS=  " +
                     std::to_string(count) + ", DT=   .0100 SEC\n";
  for (int k = 0; k < count; ++k) {
    text += " " + std::to_string((k * 7919) % 2001 - 1000) + "E-4";
    if (k % 5 == 4 || k + 1 == count) text += '\n';
  }
  return text;
}

bool a_pipe(const fs::path& path) { return fs::is_fifo(fs::symlink_status(path)); }

// ---- outputs are compared as the same files, whatever their names ----

TEST(BatchEdgeOutputs, TheLongFormNamedAsAnOutputByAnotherPathIsRefused) {
  TempDir dir;
  write_file(dir / "rec.csv", long_record(300));
  const std::string absolute = (dir / "o").string();
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    std::string replaced;
  } cases[] = {
      {"an absolute name of a table in a folder not made yet",
       {"-o", "o", "--tidy", absolute + "/rec-h0.05.csv", "rec.csv"}, "table o/rec-h0.05.csv"},
      {"an absolute name of the manifest", {"-o", "o", "--tidy", absolute + "/manifest.csv", "rec.csv"},
       "manifest o/manifest.csv"},
      {"a name through '..'", {"-o", "o", "--tidy", "o/../o/rec-h0.05.csv", "rec.csv"},
       "table o/rec-h0.05.csv"},
      {"the folder given through '..'", {"-o", "x/../o", "--tidy", "o/manifest.csv", "rec.csv"},
       "manifest x/../o/manifest.csv"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ProcessResult r = run_batch(dir, c.arguments);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("would replace the " + c.replaced + ": give --long-form another name"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"rec.csv"}) << "nothing written";
  }
}

// ---- only regular files are replaced; pipes and devices are written directly ----

TEST(BatchEdgeOutputs, TheLongFormIntoAPipeOrADeviceIsWrittenDirectly) {
  TempDir dir;
  write_file(dir / "rec.csv", long_record(400));
  const ProcessResult file = run_batch(dir, {"-o", "a", "--tidy", "long.csv", "rec.csv"});
  ASSERT_EQ(file.exit_code, 0) << file.err;

  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0644), 0);
  PipeReader reader(dir / "pipe");
  const ProcessResult piped = run_batch(dir, {"-o", "b", "--tidy", "pipe", "rec.csv"});
  EXPECT_EQ(piped.exit_code, 0) << piped.err;
  EXPECT_TRUE(reader.bytes() == read_file(dir / "long.csv")) << "the long form, whole";
  EXPECT_TRUE(a_pipe(dir / "pipe")) << "still the pipe";

  // The null device through a link in the folder: the link, and the device, stay.
  fs::create_symlink("/dev/null", dir / "null");
  const ProcessResult device = run_batch(dir, {"-o", "c", "--tidy", "null", "rec.csv"});
  EXPECT_EQ(device.exit_code, 0) << device.err;
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "null")));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  EXPECT_TRUE(temporaries_in(dir.path()).empty());
}

TEST(BatchEdgeOutputs, WhatIsNotARegularFileIsNeverReplaced) {
  TempDir dir;
  write_file(dir / "a.csv", long_record(300));
  write_file(dir / "b.csv", long_record(350));
  struct Case {
    const char* what;
    std::string made;  // "DIR NAME" a folder, "FIFO NAME" a pipe
    std::vector<std::string> arguments;
    int status;
    std::string message;
  } cases[] = {
      {"the long form is a folder", "DIR long", {"-o", "o", "--tidy", "long", "a.csv"}, 2,
       "spectra-batch: the long form long is a folder, which the batch never replaces: give "
       "--long-form a file, a pipe or a device\n"},
      {"the manifest is a folder", "DIR o/manifest.csv", {"-o", "o", "a.csv"}, 2,
       "spectra-batch: the manifest o/manifest.csv is a folder, which the batch never replaces: "
       "remove it or write to another folder (-o)\n"},
      {"the manifest is a pipe", "FIFO o/manifest.csv", {"-o", "o", "a.csv"}, 2,
       "spectra-batch: the manifest o/manifest.csv is a pipe or a device, which the batch never "
       "replaces: remove it or write to another folder (-o)\n"},
      {"a table is a pipe", "FIFO o/a-h0.05.csv", {"-o", "o", "a.csv", "b.csv"}, 1,
       "spectra-batch: o/a-h0.05.csv is a pipe or a device, which the batch never replaces: "
       "remove it or write the tables to another folder (-o)\n"
       "spectra-batch: 1 of 2 records failed; 1 table written\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir run;
    fs::copy(dir / "a.csv", run / "a.csv");
    fs::copy(dir / "b.csv", run / "b.csv");
    fs::create_directory(run / "o");
    const std::string kind = c.made.substr(0, c.made.find(' '));
    const fs::path made = run / c.made.substr(c.made.find(' ') + 1);
    if (kind == "DIR") fs::create_directory(made);
    else ASSERT_EQ(mkfifo(made.c_str(), 0644), 0);

    const ProcessResult r = run_batch(run, c.arguments);
    EXPECT_EQ(r.exit_code, c.status);
    EXPECT_EQ(r.err, c.message);
    EXPECT_TRUE(kind == "DIR" ? fs::is_directory(made) : a_pipe(made)) << "still there";
    EXPECT_TRUE(temporaries_in(run / "o").empty());
  }
}

// A record whose second table's name is a folder replaces none of its tables; the summary and
// the manifest count exactly the tables written.
TEST(BatchEdgeOutputs, ARecordWithATableNamedByAFolderReplacesNoneOfItsTables) {
  TempDir dir;
  write_file(dir / "a.csv", long_record(300));
  write_file(dir / "b.csv", long_record(350));
  fs::create_directories(dir / "o" / "a-h0.1.csv");
  write_file(dir / "o" / "a-h0.05.csv", "older table\n");
  const ProcessResult r = run_batch(dir, {"-d", "0.05,0.1", "-o", "o", "a.csv", "b.csv"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err,
            "spectra-batch: o/a-h0.1.csv is a folder, which the batch never replaces: remove it "
            "or write the tables to another folder (-o)\n"
            "spectra-batch: 1 of 2 records failed; 2 tables written\n");
  EXPECT_EQ(read_file(dir / "o" / "a-h0.05.csv"), "older table\n");
  const std::string manifest = read_file(dir / "o" / "manifest.csv");
  EXPECT_EQ(std::count(manifest.begin(), manifest.end(), '\n'), 3) << manifest;
  EXPECT_NE(manifest.find("\nb-h0.05.csv,"), std::string::npos);
  EXPECT_NE(manifest.find("\nb-h0.1.csv,"), std::string::npos);
}

// ---- a failed run loses nothing ----

TEST(BatchEdgeOutputs, ARunWhereEveryRecordFailsKeepsTheOlderLongFormAndManifest) {
  TempDir dir;
  write_file(dir / "good.csv", long_record(300));
  write_file(dir / "bad.csv", "time,a,b,c\n0,1,2,x\n");
  const ProcessResult first = run_batch(dir, {"-o", "o", "--tidy", "long.csv", "good.csv"});
  ASSERT_EQ(first.exit_code, 0) << first.err;
  const std::string long_form = read_file(dir / "long.csv");
  const std::string manifest = read_file(dir / "o" / "manifest.csv");

  const ProcessResult failed = run_batch(dir, {"-o", "o", "--tidy", "long.csv", "bad.csv"});
  EXPECT_EQ(failed.exit_code, 1);
  EXPECT_TRUE(read_file(dir / "long.csv") == long_form) << "the older long form, whole";
  EXPECT_EQ(read_file(dir / "o" / "manifest.csv"), manifest);
  EXPECT_TRUE(temporaries_in(dir.path()).empty());

  // Into a pipe, a run where every record fails writes nothing, not even the header.
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0644), 0);
  PipeReader reader(dir / "pipe");
  EXPECT_EQ(run_batch(dir, {"-o", "o", "--tidy", "pipe", "bad.csv"}).exit_code, 1);
  EXPECT_EQ(reader.bytes(), "");
}

// ---- provenance ----

// Watches one file for the moments a process that had it open for reading closes it.
class ClosesAfterReading {
 public:
  explicit ClosesAfterReading(const fs::path& file)
      : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ >= 0) inotify_add_watch(fd_, file.c_str(), IN_CLOSE_NOWRITE);
  }
  ~ClosesAfterReading() {
    if (fd_ >= 0) close(fd_);
  }
  ClosesAfterReading(const ClosesAfterReading&) = delete;
  ClosesAfterReading& operator=(const ClosesAfterReading&) = delete;
  bool watching() const { return fd_ >= 0; }
  // Whether the file was closed after reading since the watch began.
  bool closed() {
    alignas(inotify_event) char buffer[4096];
    while (read(fd_, buffer, sizeof buffer) > 0) seen_ = true;
    return seen_;
  }

 private:
  int fd_;
  bool seen_ = false;
};

// The checksum in the manifest is of the bytes the spectra were computed from, even when the
// file is replaced while the batch runs (after it was read, before its record is computed).
TEST(BatchEdgeProvenance, TheChecksumIsOfTheBytesThatWereRead) {
  TempDir dir;
  // A first record long enough that the second is read well before the first is done.
  write_file(dir / "slow.AT2", at2_text(120000));
  const std::string read_bytes = at2_text(6000);
  write_file(dir / "quick.AT2", read_bytes);
  write_file(dir / "other.AT2", at2_text(600));
  // The batch opens each record once, reads it whole and closes it: once it has closed the
  // second, the file is replaced by another under the same name.
  ClosesAfterReading quick(dir / "quick.AT2");
  ASSERT_TRUE(quick.watching());
  ProcessOptions options;
  bool replaced = false, while_computing = false;
  options.send_signal_when = [&](const std::string&) {
    if (!replaced && quick.closed()) {
      replaced = true;
      while_computing = !fs::exists(dir / "o" / "slow-h0.3.csv");
      fs::rename(dir / "other.AT2", dir / "quick.AT2");
    }
    return false;
  };
  const ProcessResult r = run_batch(
      dir, {"-j", "1", "-d", "0.01,0.02,0.05,0.1,0.2,0.3", "-o", "o", "slow.AT2", "quick.AT2"},
      options);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_TRUE(replaced && while_computing) << "replaced while the slow record was computed";
  const std::string manifest = read_file(dir / "o" / "manifest.csv");
  EXPECT_NE(manifest.find("quick.AT2," + sha256(read_bytes)), std::string::npos) << manifest;
  EXPECT_EQ(manifest.find(sha256(read_file(dir / "quick.AT2"))), std::string::npos);
}

// Two runs into one folder: the second is refused at once while the first holds the folder.
TEST(BatchEdgeProvenance, ASecondRunIntoAFolderInUseIsRefused) {
  TempDir dir;
  write_file(dir / "slow1.csv", long_record(30000));
  write_file(dir / "slow2.csv", long_record(60000));
  write_file(dir / "quick.csv", long_record(300));
  ProcessResult second;
  bool tried = false;
  ProcessOptions options;
  options.send_signal_when = [&](const std::string&) {
    if (!tried && fs::exists(dir / "o" / "slow1-h0.01.csv")) {
      tried = true;
      second = run_batch(dir, {"-o", "o", "quick.csv"});
    }
    return false;
  };
  const ProcessResult first = run_batch(
      dir, {"-j", "1", "-d", "0.01,0.02,0.05,0.1,0.2,0.3", "-o", "o", "slow1.csv", "slow2.csv"},
      options);
  EXPECT_EQ(first.exit_code, 0) << first.err;
  ASSERT_TRUE(tried);
  EXPECT_TRUE(fs::exists(dir / "o" / "slow2-h0.3.csv"));
  EXPECT_EQ(second.exit_code, 2);
  EXPECT_EQ(second.err, "spectra-batch: another spectra-batch is writing into the folder o: wait "
                        "for it to end, or write to another folder (-o)\n");
  EXPECT_FALSE(fs::exists(dir / "o" / "quick-h0.05.csv"));
  const std::string manifest = read_file(dir / "o" / "manifest.csv");
  EXPECT_EQ(manifest.find("quick"), std::string::npos);
  // Once the first has ended, the folder is free.
  EXPECT_EQ(run_batch(dir, {"-o", "o", "quick.csv"}).exit_code, 0);
}

// ---- temporaries ----

// Whatever signal ends a batch, SIGKILL included, no temporary file is left beside the tables
// or the long form.
TEST(BatchEdgeTemporaries, NoSignalLeavesATemporaryFile) {
  // SIGQUIT and SIGXCPU would dump a core: none is wanted here.
  const rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  TempDir dir;
  std::vector<std::string> arguments = {"-j", "2", "-d", "0.02,0.05", "--periods",
                                        "0.01:8:0.01", "-o", "out", "--tidy", "long.csv"};
  for (int k = 0; k < 8; ++k) {
    const std::string name = "r" + std::to_string(k) + ".csv";
    write_file(dir / name, long_record(4000 + 100 * k));
    arguments.push_back(name);
  }
  for (int signal_number : {SIGKILL, SIGQUIT, SIGXCPU, SIGALRM, SIGUSR1, SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(strsignal(signal_number));
    fs::remove_all(dir / "out");
    ProcessOptions options;
    options.send_signal_when = [&](const std::string&) {
      return fs::exists(dir / "out" / "r0-h0.05.csv");
    };
    options.signal_to_send = signal_number;
    const ProcessResult r = run_batch(dir, arguments, options);
    EXPECT_EQ(r.signal, signal_number) << r.err;
    EXPECT_EQ(temporaries_in(dir / "out"), std::vector<std::string>{});
    EXPECT_EQ(temporaries_in(dir.path()), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(dir / "long.csv")) << "no long form of an interrupted batch";
  }
}

// Ctrl-C ends every long computation the batch makes, in either numerics, the measures and the
// Fourier spectra too, within a moment: the batch ends by the signal (status 130 in a shell),
// leaving no long form and no temporary file.
TEST(BatchEdgeTemporaries, CtrlCEndsEveryLongComputationWithNothingHalfWritten) {
  const std::vector<std::vector<std::string>> long_runs = {
      {"--numerics", "double", "--periods", "0.01:20:0.001", "--rotd", "50,100", "--tidy",
       "long.csv"},
      {"--periods", "0.01:20:0.001", "--rotd", "50,100", "--tidy", "long.csv"},
      {"--numerics", "double", "--oversample", "auto", "--periods", "0.01:20:0.001", "--tidy",
       "long.csv", "--measures", "measures.csv", "--fas", "fas.csv"},
  };
  TempDir dir;
  std::vector<std::string> records;
  for (int k = 0; k < 60; ++k) {
    records.push_back("r" + std::to_string(k) + ".csv");
    write_file(dir / records.back(), long_record(30000 + 10 * k));
  }
  for (std::vector<std::string> arguments : long_runs) {
    SCOPED_TRACE(arguments[1] + " " + arguments[3]);
    fs::remove_all(dir / "out");
    arguments.insert(arguments.end(), {"-o", "out"});
    arguments.insert(arguments.end(), records.begin(), records.end());
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    Clock::time_point sent;
    ProcessOptions options;
    options.send_signal_when = [&](const std::string&) {
      if (Clock::now() - start < std::chrono::seconds(1)) return false;
      sent = Clock::now();
      return true;
    };
    const ProcessResult r = run_batch(dir, arguments, options);
    const std::chrono::duration<double> heard = Clock::now() - sent;
    EXPECT_EQ(r.signal, SIGINT) << r.err;
    // Blocks end within a fraction of a second; the sanitizers and a shared machine slow them.
    EXPECT_LT(heard.count(), 10.0);
    EXPECT_FALSE(fs::exists(dir / "long.csv")) << "no long form of an interrupted batch";
    EXPECT_FALSE(fs::exists(dir / "measures.csv") || fs::exists(dir / "fas.csv"));
    EXPECT_EQ(temporaries_in(dir / "out"), std::vector<std::string>{});
    EXPECT_EQ(temporaries_in(dir.path()), std::vector<std::string>{});
  }
}

// A named temporary of a process that is gone (what a SIGKILL leaves where the file system
// cannot make unnamed files) is removed by the next batch in that folder; one of a running
// process stays.
TEST(BatchEdgeTemporaries, TheNextRunRemovesTheTemporariesOfProcessesThatAreGone) {
  TempDir dir;
  write_file(dir / "rec.csv", long_record(300));
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  ASSERT_GT(gone, 0);
  waitpid(gone, nullptr, 0);
  const std::string stale = ".spectra-batch-" + std::to_string(gone) + "-3.tmp";
  const std::string live = ".spectra-batch-" + std::to_string(getpid()) + "-0.tmp";
  fs::create_directory(dir / "o");
  for (const fs::path& folder : {dir / "o", dir.path()}) {
    write_file(folder / stale, "a partial table");
    write_file(folder / live, "a table being written");
  }
  write_file(dir / "o" / ".spectra-batch-notes.tmp", "not a temporary's name");
  const ProcessResult r = run_batch(dir, {"-o", "o", "--tidy", "long.csv", "rec.csv"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  for (const fs::path& folder : {dir / "o", dir.path()}) {
    EXPECT_FALSE(fs::exists(folder / stale)) << folder;
    EXPECT_TRUE(fs::exists(folder / live)) << folder;
  }
  EXPECT_TRUE(fs::exists(dir / "o" / ".spectra-batch-notes.tmp"));
}

}  // namespace

namespace {

// ---- defects refused wherever they are ----

// K-NET file of three counts with the scale factor given.
std::string knet_text(const std::string& scale) {
  std::string text =
      "Origin Time       2003/05/26 18:24:00\nLat.              38.800\nLong.             141.700\n"
      "Depth. (km)       71\nMag.              7.0\nStation Code      TEST01\n"
      "Station Lat.      38.000\nStation Long.     141.000\nStation Height(m) 10\n"
      "Record Time       2003/05/26 18:24:00\nSampling Freq(Hz) 100Hz\nDuration Time(s)  1\n"
      "Dir.              N-S\nScale Factor      " +
      scale + "\nMax. Acc. (gal)   1.0\nLast Correction   2003/05/26 18:24:00\nMemo.\n";
  text += "  1000  -2000  3000  -4000  5000\n  6000  -7000  8000\n";
  return text;
}

TEST(BatchEdgeRefusals, SamplesStepsAndScalesOutsideSinglePrecisionAtTheirLine) {
  TempDir dir;
  struct Case {
    const char* file;
    std::string text;
    std::vector<std::string> options;
    std::string message;
  } cases[] = {
      {"big.csv", "time,a,b,c\n0,1,2,3\n0.01,1E39,2,3\n0.02,1,2,3\n", {},
       "big.csv:3: a sample of component 'a' is inf, beyond the range of single precision "
       "(magnitudes up to 3.4028235e+38): correct it, or give the record in a larger unit"},
      {"bigd.txt", "0 1\n0.01 2\n0.02 -1D39\n0.03 3\n", {},
       "bigd.txt:3: a sample of component '1' is -inf, beyond the range of single precision "
       "(magnitudes up to 3.4028235e+38): correct it, or give the record in a larger unit"},
      {"big.NS", knet_text("1E38(gal)/1E-10"), {},
       "big.NS:14: scale factor '1E38(gal)/1E-10' is not 'numerator(unit)/denominator' with "
       "numbers of at most 18 digits and a denominator other than 0 (e.g. '3920(gal)/6182761'): "
       "correct the header"},
      {"zero.NS", knet_text("0(gal)/6182761"), {},
       "zero.NS:14: scale factor '0(gal)/6182761' is 0, which makes every sample 0: correct the "
       "header"},
      {"tiny.AT2", at2_text(5), {"-f", "at2"}, ""},  // placeholder replaced below
      {"times.txt", "0 1\n0.01 2\n0.02 3\n0.03 1\n", {"--dt", "0.01"},
       "times.txt:1: the first column increases by the step 0.01 on every line, as times do, "
       "but with a step given (--dt) every column is read as accelerations: leave out --dt, so "
       "that the first column is read as the times"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.file);
    if (std::string(c.file) == "tiny.AT2") {
      c.text = at2_text(5);
      c.text.replace(c.text.find(".0100"), 5, "1e-45");
      c.message = "tiny.AT2:4: the step 1e-45 s lies outside 5e-06 s ... 10 s, where single "
                  "precision no longer holds the spectra within 1e-4 even at the shortest "
                  "period, 0.01 s (it holds from 0.001 to 2000 steps per period): correct DT in "
                  "the header (in s)";
    }
    write_file(dir / c.file, c.text);
    std::vector<std::string> arguments = c.options;
    for (const char* a : {"-o", "o", "--tidy", "long.csv"}) arguments.push_back(a);
    arguments.push_back(c.file);
    const ProcessResult r = run_batch(dir, arguments);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "spectra-batch: " + c.message +
                         "\nspectra-batch: 1 of 1 record failed; 0 tables written\n");
    EXPECT_EQ(names_in(dir / "o"), std::vector<std::string>{});
  }
}

// The long form's periods are those where single precision holds the spectra within 1e-4 of
// the exact solution: from 0.001 to 2000 steps of the record.
TEST(BatchEdgeRefusals, LongFormPeriodsBeyondWhatSinglePrecisionHoldsAreRefused) {
  TempDir dir;
  write_file(dir / "rec.csv", long_record(400));  // at 0.01 s
  const ProcessResult held =
      run_batch(dir, {"-o", "o", "--periods", "0.00001,1,20", "--tidy", "long.csv", "rec.csv"});
  EXPECT_EQ(held.exit_code, 0) << held.err;
  for (const char* periods : {"1,50", "1e-6"}) {
    SCOPED_TRACE(periods);
    const ProcessResult r =
        run_batch(dir, {"-o", "p", "--periods", periods, "--tidy", "p.csv", "rec.csv"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("rec.csv: the period "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(": single precision holds the spectra within 1e-4 from 0.001 to 2000 "
                         "steps per period, here the periods 1e-05 s ... 20 s: give --periods "
                         "within that range for this record\n"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(dir / "p.csv"));
  }
  // Periods no record's step could hold are usage errors, whether or not they are named exactly.
  for (const char* periods : {"1e-40", "1e-20", "1e30", "30000"}) {
    SCOPED_TRACE(periods);
    const ProcessResult r =
        run_batch(dir, {"-o", "p", "--periods", periods, "--tidy", "p.csv", "rec.csv"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find(" s lies outside 5e-09 s ... 20000 s, where single precision holds no "
                         "spectrum of a record at any step it takes (5e-06 s ... 10 s): give "
                         "periods in seconds\n"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(dir / "p.csv"));
  }
}

// A file taken for the program's format by its first lines is held to that shape to its end:
// a defect far beyond the lines detection looks at is refused at its line, as it is within
// them, and read by the program's lenient rules only when the format is named.
TEST(BatchEdgeRefusals, AProgramFileIsHeldToItsShapeBeyondItsFirstLines) {
  TempDir dir;
  const std::string record = long_record(800);  // some 20 KB, far beyond detection's 4 KB
  ASSERT_GT(record.size(), 16384u);
  const std::size_t line_700 = [&] {
    std::size_t at = 0;
    for (int k = 1; k < 700; ++k) at = record.find('\n', at) + 1;
    return at;
  }();
  const std::size_t end_700 = record.find('\n', line_700);
  const std::string before = record.substr(0, line_700);
  const std::string sample = record.substr(line_700, end_700 - line_700);
  const std::string after = record.substr(end_700);
  const std::string last_cut = record.substr(0, record.rfind(',')) + "\n";
  const std::string rule =
      ", in a file taken for this program's record format by its first lines: correct the "
      "line, or give --format program to have the file read by the program's own lenient rules";
  struct Case {
    const char* file;
    std::string text;
    std::string message;
  } cases[] = {
      {"blank.csv", before + sample.substr(0, sample.find(',') + 1) + "," +
                        sample.substr(sample.find(',', sample.find(',') + 1) + 1) + after,
       "blank.csv:700: a value left blank" + rule},
      {"fifth.csv", before + sample + ",0.5" + after,
       "fifth.csv:700: 5 values where this format's lines hold four (the time and three "
       "components)" + rule},
      {"slash.csv", before + sample.substr(0, sample.rfind(',') + 1) + "/" + after,
       "slash.csv:700: '/' is not a number" + rule},
      {"repeat.csv", before + sample.substr(0, sample.find(',') + 1) + "3*0.0" + after,
       "repeat.csv:700: '3*0.0' is not a number" + rule},
      {"cut.csv", last_cut,
       "cut.csv:801: 3 values where this format's lines hold four (the time and three "
       "components)" + rule},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    write_file(dir / c.file, c.text);
    const ProcessResult refused = run_batch(dir, {"-o", "o", c.file});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.err, "spectra-batch: " + c.message +
                               "\nspectra-batch: 1 of 1 record failed; 0 tables written\n");
    const ProcessResult named = run_batch(dir, {"-o", "named", "-f", "program", c.file});
    EXPECT_EQ(named.exit_code, 0) << named.err;
  }
  EXPECT_EQ(names_in(dir / "o"), std::vector<std::string>{});
  write_file(dir / "whole.csv", record);
  const ProcessResult whole = run_batch(dir, {"-o", "o", "whole.csv"});
  EXPECT_EQ(whole.exit_code, 0) << whole.err;
}

// A file that is not a record's text is named for what it is, before any format reads it.
TEST(BatchEdgeRefusals, AFileThatIsNotTextIsNamedForWhatItIs) {
  TempDir dir;
  std::string utf16 = "\xFF\xFE", utf16_plain;
  for (char c : long_record(10)) {
    utf16.append({c, '\0'});
    utf16_plain.append({'\0', c});
  }
  const std::string binary = std::string("\x7F" "ELF\x02\x01\x01") + std::string(64, '\0');
  const std::string long_line = "time,a,b,c\n" + std::string(std::size_t{3} << 20, '1');
  const std::string too_long =
      ": a line longer than 1048576 bytes, which no record's file holds (its line ends lost?): "
      "give the record's text file as its source saved it";
  struct Case {
    const char* file;
    const std::string& text;
    std::string message;
  } cases[] = {
      {"utf16.csv", utf16,
       "utf16.csv: looks like UTF-16 text, which no record format is written in: save it as "
       "UTF-8 or ASCII"},
      {"utf16be.csv", utf16_plain,
       "utf16be.csv: looks like UTF-16 text, which no record format is written in: save it as "
       "UTF-8 or ASCII"},
      {"program.bin", binary,
       "program.bin:1: not text: a byte 0x7F at column 1 (a binary or damaged file?): give the "
       "record's text file"},
      {"long.txt", long_line, "long.txt:2" + too_long},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    write_file(dir / c.file, c.text);
    for (const char* format : {"auto", "program", "columns", "at2"}) {
      SCOPED_TRACE(format);
      const ProcessResult r = run_batch(dir, {"-o", "o", "-f", format, c.file});
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(r.err, "spectra-batch: " + c.message +
                           "\nspectra-batch: 1 of 1 record failed; 0 tables written\n");
    }
  }
  // A line of just the longest length is still a line (and then not a record).
  write_file(dir / "edge.txt", "1 2\n" + std::string(1048576, ' ') + "\r\n0.5 1\n");
  const ProcessResult edge = run_batch(dir, {"-o", "o", "--dt", "0.01", "edge.txt"});
  EXPECT_EQ(edge.err.find("longer than"), std::string::npos) << edge.err;
  write_file(dir / "over.txt", "1 2\r\n" + std::string(1048577, ' ') + "\n0.5 1\n");
  const ProcessResult over = run_batch(dir, {"-o", "o", "--dt", "0.01", "over.txt"});
  EXPECT_EQ(over.err, "spectra-batch: over.txt:2" + too_long +
                          "\nspectra-batch: 1 of 1 record failed; 0 tables written\n");
}

// ---- memory: what a batch holds does not grow with what waits ----

// A PEER NGA file of `count` small samples at the step `dt` (".0100"), ten to a line.
std::string big_at2(std::size_t count, const char* dt) {
  std::string text = "PEER NGA STRONG MOTION DATABASE RECORD\nSYNTHETIC, TEST, H1\n"
                     "ACCELERATION TIME SERIES IN UNITS OF G\nNPTS=  " +
                     std::to_string(count) + ", DT=   " + dt + " SEC\n";
  static const char* const kValues[] = {"1", "-2", "3", "0", "-1", "2", "-3", "1", "0", "-2"};
  text.reserve(text.size() + count * 3);
  for (std::size_t k = 0; k < count; ++k) {
    text += kValues[k % 10];
    text += k % 10 == 9 || k + 1 == count ? '\n' : ' ';
  }
  return text;
}

// `count` dampings 0.01, 0.02, ... as one -d list.
std::string damping_list(int count) {
  std::string list;
  for (int k = 1; k <= count; ++k) list += (k > 1 ? "," : "") + std::to_string(k) + "e-2";
  return list;
}

// The process whose working folder is `dir` (the batch a test runs there), or 0 when none is.
pid_t process_working_in(const fs::path& dir) {
  const fs::path wanted = fs::canonical(dir);
  std::error_code code;
  for (const auto& entry : fs::directory_iterator("/proc", code)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code unreadable;
    if (fs::read_symlink(entry.path() / "cwd", unreadable) == wanted) return std::stoi(name);
  }
  return 0;
}

// Whether every thread of the process `pid` is asleep, waiting for something (false when the
// process is gone).
bool every_thread_waits(pid_t pid) {
  std::error_code code;
  bool any = false;
  for (const auto& task :
       fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "task", code)) {
    const std::string stat = read_file(task.path() / "stat");
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] != 'S') {
      return false;
    }
    any = true;
  }
  return any;
}

// Records read ahead wait by their bytes, without the line of each sample. The one worker is
// held writing the first record's long form into a pipe nobody reads yet, while the reader reads
// ahead records of 10^7 samples until it must wait; only then is the pipe read. Where two of
// them waited with their lines (some 120 MB each), as the queue held two per worker, and a
// third was read, the address space given here ran out; by their bytes one waits (40 MB) while
// the next is read.
TEST(BatchEdgeMemory, RecordsReadAheadAreBoundByTheirBytes) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "an address-space limit cannot be set under the address sanitizer";
#endif
  TempDir dir;
  write_file(dir / "first.AT2", big_at2(2000, ".0200"));
  ASSERT_EQ(mkfifo((dir / "held.fifo").c_str(), 0600), 0);
  const int held = open((dir / "held.fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(held, 0);
  std::vector<std::string> arguments = {"-j", "1", "--periods", "0.01:30:0.01", "--tidy",
                                        "held.fifo", "-o", "o", "first.AT2"};
  const std::string big = big_at2(10000000, ".0100");
  for (const char* name : {"big1.AT2", "big2.AT2", "big3.AT2"}) {
    write_file(dir / name, big);
    arguments.push_back(name);
  }
  // Reads the pipe once every thread of the batch has waited for a second (or the batch is gone).
  std::thread release([&] {
    pid_t pid = 0;
    int waiting = 0;
    for (int poll = 0; poll < 2400 && waiting < 20; ++poll) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (pid == 0) pid = process_working_in(dir.path());
      if (pid == 0) continue;
      if (kill(pid, 0) != 0) break;
      waiting = every_thread_waits(pid) ? waiting + 1 : 0;
    }
    fcntl(held, F_SETFL, 0);
    char buffer[65536];
    while (read(held, buffer, sizeof buffer) > 0) {
    }
  });
  ProcessOptions options;
  options.address_space_limit = 300L << 20;
  const ProcessResult r = run_batch(dir, arguments, options);
  release.join();
  close(held);
  EXPECT_EQ(r.exit_code, 1) << r.err;
  for (const char* name : {"big1.AT2", "big2.AT2", "big3.AT2"}) {
    EXPECT_NE(r.err.find(std::string(name) + ": the period 20.01 s is 2001.0001 steps"), std::string::npos)
        << r.err;
  }
  EXPECT_NE(r.err.find("3 of 4 records failed; 1 table written"), std::string::npos) << r.err;
}

// A record's long form is written as it is made: 3 components x 20 dampings x 50000 periods,
// some 250 MB of lines, pass through an address space that could not hold them.
TEST(BatchEdgeMemory, ALongFormIsWrittenAsItIsMade) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "an address-space limit cannot be set under the address sanitizer";
#endif
  TempDir dir;
  std::string record = "time,a,b,c\n";
  for (int k = 0; k < 200; ++k) {
    record += std::to_string(k * 5) + "e-2," + std::to_string(k % 7 - 3) + "e-2," +
              std::to_string(k % 5 - 2) + "e-2," + std::to_string(k % 3 - 1) + "e-2\n";
  }
  write_file(dir / "rec.csv", record);
  ProcessOptions options;
  options.address_space_limit = 160L << 20;
  const ProcessResult r =
      run_batch(dir, {"-j", "1", "-d", damping_list(20), "--periods", "0.001:50:0.001", "--tidy",
                      "/dev/null", "-o", "o", "rec.csv"},
                options);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

// Records after a slow one keep a bounded part of their lines until their turn and wait: the long
// forms of -j 2 are those of -j 1, byte for byte, with more lines waiting than are kept.
TEST(BatchEdgeMemory, LongFormsKeepTheOrderOfTheRecords) {
  TempDir dir;
  std::vector<std::string> records;
  for (int r = 0; r < 5; ++r) {
    const int samples = r == 0 ? 5000 : 200;
    std::string text = "time,a,b,c\n";
    for (int k = 0; k < samples; ++k) {
      text += std::to_string(k * 5) + "e-2," + std::to_string((k * (r + 7)) % 11 - 5) + "e-2," +
              std::to_string(k % 5 - 2) + "e-2," + std::to_string((k + r) % 3 - 1) + "e-2\n";
    }
    records.push_back("rec" + std::to_string(r) + ".csv");
    write_file(dir / records.back(), text);
  }
  auto run = [&](const char* jobs) {
    std::vector<std::string> arguments = {
        "-j", jobs, "-d", damping_list(10), "--periods", "0.01:50:0.01", "--rotd", "50",
        "--tidy", std::string("long") + jobs + ".csv", "--measures",
        std::string("measures") + jobs + ".csv", "--fas", std::string("fas") + jobs + ".csv",
        "-o", std::string("o") + jobs};
    arguments.insert(arguments.end(), records.begin(), records.end());
    // Some 40 MB of lines: seconds in a release build, minutes under the sanitizers.
    ProcessOptions options;
    options.timeout_seconds = 900;
    const ProcessResult r = run_batch(dir, arguments, options);
    EXPECT_EQ(r.exit_code, 0) << r.err;
  };
  run("1");
  run("2");
  for (const char* form : {"long", "measures", "fas"}) {
    SCOPED_TRACE(form);
    const std::string one = read_file(dir / (std::string(form) + "1.csv"));
    EXPECT_GT(one.size(), std::size_t{1000});
    EXPECT_TRUE(one == read_file(dir / (std::string(form) + "2.csv")));
  }
  EXPECT_GT(fs::file_size(dir / "long1.csv"), std::uintmax_t{40} << 20);
}

}  // namespace
