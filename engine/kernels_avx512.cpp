// The kernels for processors with AVX-512F: eight doubles per register. Chosen at run time only
// where the processor (and the operating system) supports it. The target adds no fused
// multiply-add; contraction is off in any case.
//
// Every header the kernel bodies use is included before the target is chosen, so that no inline
// function of theirs is compiled for the wider instruction set (and then shared at link time).
#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "engine/kernels.h"

#ifdef SPECTRA_X86_KERNELS
#include <immintrin.h>

SPECTRA_TARGET_BEGIN("avx512f")
#define SPECTRA_KERNEL_AVX512 1
#define SPECTRA_KERNEL_WIDTH avx512
#include "engine/kernel_bodies.h"
SPECTRA_TARGET_END()
#endif
