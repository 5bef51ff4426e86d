// The kernels for the baseline instruction set: two doubles per register (SSE2 on x86-64).
#define SPECTRA_KERNEL_WIDTH baseline
#include "engine/kernel_bodies.h"
