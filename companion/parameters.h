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

// ---- The wording of the shared parameters in the tools' help ----
// The batch's --help and the Python module's docstrings describe these parameters in the same
// words: one unwrapped sentence or phrase each, in no tool's spelling of the option, set into
// each tool's layout by `wrapped`.

// A damping.
inline constexpr std::string_view kDampingWording = "a fraction of critical damping, 0 <= h < 1";
// The default periods.
inline constexpr std::string_view kProgramPeriodsWording =
    "the program's 500 periods, 0.01 s ... 5.00 s";
// RotD's percentiles.
inline constexpr std::string_view kPercentilesWording =
    "percentiles in 0 ... 100 (50: RotD50, 100: RotD100)";
// The two numerics.
inline constexpr std::string_view kProgramNumericsWording =
    "the program's numbers, bit for bit its table's values";
inline constexpr std::string_view kDoubleNumericsWording =
    "double precision from rest (the oscillator at rest before the first sample, every quantity "
    "a double)";
// Oversampling (with the double numerics).
inline constexpr std::string_view kOversamplingWording =
    "every period T below ten steps is integrated at the step dt/k, k = ceil(10 dt / T) (at most "
    "1024), over the record interpolated linearly between its samples";
// The units a record is converted into, and how.
inline constexpr std::string_view kUnitChoicesWording =
    "g, m/s2, cm/s2 (also gal) or mm/s2 (g = 9.80665 m/s2)";
inline constexpr std::string_view kUnitConversionWording =
    "each sample becomes the float nearest its exact value in that unit; components joined by '+' "
    "in different units are converted each from its own";
// The unit of files that state none.
inline constexpr std::string_view kInUnitWording =
    "the unit of the samples of files that state none (the program's format, columns); a file "
    "that states its unit keeps it";

// `text` set in lines of at most `width` characters, broken at blanks (a longer word stands alone
// on its line): the first line starts with `first`, the others with `indent`; every line ends
// in a newline.
std::string wrapped(std::string_view first, std::string_view text, std::string_view indent,
                    std::size_t width);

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
