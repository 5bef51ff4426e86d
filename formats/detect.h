// Telling the format of a record file from its first bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "formats/record.h"

namespace formats {

// Detection looks at no more than this many bytes at the start of a file.
inline constexpr std::size_t kDetectBytes = 4096;

// The format of the file named `path` whose first bytes are `head` (the whole file, or its first
// kDetectBytes bytes or more; a line cut off at the end of a head of kDetectBytes bytes or more
// is not looked at). Never returns Format::automatic. By the rows of the format table
// (format_table.h), in this order:
//   1. by content, row by row: at2 (line 3 holds "TIME SERIES", or line 4 both "NPTS" and "DT",
//      in capitals), knet (line 1 starts with "Origin Time" and one of lines 2 to 17 with "Scale
//      Factor"), cosmos (line 1 holds "text lines"), esm (line 1 starts with "EVENT_NAME:"),
//      geonet (line 1 holds "GNS Science"), smc (line 1 is a digit and a kind in capitals:
//      "2 CORRECTED ACCELEROGRAM");
//   2. by the name, when the content told nothing: ".AT2" is at2; ".NS", ".EW", ".UD" and
//      KiK-net's ".NS1" ... ".UD2" knet; ".V0" ... ".V3", ".V0C" ... ".V3C" cosmos; ".ASC" esm;
//      ".V1A", ".V2A" geonet; ".SMC" smc (any case), so that a damaged header is reported by its
//      own reader;
//   3. by shape: program when line 1 holds exactly four titles that are not numbers (separated
//      by blanks or commas, a quoted title counting as one), and every further line in the head
//      holds exactly four numbers, at least one such line: this program's own record format,
//      left to the program's reader so that the spectra match the program's byte for byte. A
//      file of four titles and four columns of numbers is therefore never read as columns; one
//      with fewer or more titles, or more header lines, is;
//   4. columns: anything else.
Format detect_format(const std::string& path, std::string_view head);

}  // namespace formats
