// Runs the batch tool, built beside the tests (SPECTRA_BATCH_BINARY), as a real process in a test's
// folder.
#pragma once

#include <string>
#include <vector>

#include "tests/support/process.h"

namespace testing_support {

// spectra-batch with `arguments`, started in `dir` (its working folder), with `options` else.
inline ProcessResult run_batch(const TempDir& dir, std::vector<std::string> arguments,
                               ProcessOptions options = {}) {
  options.cwd = dir.path();
  arguments.insert(arguments.begin(), SPECTRA_BATCH_BINARY);
  return run_process(arguments, options);
}

}  // namespace testing_support
