// The one vocabulary of failure of every layer above the engine (the readers, the companion
// layer, the tools): a Result holds either a value or a Problem (file, line, what is wrong, what
// to do). Readers hand one back and never print or exit; the tool that called them decides how
// to show it.
#pragma once

#include <cassert>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace base {

// Something wrong with an input, told as "FILE:LINE: message" (then ": hint" when there is one)
// by the tool that shows it.
struct Problem {
  std::string file;     // the file as the caller named it; empty: no file (an argument, a value)
  long line = 0;        // 1-based line of the file; 0: the file as a whole
  std::string message;  // what is wrong; one line, no final period
  std::string hint;     // what to do about it; empty when the message says it already

  // "FILE:LINE: message: hint", leaving out an empty file, a line of 0 and an empty hint.
  std::string text() const {
    std::string out;
    if (!file.empty()) {
      out += file;
      if (line > 0) out += ':' + std::to_string(line);
      out += ": ";
    }
    out += message;
    if (!hint.empty()) out += ": " + hint;
    return out;
  }
};

// A value of T, or the Problem that kept it from being made. The shape of std::expected, small
// enough for C++20: test it (ok() or its bool), then take value() or problem(); taking the one it
// does not hold is a programming error (asserted in debug builds).
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : held_(std::in_place_index<0>, std::move(value)) {}
  Result(Problem problem) : held_(std::in_place_index<1>, std::move(problem)) {}

  bool ok() const { return held_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    assert(ok());
    return std::get<0>(held_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(held_);
  }
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(held_));
  }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const Problem& problem() const& {
    assert(!ok());
    return std::get<1>(held_);
  }
  Problem&& problem() && {
    assert(!ok());
    return std::get<1>(std::move(held_));
  }

 private:
  std::variant<T, Problem> held_;
};

// Success without a value, or the Problem: Result<void>.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Problem problem) : problem_(std::move(problem)) {}

  bool ok() const { return !problem_.has_value(); }
  explicit operator bool() const { return ok(); }

  const Problem& problem() const& {
    assert(!ok());
    return *problem_;
  }
  Problem&& problem() && {
    assert(!ok());
    return std::move(*problem_);
  }

 private:
  std::optional<Problem> problem_;
};

using Status = Result<void>;

// A problem at line `line` of `file` (0: the file as a whole): what is wrong and, when the
// message does not say it already, what to do.
inline Problem problem_at(const std::string& file, long line, std::string message,
                          std::string hint = {}) {
  return Problem{file, line, std::move(message), std::move(hint)};
}

// A problem of no file (an argument, an option, a value): what is wrong and, when the message does
// not say it already, what to do.
inline Problem problem_of(std::string message, std::string hint = {}) {
  return Problem{{}, 0, std::move(message), std::move(hint)};
}

}  // namespace base
