// spectra-suite: suites for design from the command line, over the design library and the
// batch's readers. Subcommands:
//   target  the target spectrum (a code's, or a table's) at periods, as CSV;
//   scale   a suite of records scaled to a target by a rule: a factors table and a report;
//   match   records (or pairs) matched to a target: the matched records in columns files the
//           readers take back, and a report each.
// See help_text() for every option.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace suite {

inline constexpr std::string_view kProgramName = "spectra-suite";

// Exit statuses: done (and, for scale, the rule met; for match, every record within its
// targets); done but the rule not met or a record not matched within its targets; the command
// line or an input refused (nothing written).
inline constexpr int kDone = 0;
inline constexpr int kNotMet = 1;
inline constexpr int kRefused = 2;

// The text of --help.
std::string help_text();

// Runs the command line (the arguments after the program's name): writes its files, its
// summary to `out` and its problems to `err` (text appended), and returns the exit status.
int run(const std::vector<std::string_view>& arguments, std::string& out, std::string& err);

}  // namespace suite
