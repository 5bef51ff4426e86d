// ESM ASCII strong-motion files (*.ASC), one component per file:
//   EVENT_NAME: GREECE                 a header of KEY: VALUE lines (64 as served), split at the
//   EVENT_ID: EMSC-20190728_0000106    first colon, values possibly empty, the first line's key
//   ...                                EVENT_NAME; the reader takes
//   SAMPLING_INTERVAL_S: 0.005000        the step in seconds,
//   NDATA: 13876                         the number of samples,
//   STREAM: HNE                          the component's name (the file's name when empty),
//   UNITS: cm/s^2                        the samples' unit (units.h),
//   DATA_TYPE: ACCELERATION              what the file holds: only an acceleration is a record;
//   ...                                  ESM also serves velocities, displacements and spectra
// then, from the first line without a colon, the NDATA values, one per line as served (any number
// of values separated by blanks on a line, and blank lines, are taken too).
// The step and every value are the floats nearest the written decimals (text.h:
// read_nearest_float). The step itself is judged by the checks, as for every format.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "formats/channels.h"
#include "base/result.h"

namespace formats {

// NDATA beyond this is not a record's count.
inline constexpr long kEsmMaxPoints = 100'000'000;

// Reads the bytes of an ESM ASCII file named `file` into its one channel (dt_line the
// SAMPLING_INTERVAL_S line). The problem, at its line with what to do, when the first line is
// not EVENT_NAME's, a key it needs is missing or unreadable, DATA_TYPE is not ACCELERATION, UNITS
// is not a unit of acceleration, a value is not a number within single precision, or the values
// are fewer than NDATA (at the line of the last value) or more (at the first value too many).
base::Result<std::vector<Channel>> parse_esm(const std::string& file, std::string_view bytes,
                                             bool wide = false);

}  // namespace formats
