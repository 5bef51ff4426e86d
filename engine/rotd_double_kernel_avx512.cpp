// The double-precision RotD kernel for processors with AVX-512F: eight doubles per register, 32
// registers (eight of angle lanes per pass: their peaks stay in registers). Chosen at run time only
// where the processor (and the operating system) supports it.
//
// Every header the kernel body uses is included before the target is chosen, so that no inline
// function of theirs is compiled for the wider instruction set (and then shared at link time).
#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "engine/rotd_double_kernel.h"

#ifdef SPECTRA_X86_KERNELS
SPECTRA_TARGET_BEGIN("avx512f")
#define SPECTRA_ROTD_KERNEL_AVX512 1
namespace engine::rotd_kernel {
namespace {
constexpr int kLanes = 8;
constexpr int kVectors = kAvx512Group / kLanes;
constexpr int kAngleVectors = 8;
}  // namespace
}  // namespace engine::rotd_kernel
#include "engine/rotd_double_kernel_body.h"

namespace engine::rotd_kernel {

void integrate_double_group_avx512(const DoubleGroup& group) { integrate_double(group); }

}  // namespace engine::rotd_kernel
SPECTRA_TARGET_END()
#endif
