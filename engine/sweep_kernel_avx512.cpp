// The kernel for processors with AVX-512F: eight doubles per register. Chosen at run time only
// where the processor (and the operating system) supports it.
//
// Every header the kernel body uses is included before the target is chosen, so that no inline
// function of theirs is compiled for the wider instruction set (and then shared at link time).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "engine/sweep_kernel.h"

#ifdef SPECTRA_X86_KERNELS
SPECTRA_TARGET_BEGIN("avx512f")
#define SPECTRA_KERNEL_AVX512 1
namespace engine::sweep_kernel {
namespace {
constexpr int kLanes = 8;
constexpr int kVectors = kAvx512Group / kLanes;
}  // namespace
}  // namespace engine::sweep_kernel
#include "engine/sweep_kernel_body.h"

namespace engine::sweep_kernel {

void integrate_batch_avx512(const OscillatorBatch& batch) { integrate_groups(batch); }

}  // namespace engine::sweep_kernel
SPECTRA_TARGET_END()
#endif
