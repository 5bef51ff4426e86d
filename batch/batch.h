// One batch: the records the inputs name, read one after another (the program's own format
// through the program's reader, on this thread), computed several at once (each by the engine's
// vector sweep on one thread), and written: a table per record and damping, the long form, the
// manifest.
#pragma once

#include "batch/options.h"

namespace batch {

// The exit statuses.
inline constexpr int kAllDone = 0;
inline constexpr int kSomeFailed = 1;
inline constexpr int kUsageError = 2;

// Runs the batch the options describe, reporting on standard error. Returns kAllDone when every
// table (and the long form, the manifest) is written; kSomeFailed when a record (or the long form
// or the manifest) failed, after the others are done, with a one-line summary; kUsageError when
// the command cannot be carried out at all (outputs that would replace inputs or one another, an
// output folder that cannot be made or written), before anything is computed or written.
int run_batch(const Options& options);

}  // namespace batch
