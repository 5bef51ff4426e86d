// What the companion tools share between a record read by the formats' readers, the engine's
// sweep and the program's table: the engine's view of a record, and the rows of a sweep.
#pragma once

#include <span>
#include <vector>

#include "engine/spectrum_sweep.h"
#include "formats/record.h"

namespace companion {

// The engine's view of `record` over its first `samples` samples (at most the shortest
// component's count): its step, that count, its one to three components (the others empty). It
// lends the record's samples: `record` must outlive it.
engine::Record<float> engine_record(const formats::Record& record, std::size_t samples);

// The rows of the vector sweep of `record` at damping `h` over `periods`, on the calling thread
// alone (callers that sweep many records at once run them side by side).
std::vector<engine::SpectrumRow<float>> sweep_rows(float h, const engine::Record<float>& record,
                                                   std::span<const float> periods);

// The rows of component c of `record` alone at damping h over `periods`, over all of its own
// samples, on the calling thread: its peaks at index c, the others' 0.
std::vector<engine::SpectrumRow<float>> sweep_component(float h, const formats::Record& record,
                                                        std::size_t c,
                                                        std::span<const float> periods);

// The rows of every component of `record` at damping h over `periods`, on the calling thread:
// one sweep of them all when they are one length, else each component swept over all of its own
// samples, its peaks taken into the rows (a component's peaks do not depend on the others swept
// beside it).
std::vector<engine::SpectrumRow<float>> sweep_components(float h, const formats::Record& record,
                                                         std::span<const float> periods);

}  // namespace companion
