// From the inputs a batch names to records: which files make up a record, and reading them
// (each in its format, detected or given) into one Record that has passed the checks.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/record.h"
#include "formats/units.h"

namespace formats {

// The component files one input argument names, in component order, or the problem (for the
// argument as a whole, line 0):
//   - an existing file (or folder: reading it then says so) is itself, whatever its name holds;
//   - else "A+B+C" joins up to three component files of one record (H1.AT2+H2.AT2+UP.AT2);
//     an empty name between the '+', more than three names, or one file named twice (by any
//     names, channels picked or not) are refused;
//   - else a K-NET / KiK-net base name without extension: BASE stands for BASE.NS, BASE.EW,
//     BASE.UD when those exist, else for KiK-net's surface files BASE.NS2, BASE.EW2, BASE.UD2
//     (then the lower-case .ns ... .ud2); a set of which only one or two files exist is
//     refused, naming the missing ones. KiK-net's borehole files are read when named
//     (BASE.NS1+BASE.EW1+BASE.UD1), as is any single file (BASE.NS2 alone is itself);
//   - else the argument itself, so that reading it reports the missing file; this is also how
//     "FILE@2,1,3" comes through, the channels picked of FILE (see file_of_name).
base::Result<std::vector<std::string>> resolve_input(const std::string& argument);

// The file a component name (one element of resolve_input's files) reads: FILE for a name
// "FILE@2,1,3" that picks channels of the existing FILE (by their places in it, in that order),
// else the name itself.
std::string file_of_name(const std::string& name);

// Reads a step given on the command line (--dt) by the program's number rule. True with the
// step for a finite number above 0; false for anything else (`dt` untouched).
bool parse_step(std::string_view text, float& dt);

// Reads `bytes`, the content of the file `path` in this program's own format, into a record
// (time, three components, sample lines, dt as the program derives it), or the problem. The
// companion tools supply it (companion/program_record.h): the program's reader defines that
// format.
using ProgramReader =
    std::function<base::Result<Record>(const std::string& path, std::string_view bytes)>;

// The unit a record is wanted in, and the unit of files that state none; the options' names
// for the messages (the batch's by default; the Python module's are its arguments').
struct UnitRequest {
  const AccelerationUnit* to = nullptr;  // convert every component into it; nullptr: as read
  const AccelerationUnit* in = nullptr;  // the unit of files that state none; nullptr: unknown
  std::string_view to_option = "--unit";
  std::string_view in_option = "--in-unit";
};

// Reads the component files of one record into a record and checks it (checks.h: check_record).
// `format` is the format of every file, or automatic to detect each file's (detect.h); the
// files of one record must share one. `given_dt` is the step the caller gives (0: none): a
// columns file is then read as accelerations only; a file that states its own step must state
// the same. A file in the program's own format (given alone) goes through check_table_text,
// then `read_program` on the bytes already read. Each file's samples are then in the unit it
// states, else in `units.in` (when given), and converted into `units.to` when given
// (formats/units.h: convert_samples); a file of no known unit is then refused, naming both
// options. The components of the files are joined in order: at most three in all, each of its
// own length, of one step, and of one unit when their files name one (under `units.to` they
// are). The record, or the first problem: a file that cannot be read, a
// reader's or a check's problem, or a join refused (naming both files, their steps or units).
// `seen`, when given, is handed each file's bytes as they were read (before any check), so that
// a caller can take their checksum without reading the file again.
using BytesSeen = std::function<void(const std::string& file, std::string_view bytes)>;
// With `wide` (double numerics), each component of the readers of text values also holds the
// nearest double of each sample's text (Component::wide), converted as the floats are; the
// record's stated_dt is the step as its file states it, else the shortest decimal of its step.
base::Result<Record> read_record(const std::vector<std::string>& files, Format format,
                                 float given_dt, const ProgramReader& read_program = {},
                                 const BytesSeen& seen = {}, const UnitRequest& units = {},
                                 bool wide = false);

// Every file of a record is a regular file (or a folder or missing, which reading reports):
// a pipe or a device would give its bytes once, and a record may be read more than once (its
// format, its samples). The problem of the first that is not.
base::Status check_regular_files(const std::vector<std::string>& files);

}  // namespace formats
