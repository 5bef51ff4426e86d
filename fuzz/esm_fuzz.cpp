// Fuzz target: the ESM ASCII reader (formats/esm.h), on any bytes. Checks the properties every
// reader of channels keeps (fuzz/channels_properties.h). The reader keeps no state: each input
// starts afresh.
#include <cstddef>
#include <cstdint>

#include "formats/esm.h"
#include "fuzz/channels_properties.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::initialise();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::check_channels_reader(data, size, formats::parse_esm);
  return 0;
}
