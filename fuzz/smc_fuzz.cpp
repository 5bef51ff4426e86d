// Fuzz target: the SMC reader, on any bytes (formats/smc.h). Checks the properties every
// reader of channels keeps (fuzz/channel_reader_properties.h). The reader is a pure function of
// its bytes, so nothing is carried from one input to the next.
#include <cstddef>
#include <cstdint>

#include "formats/smc.h"
#include "fuzz/channel_reader_properties.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::initialise();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::check_channel_reader(data, size, formats::parse_smc);
  return 0;
}
