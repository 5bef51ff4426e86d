// The double-precision kernel for processors with AVX2: four doubles per register. Chosen at
// run time only where the processor (and the operating system) supports it.
//
// Every header the kernel body uses is included before the target is chosen, so that no inline
// function of theirs is compiled for the wider instruction set (and then shared at link time).
#include <algorithm>
#include <cstdint>
#include <utility>

#include "engine/double_kernel.h"

#ifdef SPECTRA_X86_KERNELS
SPECTRA_TARGET_BEGIN("avx2")
namespace engine::double_kernel {
namespace {
constexpr int kLanes = 4;
constexpr int kVectors = kAvx2Group / kLanes;
}  // namespace
}  // namespace engine::double_kernel
#include "engine/double_kernel_body.h"

namespace engine::double_kernel {

void integrate_batch_avx2(const OscillatorBatch& batch) { integrate_groups(batch); }

}  // namespace engine::double_kernel
SPECTRA_TARGET_END()
#endif
