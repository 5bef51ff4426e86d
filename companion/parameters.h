// The parameters of the spectra as the companion tools take them from people: dampings, periods,
// RotD percentiles and record format names. Each is checked here, once, with the message that
// says what is wrong and what to do; the command line and the Python module both ask here.
//
// `shown` is the value as the caller writes it back (the typed text, or the value's own text in
// Python); `what` is how the caller names the parameter in its messages ("--rotd percentile",
// "percentile"). A Problem names no file: its text() is "message: hint".
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "engine/rotd.h"
#include "formats/record.h"

namespace companion {

// `h` is a damping the spectra are computed at: a fraction of critical damping, 0 <= h < 1. Else
// the problem, told with `shown`: negative, not a number, critical (1), or above 1 as the percent
// it likely is ("damping 5 is 500 % of critical damping; did you mean 0.05?").
base::Status check_damping(double h, std::string_view shown);

// A damping typed as text, read by the program's number rule and checked (check_damping). The
// problem also tells a value in percent ("5%") and text that is no number.
base::Result<float> read_damping(std::string_view text);

// `period` is a period in seconds the spectra are computed at: finite and above 0. Else the
// problem, told with `shown` and `where` (" in --periods", or empty).
base::Status check_period(double period, std::string_view shown, std::string_view where);

// `p` is a percentile, 0 ... 100. Else the problem, told with `what` and `shown`.
base::Status check_percentile(double p, std::string_view shown, std::string_view what);

// A percentile typed as text, read by the program's number rule and checked.
base::Result<float> read_percentile(std::string_view text, std::string_view what);

// What the engine's RotD functions said of their arguments (engine/rotd.h), as the tools tell it:
// ok, or the problem whose message is the engine's description of what was refused.
base::Status rotd_status(engine::RotdStatus status);

// The name "auto" for detecting the format (Format::automatic).
inline constexpr std::string_view kAutomaticName = "auto";

// The format named by `name`, as a caller takes it from a person: "auto", a format's name
// (formats::format_name), or an alias a format keeps for a while (formats::parse_format).
// Else the problem, told with `what` (" for --format", or empty) and every name there is.
base::Result<formats::Format> read_format_name(std::string_view name, std::string_view what);

// The names read_format_name takes, for help texts and messages, from the table of formats:
// "auto, program, at2, knet, columns, ...".
std::string format_choices();

}  // namespace companion
