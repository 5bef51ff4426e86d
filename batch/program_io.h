// The interactive program's own reader and writer, used by the batch through the text layer.
//
// The text layer has one state for the whole process (textio/io_context.h): only one transfer may
// be under way at a time. Every use of it here holds the one lock below, so that records are read
// and tables rendered one at a time whichever thread asks.
#pragma once

#include <mutex>
#include <span>
#include <string>

#include "engine/spectrum_sweep.h"
#include "formats/record.h"

namespace batch {

// The units the batch reads records and renders tables on.
inline constexpr int kRecordUnit = 11;
inline constexpr int kTableUnit = 12;

// Prepares the text layer for the batch: the console units and the pipe tables are rendered
// through. False with the system's message when the pipe cannot be made.
bool start_text_layer(std::string& error);

// A formats::TableReader: reads the file at `path` in the program's record format through the
// program's reader (run/record_file.h) into `record`: the time column, three components named by
// the header's titles 2, 3 and 4 (by their number when a title is blank), the line of each
// sample, dt = time(2) - time(1) exactly as the program derives it, no unit. Any number of
// samples. False with the problem (its file and line) when the file cannot be opened or a value
// is malformed.
bool read_program_record(const std::string& path, formats::Record& record,
                         formats::Problem& problem);

// The table the program writes for these rows (the 500 rows of its grid, in order): its bytes, as
// the program's table writer (run/table_file.h) makes them.
std::string render_table(std::span<const engine::SpectrumRow> rows);

}  // namespace batch
