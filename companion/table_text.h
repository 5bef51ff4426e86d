// The program's table file as a value: the bytes the program writes for a spectrum's rows, made
// without a unit, a file or the text layer's state, so that any thread may make them at once.
#pragma once

#include <span>
#include <string>

#include "engine/spectrum_sweep.h"

namespace companion {

// The table file of `rows` (the program's 500 rows in order, or any others): the header record,
// then one record per row through the program's row layout, each ended by CR LF. Byte for byte
// what the program writes on its unit for the same rows (run/table_file.h), built by the text
// layer's own field renderers.
std::string table_text(std::span<const engine::SpectrumRow<float>> rows);

}  // namespace companion
