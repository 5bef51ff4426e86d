// The components of a record in the program's format (a title line, then time and three values
// a line, comma-separated), read plainly for tests that need real motion as doubles.
#pragma once

#include <charconv>
#include <fstream>
#include <string>
#include <vector>

namespace test_support {

// Component `index` (0, 1, 2) of the record file `path`; empty when the file cannot be read.
inline std::vector<double> record_component(const std::string& path, int index) {
  std::ifstream in(path);
  std::string line;
  std::vector<double> samples;
  if (!std::getline(in, line)) return samples;
  while (std::getline(in, line)) {
    const char* at = line.data();
    const char* end = at + line.size();
    for (int column = 0; column <= index + 1 && at < end; ++column) {
      double value = 0;
      const auto [next, error] = std::from_chars(at, end, value);
      if (error != std::errc()) return {};
      if (column == index + 1) samples.push_back(value);
      at = next < end ? next + 1 : end;
    }
  }
  return samples;
}

}  // namespace test_support
