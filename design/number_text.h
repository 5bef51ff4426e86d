// Numbers in the design library's messages and reports: the shortest decimal that reads back to
// the same double (locale-free, <charconv>).
#pragma once

#include <charconv>
#include <string>

namespace design {

// `value` as the shortest decimal text that reads back to it ("0.9", "1e-05", "inf", "nan").
inline std::string double_text(double value) {
  char text[32];
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

}  // namespace design
