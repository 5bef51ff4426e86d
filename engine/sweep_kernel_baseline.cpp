// The kernel for the baseline instruction set: two doubles per register (SSE2 on x86-64).
#include "engine/sweep_kernel.h"

namespace engine::sweep_kernel {
namespace {
constexpr int kLanes = 2;
constexpr int kVectors = kBaselineGroup / kLanes;
}  // namespace
}  // namespace engine::sweep_kernel
#include "engine/sweep_kernel_body.h"

namespace engine::sweep_kernel {

void integrate_batch_baseline(const OscillatorBatch& batch) { integrate_groups(batch); }

}  // namespace engine::sweep_kernel
