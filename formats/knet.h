// K-NET and KiK-net ASCII strong-motion files, one component per file (BASE.NS, BASE.EW,
// BASE.UD; KiK-net BASE.NS1/.EW1/.UD1 in the borehole, BASE.NS2/.EW2/.UD2 at the surface):
// 17 header lines of a label and a value,
//   Origin Time       2020/01/01 00:00:00
//   ...
//   Sampling Freq(Hz) 100Hz
//   ...
//   Dir.              N-S           (E-W, U-D; KiK-net also 1, 2, 3 and 4, 5, 6)
//   Scale Factor      3920(gal)/6182761
//   ...
//   Memo.
// then the recorded counts, integers, separated by blanks, any number per line (8 as written).
//
// The acceleration is the counts less their mean (the recorder's offset), scaled to gal, each
// sample the float nearest the exact value
//   a(k) = (count(k) - sum / n) * numerator / denominator
//        = (n * count(k) - sum) * numerator / (n * denominator)     in integers, rounded once
// with sum the integer sum of the n counts and numerator and denominator the scale factor's
// decimals as written (formats/ratio.h): no rounded mean offsets every sample alike. The step is
//   dt   = float(1 / frequency)                               frequency: the float of "100".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "formats/record.h"

namespace formats {

inline constexpr long kKnetHeaderLines = 17;
// Counts are recorder readings: larger magnitudes are not counts.
inline constexpr long kKnetMaxCount = 2'147'483'647;

// The extensions of K-NET / KiK-net component files, in capitals (a file name may have them in
// any case).
inline constexpr std::string_view kKnetExtensions[] = {"NS",  "EW",  "UD",  "NS1", "EW1",
                                                       "UD1", "NS2", "EW2", "UD2"};

// The component files a base name stands for, in component order: the sets looked for in turn
// (K-NET's, then KiK-net's surface files, in capitals, then in lower case). KiK-net's borehole
// files are read when named.
struct KnetComponentSet {
  const char* extensions[3];
};
inline constexpr KnetComponentSet kKnetComponentSets[] = {
    {{".NS", ".EW", ".UD"}},
    {{".NS2", ".EW2", ".UD2"}},
    {{".ns", ".ew", ".ud"}},
    {{".ns2", ".ew2", ".ud2"}},
};

// Whether the first lines of a file are a K-NET / KiK-net header: line 1 starts with
// "Origin Time" and one of lines 2 to 17 with "Scale Factor".
bool looks_knet(const std::vector<std::string_view>& lines);

// Reads the bytes of a K-NET / KiK-net file named `file` into a record (one component named
// "NS", "EW" or "UD" from the Dir. line, unit from the scale factor, dt_line the Sampling Freq
// line, no time column), or the problem when a header line is missing or unreadable,
// or a count is not an integer. With `wide`, the component also holds each sample in double.
base::Result<Record> parse_knet(const std::string& file, std::string_view bytes,
                                bool wide = false);

}  // namespace formats
