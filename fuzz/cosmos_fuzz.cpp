// Fuzz target: the COSMOS V1/V2 reader, on any bytes (formats/cosmos.h). Checks the properties every
// reader of channels keeps (fuzz/channels_properties.h), and besides them that every channel
// read has a printable name and a step above 0. The reader keeps no state: each input starts
// afresh.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "formats/cosmos.h"
#include "fuzz/channels_properties.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::initialise();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::check_channels_reader(data, size, formats::parse_cosmos);
  const auto read =
      formats::parse_cosmos("record", std::string_view(reinterpret_cast<const char*>(data), size));
  if (!read) return 0;
  for (const formats::Channel& channel : *read) {
    fuzz::check(fuzz::one_printable_line(channel.name), "a channel has a printable name");
    fuzz::check(channel.dt > 0, "a channel's step is above 0");
  }
  return 0;
}
