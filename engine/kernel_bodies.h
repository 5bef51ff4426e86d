// Every kernel body, for one register width: included once by each kernels_*.cpp after it has
// chosen its target and defined SPECTRA_KERNEL_WIDTH (baseline, avx2, avx512), and, for the x86
// widths, SPECTRA_KERNEL_AVX2 or SPECTRA_KERNEL_AVX512. Defines that width's integrate<W, Batch>
// for every family and precision.
#include "engine/kernels.h"

namespace engine::kernels {
namespace {

constexpr VectorWidth kWidth = VectorWidth::SPECTRA_KERNEL_WIDTH;
// Doubles per register.
constexpr int kLanes = kWidth == VectorWidth::avx512 ? 8 : kWidth == VectorWidth::avx2 ? 4 : 2;

// A family's group size at this width.
constexpr int group_of(GroupSizes sizes) {
  return kWidth == VectorWidth::avx512 ? sizes.avx512
         : kWidth == VectorWidth::avx2 ? sizes.avx2
                                       : sizes.baseline;
}

}  // namespace
}  // namespace engine::kernels

#include "engine/kernel_vectors.h"
#include "engine/rotd_kernel_body.h"
#include "engine/sweep_kernel_body.h"

namespace engine::kernels {

template <> void integrate<kWidth>(const SweepBatch<float>& batch) { integrate_sweep(batch); }
template <> void integrate<kWidth>(const SweepBatch<double>& batch) { integrate_sweep(batch); }
template <> void integrate<kWidth>(const RotdGroup<float>& group) { integrate_rotd(group); }
template <> void integrate<kWidth>(const RotdGroup<double>& group) { integrate_rotd(group); }

}  // namespace engine::kernels
