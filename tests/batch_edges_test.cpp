// spectra-batch at the edges of its outputs, run as the real tool on real files: outputs named
// through other paths, pipes and devices as outputs, folders where a table would go, runs where
// every record fails, two runs into one folder, the checksum of what was read, and the
// temporaries an ending signal (SIGKILL included) could leave.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <signal.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/spectra_run.h"

namespace {

namespace fs = std::filesystem;
using testing_support::long_record;
using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::read_file;
using testing_support::run_process;
using testing_support::TempDir;
using testing_support::write_file;

const std::string kBatch = SPECTRA_BATCH_BINARY;

ProcessResult run_batch(const TempDir& dir, std::vector<std::string> arguments,
                        ProcessOptions options = {}) {
  options.cwd = dir.path();
  arguments.insert(arguments.begin(), kBatch);
  return run_process(arguments, options);
}

// The names in `folder`, sorted; none when it does not exist.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code code;
  for (const auto& entry : fs::directory_iterator(folder, code)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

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
    EXPECT_NE(r.err.find("would replace the " + c.replaced + ": give --tidy another name"),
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
       "--tidy a file, a pipe or a device\n"},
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

// The checksum in the manifest is of the bytes the spectra were computed from, even when the
// file is replaced while the batch runs.
TEST(BatchEdgeProvenance, TheChecksumIsOfTheBytesThatWereRead) {
  TempDir dir;
  // A first record long enough that the second is read well before the first is done.
  write_file(dir / "slow.csv", long_record(120000));
  const std::string read_bytes = long_record(500);
  write_file(dir / "quick.csv", read_bytes);
  write_file(dir / "other.csv", long_record(600));
  ProcessOptions options;
  const auto start = std::chrono::steady_clock::now();
  bool replaced_early = false;
  options.send_signal_when = [&](const std::string&) {
    if (!replaced_early && std::chrono::steady_clock::now() - start > std::chrono::seconds(1)) {
      replaced_early = !fs::exists(dir / "o" / "slow-h0.3.csv");
      fs::rename(dir / "other.csv", dir / "quick.csv");
    }
    return false;
  };
  const ProcessResult r = run_batch(
      dir, {"-j", "1", "-d", "0.01,0.02,0.05,0.1,0.2,0.3", "-o", "o", "slow.csv", "quick.csv"},
      options);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_TRUE(replaced_early) << "the quick record was replaced after the slow one was done";
  const std::string manifest = read_file(dir / "o" / "manifest.csv");
  EXPECT_NE(manifest.find("quick.csv," + sha256(read_bytes)), std::string::npos) << manifest;
  EXPECT_EQ(manifest.find(sha256(read_file(dir / "quick.csv"))), std::string::npos);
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
