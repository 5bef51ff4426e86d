#include "run/run_driver.h"

#include "textio/units.h"

namespace run {

void run_driver() { textio::stop_run(); }

}  // namespace run
