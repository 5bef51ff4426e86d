// A child process for tests of the text layer that starts from the I/O state a run is in after
// its first name read: the units initialised and the sequential flag set (a fixed-field transfer
// sets it and nothing clears it), so that fatal reports show the state lines of a real run.
#pragma once

#include <functional>

#include "tests/support/process.h"
#include "textio/units.h"

namespace testing_support {

// The file unit of the text-layer tests (any number but the console units' would do).
inline constexpr int kFileUnit = 11;

inline ProcessResult run_after_name_read(const std::function<void()>& body,
                                         const ChildOptions& options = {}) {
  return run_in_child(
      [&body] {
        textio::enter_io();
        textio::io_state().sequential = true;
        body();
      },
      options);
}

}  // namespace testing_support
