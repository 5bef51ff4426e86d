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

bool parse_timed(const std::string& file, std::string_view bytes, formats::Record& record,
                 base::Problem& problem) {
  return formats::parse_columns(file, bytes, 0, record, problem);
}
bool read_timed(const std::string& path, formats::Record& record, base::Problem& problem) {
  return formats::read_columns(path, 0, record, problem);
}
bool parse_stepped(const std::string& file, std::string_view bytes, formats::Record& record,
                   base::Problem& problem) {
  return formats::parse_columns(file, bytes, kGivenStep, record, problem);
}
bool read_stepped(const std::string& path, formats::Record& record, base::Problem& problem) {
  return formats::read_columns(path, kGivenStep, record, problem);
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
  base::Problem problem;
  if (!formats::check_table_text("record.csv", bytes, problem)) {
    fuzz::check_problem(problem, "record.csv", fuzz::line_count(bytes));
  }
  const formats::Format format = formats::detect_format("record.csv", bytes);
  fuzz::check(format != formats::Format::automatic, "detection decides");
  return 0;
}
