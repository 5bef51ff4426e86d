// Records in the program's own record format, read for the companion tools by the program's own
// reader (run/record_file.h), so that they see exactly the samples the program sees.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "formats/input.h"
#include "formats/record.h"

namespace companion {

// Reads `bytes`, the content of the file `path` in the program's record format, through the
// program's reader: the time column, three components named by the header's titles 2, 3 and 4
// (by their number when a title is blank), the line of each sample, dt = time(2) - time(1)
// exactly as the program derives it, dt_line the line of the second sample; no unit, no files,
// no format (the caller names them). Any number of samples. The bytes are read from memory, not
// from the file again; the text layer is held (textio/state_lock.h) while they are read, so that
// any thread may call this. Else the problem, with the line it stands on (a malformed value is
// named by its own text).
base::Result<formats::Record> read_program_record(const std::string& path, std::string_view bytes);

// The record one input argument names (formats/input.h: resolve_input), its files regular ones
// (check_regular_files), read in `format` with the step `given_dt` (0: none) and `units`, a file
// in the program's format by read_program_record: the record, checked, or the first problem.
// `wide`: double numerics, as formats::read_record takes it.
base::Result<formats::Record> read_named_record(const std::string& argument, formats::Format format,
                                                float given_dt, const formats::UnitRequest& units,
                                                bool wide = false);

}  // namespace companion
