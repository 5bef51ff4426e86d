// The companion tools' one way of writing a file whole: a regular file is replaced by a new one
// (never rewritten in place), a pipe is written directly, anything else is refused before a byte
// is written, and a write that fails leaves the older file as it was and no temporary behind.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "companion/output_files.h"
#include "tests/support/process.h"

namespace {

namespace fs = std::filesystem;
using testing_support::names_in;
using testing_support::ProcessResult;
using testing_support::read_file;
using testing_support::run_in_child;
using testing_support::TempDir;
using testing_support::write_file;

// The names in `dir`, sorted.

TEST(CompanionWholeFile, ReplacesARegularFileByANewOne) {
  TempDir dir;
  write_file(dir / "t.csv", "older");
  // A second name of the older file: a rewrite in place would change its bytes too.
  fs::create_hard_link(dir / "t.csv", dir / "older.csv");
  const base::Status written = companion::write_whole_file((dir / "t.csv").string(), "newer");
  ASSERT_TRUE(written) << written.problem().text();
  EXPECT_EQ(read_file(dir / "t.csv"), "newer");
  EXPECT_EQ(read_file(dir / "older.csv"), "older");

  ASSERT_TRUE(companion::write_whole_file((dir / "made.csv").string(), "made"));
  EXPECT_EQ(read_file(dir / "made.csv"), "made");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"made.csv", "older.csv", "t.csv"}));
}

TEST(CompanionWholeFile, RefusesAnythingButARegularFileBeforeWriting) {
  TempDir dir;
  fs::create_directory(dir / "folder");
  write_file(dir / "target.csv", "kept");
  fs::create_symlink(dir / "target.csv", dir / "link.csv");
  struct Case {
    std::string name;
    int error;
  };
  for (const Case& c : {Case{"folder", EISDIR}, Case{"link.csv", EEXIST},
                        Case{"no-folder/t.csv", ENOENT}}) {
    SCOPED_TRACE(c.name);
    const base::Status written = companion::write_whole_file((dir / c.name).string(), "new");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.problem().system_error, c.error) << written.problem().text();
  }
  EXPECT_EQ(read_file(dir / "target.csv"), "kept");
  EXPECT_TRUE(fs::is_symlink(dir / "link.csv"));
  EXPECT_TRUE(fs::is_empty(dir / "folder"));
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"folder", "link.csv", "target.csv"}));
}

TEST(CompanionWholeFile, WritesAPipeDirectly) {
  TempDir dir;
  const fs::path pipe = dir / "pipe";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  std::string got;
  std::thread reader([&] { got = read_file(pipe); });
  const std::string bytes(200'000, 'x');  // more than a pipe holds: written as it is read
  const base::Status written = companion::write_whole_file(pipe.string(), bytes);
  reader.join();
  ASSERT_TRUE(written) << written.problem().text();
  EXPECT_EQ(got, bytes);
  EXPECT_TRUE(fs::is_fifo(pipe));
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"pipe"});
}

TEST(CompanionWholeFile, AFailedWriteLeavesTheOlderFileAndNoTemporary) {
  TempDir dir;
  const fs::path table = dir / "t.csv";
  write_file(table, "older");
  const std::string path = table.string();
  // A size limit in a child: the new file stops at 1000 bytes, with EFBIG (SIGXFSZ ignored).
  const ProcessResult r = run_in_child([&path] {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{1000, 1000};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
    const base::Status written = companion::write_whole_file(path, std::string(5000, 'n'));
    _exit(written ? 1 : written.problem().system_error == EFBIG ? 0 : 2);
  });
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(read_file(table), "older");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"t.csv"});

  // A device that is full fails the write with the system's error, the device left as it was.
  const base::Status full = companion::write_whole_file("/dev/full", "bytes");
  ASSERT_FALSE(full);
  EXPECT_EQ(full.problem().system_error, ENOSPC);
  EXPECT_EQ(full.problem().message, std::strerror(ENOSPC));
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

// A hook that counts its stretches and says, once told to, that the process is ending.
class CountingHook final : public companion::CleanupHook {
 public:
  bool enter(std::size_t) override {
    ++entered;
    return !process_ending;
  }
  void leave(std::size_t) override { ++left; }
  void hold(std::size_t, int, const char*) override { ++held; }
  void release(std::size_t) override { ++released; }
  std::string_view temporary_prefix() const override { return ".hooked-"; }
  std::string_view ending() const override { return "ending"; }
  bool process_ending = false;
  int entered = 0, left = 0, held = 0, released = 0;
};

TEST(CompanionTempFile, EveryStretchIsLeftAndNothingIsMadeOnceTheProcessIsEnding) {
  TempDir dir;
  companion::Folder folder;
  ASSERT_TRUE(folder.open(dir.path().string(), false));
  CountingHook hook;
  {
    companion::TempFile file(folder, {&hook, 0});
    ASSERT_TRUE(file.create());
    ASSERT_TRUE(file.write("whole"));
    ASSERT_TRUE(file.commit("t.csv"));
  }
  EXPECT_EQ(read_file(dir / "t.csv"), "whole");
  EXPECT_GE(hook.entered, 2);  // the making and the putting in place
  EXPECT_EQ(hook.left, hook.entered);
  EXPECT_EQ(hook.released, hook.held);  // every temporary named was let go

  hook.process_ending = true;
  companion::TempFile late(folder, {&hook, 0});
  const base::Status made = late.create();
  ASSERT_FALSE(made);
  EXPECT_EQ(made.problem().message, "ending");
  EXPECT_EQ(hook.left, hook.entered);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"t.csv"});
}

}  // namespace
