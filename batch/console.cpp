/*
 * Writes the batch's messages and a progress line, redrawn in place, to standard error. A message
 * first erases the progress line, then is written, and the line is drawn again below it, all under
 * one mutex so that threads do not mix their output. The methods ending in _locked expect that
 * mutex to be held.
 */
#include "batch/console.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "batch/cleanup.h"

namespace batch {
namespace {

// Counted from the Console's construction; until it has passed, no progress line is drawn.
constexpr auto kQuietSpell = std::chrono::seconds(1);

}  // namespace

std::string problem_line(const base::Problem& shown) {
  std::string line = std::string(kProgramName) + ": " + shown.file;
  // A line number of 0 or less is left out, giving "file: message".
  if (shown.line > 0) {
    line += ':';
    line += std::to_string(shown.line);
  }
  line += ": " + shown.message;
  if (!shown.hint.empty()) line += ": " + shown.hint;
  return line;
}

Console::Console(bool progress, std::size_t records)
    : progress_(progress), records_(records), start_(std::chrono::steady_clock::now()) {}

void Console::emit(const std::string& line) {
  std::lock_guard lock(mutex_);
  clear_locked();
  write_locked(line + "\n");
  draw_locked();
}

void Console::record_done(bool failed) {
  std::lock_guard lock(mutex_);
  ++done_;
  if (failed) ++failed_;
  draw_locked();
}

void Console::refresh() {
  std::lock_guard lock(mutex_);
  draw_locked();
}

void Console::finish() {
  std::lock_guard lock(mutex_);
  clear_locked();
  // Later draws return at once, so the progress line cannot reappear; emit still writes messages.
  finished_ = true;
}

std::size_t Console::failed() const {
  std::lock_guard lock(mutex_);
  return failed_;
}

void Console::draw_locked() {
  if (!progress_ || finished_ || std::chrono::steady_clock::now() - start_ < kQuietSpell) return;
  std::string line = std::string(kProgramName) + ": " + std::to_string(done_) + "/" +
                     std::to_string(records_) + " records done";
  if (failed_ > 0) line += ", " + std::to_string(failed_) + " failed";
  const int width = static_cast<int>(line.size());
  // Spaces cover the tail of a longer line: 30 columns over 34 get 4 spaces, and the width stays
  // 34 so that clearing blanks them all.
  if (width < shown_width_) line.append(static_cast<std::size_t>(shown_width_ - width), ' ');
  write_locked("\r" + line);
  shown_width_ = std::max(shown_width_, width);
  note_progress_line(shown_width_);
}

void Console::clear_locked() {
  if (shown_width_ == 0) return;
  std::string blanks(static_cast<std::size_t>(shown_width_) + 2, ' ');
  blanks.front() = '\r';
  blanks.back() = '\r';
  write_locked(blanks);
  shown_width_ = 0;
  note_progress_line(0);
}

void Console::write_locked(const std::string& text) {
  std::string_view rest = text;
  // One write may take only part of the text; the loop offers the remainder.
  while (!rest.empty()) {
    const ssize_t n = write(STDERR_FILENO, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a closed or broken error stream takes nothing more
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace batch
