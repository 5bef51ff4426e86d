// A matched record as a columns file (formats/columns.h) the readers take back: a title line
// "time,NAME1[,NAME2]", then one line per sample "t,a1[,a2]", every number the shortest decimal of
// its float (the samples of a matched record are floats: design/matching.h), t = float(k dt), so
// that reading the file gives back the very samples and the step float(dt).
#pragma once

#include <span>
#include <string>
#include <vector>

namespace design {

// The text of the file, for components of one length (names without commas).
std::string columns_text(double dt, const std::vector<std::string>& names,
                         const std::vector<std::span<const double>>& components);

}  // namespace design
