// COSMOS strong-motion files, V1 (uncorrected) and V2 (corrected acceleration): ".v1", ".v2",
// ".V2c" and the like. A file holds one or several channels, one after another; each is
//   - a text header: line 1 names the data ("Corrected acceleration", "Uncorrected acceleration")
//     and the count of text lines ("(Format v01.20 with 13 text lines)"), line 1 included; the
//     line starting "Sta Cha" names the channel ("Sta Cha:  1: 340 deg (Rcrdr Chan  1)");
//   - an integer header: its count line ("100 Integer-header values follow on  10 lines,
//     Format= (10I8)"), then the values in that format;
//   - a real header, the same way ("100 Real-header values follow on  17 lines, Format=
//     (6F13.6)"); its value 62 (the 62nd) is the sampling interval in milliseconds;
//   - "N Comment line(s) follow, each starting with a "|":" and N lines starting with '|' (after
//     blanks);
//   - a data header ("7000  acceleration pts, approx   70 secs, units=cm/sec2(04),
//     Format=(8F10.5)"), then the values in that format, read by column (descriptor_fields.h);
//   - velocity and displacement blocks, each with its own data header, may follow;
//   - one end-of-data line, worded freely ("End-of-data for Chan 1 acceleration").
// Sections whose line 1 names velocity or displacement (V2 files of some processors give each
// series a full header) are read past, as are velocity and displacement blocks.
//
// The unit comes from the data header's code: 02 is g, 04 is cm/s²; without a code, the name
// alone ("g", "cm/sec2", "cm/s/s", "gal", "m/sec2", "mm/sec2"). Every sample is the nearest float
// to the value written; the step is the nearest float to the interval / 1000.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "formats/channels.h"
#include "base/result.h"

namespace formats {

// A count of samples beyond this is not a record's.
inline constexpr long kCosmosMaxPoints = 100'000'000;

// Reads the bytes of a COSMOS V1 or V2 file named `file`: one channel per acceleration block, in
// file order, each named from its "Sta Cha" line (the bearing without "deg": "340", or "Up";
// "channel K" when the line is missing), with its unit, step (dt_line: the line of the real
// header holding the interval) and samples with their lines.
//
// Refused with a problem at the line concerned, and what to do: a file that is not COSMOS
// (no "with N text lines" on line 1); raw counts (a V0 file, "Raw acceleration counts", or a
// block in "units=counts"); response or Fourier spectra (V3); a file holding no acceleration
// (velocity or displacement only); a unit code other than 02 and 04, or a unit name unknown or
// not matching its code; a sampling interval unknown (the file's "unknown" value, or none), zero
// or negative; a count line, format or comment line that does not read; fewer values than a
// count line announces (the file cut short), or more; a value that is not a number of its
// field's kind, or a sample beyond the float range.
base::Result<std::vector<Channel>> parse_cosmos(const std::string& file, std::string_view bytes,
                                                bool wide = false);

}  // namespace formats
