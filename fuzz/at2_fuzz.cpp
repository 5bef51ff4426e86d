// Fuzz target: the PEER NGA .AT2 reader, on any bytes (formats/at2.h). Checks the properties
// every record reader keeps (fuzz/formats_properties.h), and that detection takes any bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "formats/at2.h"
#include "formats/detect.h"
#include "formats/text.h"
#include "fuzz/formats_properties.h"

namespace {

// The reader of bytes, as the properties take it (the samples in float only).
base::Result<formats::Record> parse_at2_text(const std::string& file, std::string_view bytes) {
  return formats::parse_at2(file, bytes);
}

// The AT2 reader on the file at `path`, read whole.
base::Result<formats::Record> read_at2_file(const std::string& path) {
  return formats::read_and_parse(path, parse_at2_text);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::initialise();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::check_reader(data, size, parse_at2_text, read_at2_file);
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const formats::Format format = formats::detect_format("record.AT2", bytes);
  // By content first: a file named .AT2 is read as anything but AT2 only when its content alone
  // says that format, so the same bytes under a name that says nothing are read the same way.
  fuzz::check(format == formats::Format::at2 ||
                  formats::detect_format("record", bytes) == format,
              "a file named .AT2 is read as AT2 unless its content says another format");
  return 0;
}
