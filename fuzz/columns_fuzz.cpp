// Fuzz target: the columns reader, with a time column and with the step given
// (formats/columns.h); the text check of the program's own format (formats/checks.h); and
// detection. Checks the properties every record reader keeps (fuzz/formats_properties.h), and:
//   - the text check's problem, if any, stands at a line of the file;
//   - detection of a file with no name to go by gives table or columns, never automatic.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "formats/checks.h"
#include "formats/columns.h"
#include "formats/detect.h"
#include "fuzz/formats_properties.h"

namespace {

constexpr float kGivenStep = 0.01f;

base::Result<formats::Record> parse_timed(const std::string& file, std::string_view bytes) {
  return formats::parse_columns(file, bytes, 0);
}
base::Result<formats::Record> read_timed(const std::string& path) {
  return formats::read_columns(path, 0);
}
base::Result<formats::Record> parse_stepped(const std::string& file, std::string_view bytes) {
  return formats::parse_columns(file, bytes, kGivenStep);
}
base::Result<formats::Record> read_stepped(const std::string& path) {
  return formats::read_columns(path, kGivenStep);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::initialise();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::check_reader(data, size, parse_timed, read_timed);
  fuzz::check_reader(data, size, parse_stepped, read_stepped);

  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (const base::Status checked = formats::check_table_text("record.csv", bytes); !checked) {
    fuzz::check_problem(checked.problem(), "record.csv", fuzz::line_count(bytes));
  }
  const formats::Format format = formats::detect_format("record.csv", bytes);
  fuzz::check(format != formats::Format::automatic, "detection decides");
  return 0;
}
