// The fatal report a run ends with, as the tests expect it line by line (every line ends with
// CR LF): the first line, "apparent state: " and the unit, "last format: " and the format text
// (no such line when `format` is empty), then "lately ", the direction and the three flags, and
// " IO".
#pragma once

#include <string>
#include <string_view>

namespace testing_support {

// The unit part of the state line: "unit 11 named quake.txt" or "unit 5 (unnamed)".
inline std::string named_unit(int unit, std::string_view name) {
  return "unit " + std::to_string(unit) + " named " + std::string(name);
}
inline std::string unnamed_unit(int unit) { return "unit " + std::to_string(unit) + " (unnamed)"; }

// `lately`: the four words of the last line, e.g. "reading sequential formatted external".
inline std::string expected_report(std::string_view first_line, std::string_view unit,
                                   std::string_view format,
                                   std::string_view lately = "reading sequential formatted external") {
  std::string report = std::string(first_line) + "\r\napparent state: " + std::string(unit) + "\r\n";
  if (!format.empty()) report += "last format: " + std::string(format) + "\r\n";
  return report + "lately " + std::string(lately) + " IO\r\n";
}

// The transfers' directions as a report of a run shows them (a name read, the first transfer of
// every run, has set the sequential flag).
inline constexpr std::string_view kLatelyReading = "reading sequential formatted external";
inline constexpr std::string_view kLatelyWriting = "writing sequential formatted external";

// The stored texts of the program's two layouts, as a report shows them.
inline constexpr std::string_view kNameLayoutText = "(A20)";
inline const std::string kRowLayoutText("(F15.8,9(\x02,\x02,E15.8))", 20);

}  // namespace testing_support
