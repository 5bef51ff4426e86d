// The program at an interactive terminal: each prompt is on the screen before the program waits
// for its answer, and the answers typed at the keyboard give the same table as piped ones.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "tests/support/process.h"

namespace {

using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

// A program started on the slave side of a pseudo-terminal, as from a terminal window.
class Terminal {
 public:
  Terminal(const TempDir& dir, const char* program) {
    pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      if (chdir(dir.path().c_str()) != 0) _exit(126);
      execl(program, program, static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~Terminal() {
    if (master_ >= 0) close(master_);
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  // Reads the screen until `text` has appeared on it; false after `seconds` without it.
  bool wait_for(const std::string& text, int seconds = 20) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (screen_.find(text, seen_) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      pollfd fd{master_, POLLIN, 0};
      if (poll(&fd, 1, 50) <= 0) continue;
      char buffer[4096];
      ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) return false;
      screen_.append(buffer, static_cast<std::size_t>(n));
    }
    seen_ = screen_.find(text, seen_) + text.size();
    return true;
  }

  // Nothing new on the screen for a while: the program is waiting for input.
  bool quiet_for_ms(int ms) {
    pollfd fd{master_, POLLIN, 0};
    return poll(&fd, 1, ms) == 0;
  }

  void type(const std::string& line) { (void)!write(master_, line.data(), line.size()); }

  int exit_status() {
    int status = 0;
    waitpid(pid_, &status, 0);
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  const std::string& screen() const { return screen_; }

 private:
  int master_ = -1;
  pid_t pid_ = -1;
  bool reaped_ = false;
  std::string screen_;
  std::size_t seen_ = 0;
};

TEST(Terminal, EachPromptIsShownBeforeItsAnswerIsTyped) {
  TempDir dir;
  write_file(dir / "small.csv", read_file(std::string(SPECTRA_FIXTURES) + "/run/small.csv"));
  Terminal terminal(dir, SPECTRA_BINARY);

  ASSERT_TRUE(terminal.wait_for("Enter File Name for Ground Motion Acceleraration:"))
      << terminal.screen();
  EXPECT_TRUE(terminal.quiet_for_ms(200));
  terminal.type("small.csv\r");  // the Enter key
  ASSERT_TRUE(terminal.wait_for("nn and DT= 20  0.00999999978")) << terminal.screen();
  ASSERT_TRUE(terminal.wait_for("Enter Damping Factor")) << terminal.screen();
  EXPECT_TRUE(terminal.quiet_for_ms(200));
  terminal.type("0.05\r");
  ASSERT_TRUE(terminal.wait_for("Enter Output File Name (*.csv)")) << terminal.screen();
  EXPECT_TRUE(terminal.quiet_for_ms(200));
  terminal.type("out.csv\r");
  EXPECT_EQ(terminal.exit_status(), 0) << terminal.screen();

  EXPECT_EQ(read_file(dir / "out.csv"),
            read_file(std::string(SPECTRA_FIXTURES) + "/run/small-h05.csv"));
}

TEST(Terminal, EndOfInputTypedAtTheFirstPromptEndsTheRunWithTheReport) {
  TempDir dir;
  Terminal terminal(dir, SPECTRA_BINARY);
  ASSERT_TRUE(terminal.wait_for("Acceleraration:"));
  terminal.type("\x04");  // Ctrl-D on an empty line
  ASSERT_TRUE(terminal.wait_for("fmt: end of file")) << terminal.screen();
  ASSERT_TRUE(terminal.wait_for("apparent state: unit 5 (unnamed)")) << terminal.screen();
  EXPECT_EQ(terminal.exit_status(), -1);  // ended by the abort signal
}

TEST(Terminal, CtrlCInterruptsTheRun) {
  TempDir dir;
  Terminal terminal(dir, SPECTRA_BINARY);
  ASSERT_TRUE(terminal.wait_for("Acceleraration:"));
  terminal.type("\x03");  // Ctrl-C
  ASSERT_TRUE(terminal.wait_for("Interrupt")) << terminal.screen();
  EXPECT_EQ(terminal.exit_status(), 1);
}

}  // namespace
