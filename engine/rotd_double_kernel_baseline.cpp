// The double-precision RotD kernel for the baseline instruction set: two doubles per register (SSE2
// on x86-64).
#include "engine/rotd_double_kernel.h"

namespace engine::rotd_kernel {
namespace {
constexpr int kLanes = 2;
constexpr int kVectors = kBaselineGroup / kLanes;
constexpr int kAngleVectors = 2;
}  // namespace
}  // namespace engine::rotd_kernel
#include "engine/rotd_double_kernel_body.h"

namespace engine::rotd_kernel {

void integrate_double_group_baseline(const DoubleGroup& group) { integrate_double(group); }

}  // namespace engine::rotd_kernel
