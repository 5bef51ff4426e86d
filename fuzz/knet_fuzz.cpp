// Fuzz target: the K-NET / KiK-net reader, on any bytes (formats/knet.h). Checks the properties
// every record reader keeps (fuzz/formats_properties.h), and that detection takes any bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "formats/detect.h"
#include "formats/knet.h"
#include "formats/text.h"
#include "fuzz/formats_properties.h"

namespace {

// The reader of bytes, as the properties take it (the samples in float only).
base::Result<formats::Record> parse_knet_text(const std::string& file, std::string_view bytes) {
  return formats::parse_knet(file, bytes);
}

// The K-NET reader on the file at `path`, read whole.
base::Result<formats::Record> read_knet_file(const std::string& path) {
  return formats::read_and_parse(path, parse_knet_text);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::initialise();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::check_reader(data, size, parse_knet_text, read_knet_file);
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const formats::Format format = formats::detect_format("record", bytes);
  fuzz::check(format != formats::Format::automatic, "detection decides");
  return 0;
}
