// USGS SMC files (".smc"): one component per file (files that put several one after another
// read as several channels). Each component is
//   line 1        the kind: "2 CORRECTED ACCELEROGRAM" or "1 UNCORRECTED ACCELEROGRAM" (velocity,
//                 displacement and spectra files name themselves the same way)
//   lines 2-11    text; one holds "component=" and the component's name ("up", "360")
//   6 lines       48 integers, 8 a line in 10-character fields; the 16th is the number of comment
//                 lines, the 17th the number of samples
//   10 lines      50 reals, 5 a line in 15-character fields; the 2nd is the sampling rate in
//                 samples per second
//   the comment lines, each starting with '|'
//   the samples, 8 a line in 10-character fields with no separator ("1.5057E+0-2.2223E+0"),
//                 read by column (descriptor_fields.h), in cm/s².
// An integer -32768 and a real 1.7E+38 mean "unknown".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "formats/channels.h"
#include "base/result.h"

namespace formats {

// A count of samples beyond this is not a record's.
inline constexpr long kSmcMaxPoints = 100'000'000;

// Reads the bytes of an SMC file named `file`: one channel per component, in file order, named
// from its "component=" text (else the file's own name), in "cm/s2", its step the nearest float
// to 1 / rate (dt_line: the line of the reals holding the rate), each sample the nearest float to
// the value written, with its line.
//
// Refused with a problem at the line concerned, and what to do: a file whose line 1 names no SMC
// kind; a velocity, displacement or spectrum file; an uncorrected record without a sampling rate
// (digitised from film, unevenly sampled); any record whose rate is unknown (1.7E+38), blank,
// zero or negative; a number of samples or of comment lines unknown (-32768); a header value that
// is not a number of its kind; a comment line not starting with '|' (a wrong count); fewer
// samples than the header announces (the file cut short), or more; text after the samples that
// is not another component's header; a sample beyond the float range.
base::Result<std::vector<Channel>> parse_smc(const std::string& file, std::string_view bytes,
                                             bool wide = false);

}  // namespace formats
