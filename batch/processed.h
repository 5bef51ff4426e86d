// The batch's processing of raw records (--process): each record corrected by the processing
// library before its spectra, measures and Fourier spectra are computed; the corrected record as
// columns files the batch reads back (--write-processed); what was done as fields of the
// manifest.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "formats/record.h"
#include "base/result.h"
#include "processing/process.h"

namespace batch {

// The corrected components of `record` by `options` (one band for the record), computed from the
// nearest doubles of the samples' texts where the record holds them (double numerics), else
// from its floats, at the step its file states; the record's samples are replaced by the
// corrected accelerations (rounded to float, as every record's samples are, and as doubles
// where it held those), with the pads when they are kept. The Problem of the processing, naming the
// record's first file.
base::Result<std::vector<processing::Processed>> correct_record(formats::Record& record,
                                                                   const processing::Options& options);

// The text of one columns file: a header "time,NAME,..." then one line per sample, the time k·dt
// and series[c][k] of each component, every number the shortest text of its double. Read back,
// it is the record (--write-processed writes the acceleration, velocity and displacement so).
enum class Series { acc, vel, disp };
std::string columns_text(const formats::Record& record,
                         const std::vector<processing::Processed>& processed, Series series);

// The manifest's fields of the processing, after its own (kProcessingFields names them): the
// corners, the order, the filter's kind, the pads in s and whether kept, the taper, the baseline, how the corners
// came, the lowest usable frequency, the final velocity and displacement as fractions of their
// peaks (one per component, separated by ';').
inline constexpr std::string_view kProcessingFields =
    "highpass,lowpass,order,filter,pad_s,pads,taper,baseline,corners,lowest_usable_frequency,"
    "final_velocity_fraction,final_displacement_fraction";
std::string processing_fields(const std::vector<processing::Processed>& processed);

// The longest period (s) whose spectra the processing leaves usable: 1/(kUsableAboveCorner·f_hp).
double longest_usable_period(const processing::Provenance& provenance);

}  // namespace batch
