// The double-precision kernel for the baseline instruction set: two doubles per register.
#include "engine/double_kernel.h"

namespace engine::double_kernel {
namespace {
constexpr int kLanes = 2;
constexpr int kVectors = kBaselineGroup / kLanes;
}  // namespace
}  // namespace engine::double_kernel
#include "engine/double_kernel_body.h"

namespace engine::double_kernel {

void integrate_batch_baseline(const OscillatorBatch& batch) { integrate_groups(batch); }

}  // namespace engine::double_kernel
