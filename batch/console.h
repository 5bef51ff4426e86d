// What the batch tells on standard error: problems, one line each, and while it runs on a
// terminal for more than a second, a progress line updated in place (records done of all,
// failures), cleared at the end. Nothing else: on a pipe a batch where all is well says nothing.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>

#include "formats/record.h"

namespace batch {

inline constexpr std::string_view kProgramName = "spectra-batch";

// "spectra-batch: FILE:LINE: message" ("FILE: message" for line 0).
std::string problem_line(const base::Problem& shown);

class Console {
 public:
  // `progress`: a progress line may be shown (standard error is a terminal and not --quiet).
  Console(bool progress, std::size_t records);

  // Writes one line, "spectra-batch: " and `text`, keeping the progress line below it.
  void say(const std::string& text) { emit(std::string(kProgramName) + ": " + text); }
  // Writes the problem's line (problem_line).
  void problem(const base::Problem& shown) { emit(problem_line(shown)); }
  // One record is done, failed or not.
  void record_done(bool failed);
  // Brings the progress line up to date (the batch has run for a second or more).
  void refresh();
  // Clears the progress line for good.
  void finish();

  std::size_t failed() const;

 private:
  void emit(const std::string& line);
  void draw_locked();
  void clear_locked();
  void write_locked(const std::string& text);

  mutable std::mutex mutex_;
  const bool progress_;
  const std::size_t records_;
  const std::chrono::steady_clock::time_point start_;
  std::size_t done_ = 0;
  std::size_t failed_ = 0;
  int shown_width_ = 0;
  bool finished_ = false;
};

}  // namespace batch
