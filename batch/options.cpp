/*
 * Reads the command line into Options, driven by one table of option rows that also produces the
 * help text, so what is accepted and what is described share a source. Each argument is matched to
 * a row, whose apply function checks the value and stores it. Only when all arguments are read are
 * the rules between options checked, since options may come in any order, and last the defaults
 * are filled in. The first problem ends the reading and is returned as a message. Periods are
 * worked out as exact decimals and turned into floats at the end, so names and values agree.
 */
#include "batch/options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <optional>
#include <span>

#include "companion/decimal_text.h"
#include "companion/parameters.h"
#include "engine/spectrum_sweep.h"
#include "engine/worker_threads.h"
#include "formats/format_table.h"
#include "formats/input.h"
#include "formats/precision.h"
#include "formats/text.h"
#include "measures/dft.h"
#include "report/report.h"
#include "textio/decimal.h"

namespace batch {
namespace {

using companion::ExactDecimal;
using companion::parse_exact_decimal;
using companion::plain_text;
using companion::with_scale;

// An empty text counts as not digits, and so does one with a sign, a point or a space.
bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// `text` read as a damping and valid.
bool reads_as_valid_damping(std::string_view text) { return companion::read_damping(text).ok(); }

// Why `text`, of value `value`, cannot join the list `earlier` (each item's value its member
// `value_of`): it is given twice, maybe written another way; empty when it is new.
template <class Item>
std::string given_twice(const std::vector<Item>& earlier, float Item::*value_of, float value,
                        std::string_view text, std::string_view what, std::string_view noun) {
  for (const Item& item : earlier) {
    // Values are compared as floats, not as texts, so 0.05 and 0.050 are the same item.
    if (item.*value_of != value) continue;
    // The earlier spelling is shown only when it differs: 0.050 after 0.05 adds "(0.05 is the same
    // value)", while 0.05 after 0.05 needs no explanation.
    return std::string(what) + " " + std::string(text) + " is given twice" +
           (item.text == text ? std::string() : " (" + item.text + " is the same value)") +
           ": give each " + std::string(noun) + " once";
  }
  return {};
}

// A decimal comma in a list of dampings splits one value into two: "0,05" gives 0 and 05. Seen
// where two neighbouring items are plain digits, their join with a point is a valid damping, and
// one of them on its own is not.
std::string decimal_comma_problem(std::string_view whole, std::string_view left,
                                  std::string_view right) {
  // Items with a point of their own are not halves of a split number, so "0.02,0.05" leaves here.
  // For "0,05" the halves are "0" and "05", and the join tried is "0.05".
  if (!all_digits(left) || !all_digits(right)) return {};
  const std::string joined = std::string(left) + "." + std::string(right);
  if (!reads_as_valid_damping(joined)) return {};
  // When each half is a valid damping by itself, the list is taken to mean two dampings.
  if (reads_as_valid_damping(left) && reads_as_valid_damping(right)) return {};
  return "damping " + formats::quoted(whole) + " looks like a decimal comma (" +
         std::string(left) + "," + std::string(right) + "): write " + joined +
         " with a decimal point; commas separate dampings";
}

// Chooses the message for a list item that parse_exact_decimal refused. It only words the problem
// and does not reconsider whether the item is acceptable.
std::string period_list_problem(std::string_view item) {
  // A number too small or too large to be named exactly is out of range, not a mistake of form.
  float period = 0;
  // An item that reads as a positive finite float may have been refused for its size alone, and
  // then the message speaks of the range. Infinity, zero and negative numbers go on to the general
  // message.
  if (formats::read_float(item, period) && std::isfinite(period) && period > 0) {
    if (std::string why = formats::period_range_problem(period); !why.empty()) {
      return "in --periods, " + why + ": give periods in seconds";
    }
  }
  return "period " + formats::quoted(item) +
         " in --periods is not a number: write periods in seconds, such as 0.02:10:0.02 or "
         "0.1,0.2,0.5";
}

// Adds one period to the grid, or returns the problem and leaves the grid as it was. Both forms of
// --periods end here, so a period from a range and one from a list pass the same checks.
base::Status add_period(PeriodGrid& grid, const ExactDecimal& value) {
  // The float is read from the nominal text, not computed from the decimal on its own, so the
  // value computed at is the one the output names.
  const std::string nominal = plain_text(value);
  float period = 0;
  formats::read_float(nominal, period);
  if (const base::Status checked = companion::check_period(period, nominal, " in --periods");
      !checked) {
    return checked.problem();
  }
  if (std::string why = formats::period_range_problem(period); !why.empty()) {
    return base::problem_of("in --periods, " + why + ": give periods in seconds");
  }
  // Tested before the period is added, so the grid never exceeds kMaxPeriods. It is the comma list
  // that needs this: parse_period_range has already counted its periods before it adds the first.
  if (grid.periods.size() == kMaxPeriods) {
    return base::problem_of("more than " + std::to_string(kMaxPeriods) +
                               " periods in --periods: take a coarser step");
  }
  // Both vectors grow together, and only after the last check, so nominal[k] stays the name of
  // periods[k].
  grid.nominal.push_back(nominal);
  grid.periods.push_back(period);
  return {};
}

// START:STOP:STEP, computed at the finest scale of the three in integers.
base::Status parse_period_range(std::string_view text, std::span<const std::string_view> parts,
                                   PeriodGrid& grid) {
  // `parts` must hold three items, which parse_periods checks before the call.
  ExactDecimal start, stop, step;
  // The pairs hold pointers so that the loop fills the three variables themselves and one message
  // serves for them all.
  for (auto [part, value] : {std::pair{parts[0], &start}, std::pair{parts[1], &stop},
                             std::pair{parts[2], &step}}) {
    if (!parse_exact_decimal(part, *value)) {
      return base::problem_of(
          "--periods " + formats::quoted(text) +
          ": START:STOP:STEP takes three numbers of at most 18 digits, such as 0.02:10:0.02");
    }
  }
  // At the largest number of decimals the three become whole numbers: 0.02:10:0.02 becomes 2, 1000
  // and 2 at scale 2. Adding float steps instead would gather rounding errors and could lose or
  // gain the last period.
  const int scale = std::max({start.scale, stop.scale, step.scale});
  // STOP has no say in how periods are written, because each is START plus a multiple of STEP and
  // needs no more decimals than those two.
  const int shown_scale = std::max(start.scale, step.scale);
  for (ExactDecimal* value : {&start, &stop, &step}) {
    // A negative number, or one that cannot be brought to the common scale, is turned into 0 so
    // that the single test below catches it. This works for STOP too: 0 is below any START that
    // passes.
    if (!with_scale(*value, scale) || value->negative) {
      value->significand = 0;  // refused below as not above 0
    }
  }
  // Besides refusing bad ranges, this test guards the next line: the unsigned difference cannot
  // wrap round and the division is not by zero.
  if (start.significand == 0 || step.significand == 0 || stop.significand < start.significand) {
    return base::problem_of(
        "--periods " + formats::quoted(text) +
        ": START and STEP must be above 0 and STOP not below START, such as 0.02:10:0.02");
  }
  // The division rounds down, which includes STOP only when it lies on the grid. 0.02:10:0.02
  // gives (1000 - 2) / 2 + 1 = 500 periods; 0.1:1.05:0.1 gives (105 - 10) / 10 + 1 = 10, the last
  // being 1.0.
  const std::uint64_t count = (stop.significand - start.significand) / step.significand + 1;
  // Refused before the loop, so a very fine step costs neither time nor memory.
  if (count > kMaxPeriods) {
    return base::problem_of("--periods " + formats::quoted(text) + " gives " +
                               std::to_string(count) + " periods, more than " +
                               std::to_string(kMaxPeriods) + ": take a coarser step");
  }
  // Undoes the decimals that only STOP brought in. For 0.1:1.05:0.1 the common scale is 2 and the
  // shown scale 1, so unit is 10 and the first period, 10 / 10 at scale 1, is named 0.1 and not
  // 0.10. The division leaves no remainder, as START and STEP were both scaled up by at least this
  // factor.
  std::uint64_t unit = 1;
  for (int k = shown_scale; k < scale; ++k) unit *= 10;
  for (std::uint64_t k = 0; k < count; ++k) {
    // k stays below count, so the sum does not pass STOP and cannot overflow.
    const ExactDecimal value{false, (start.significand + k * step.significand) / unit,
                             shown_scale};
    if (base::Status added = add_period(grid, value); !added) return added;
  }
  return {};
}

// The largest value --jobs takes; take_jobs tests against it and quotes it in its message.
constexpr int kMaxJobs = 1024;

// The name of a folder or file an option gives: anything but empty.
base::Status take_name(std::string_view option, std::string_view value, const char* what,
                       const char* example, std::string& name) {
  // An empty value can come from "--out=" or from an empty argument in the shell; both are refused
  // here instead of becoming a path.
  if (value.empty()) {
    return base::problem_of(std::string("an empty ") + what + " name for " + std::string(option) +
                            ": name a " + what + ", such as " + example);
  }
  name = value;
  return {};
}

// A unit an option names (--unit, --in-unit).
base::Status take_unit(std::string_view option, std::string_view value,
                       const formats::AccelerationUnit*& unit) {
  // The result is stored before it is tested, so an unknown name leaves a null pointer behind; the
  // problem returned ends the reading.
  unit = formats::find_unit(value);
  if (unit != nullptr) return {};
  return base::problem_of("unknown unit " + formats::quoted(value) + " for " + std::string(option) +
                          ": give one of " + std::string(formats::kUnitNames));
}

base::Status take_format(std::string_view value, Options& options) {
  // The message is built by the called function; the text " for --format" tells it which option to
  // name.
  const base::Result<formats::Format> format = companion::read_format_name(value, " for --format");
  if (!format) return format.problem();
  options.format = *format;
  return {};
}

base::Status take_step(std::string_view value, Options& options) {
  if (formats::parse_step(value, options.dt)) return {};
  return base::problem_of("--dt " + formats::quoted(value) +
                          " is not a time step: give the step in seconds, above 0, such as 0.01");
}

// The file of an option whose output needs a part this build may lack (`built`): the problem,
// naming what it needs (`needs`, with its Debian package) when the part is missing.
base::Status take_file_needing(bool built, std::string_view needs, std::string_view name,
                               std::string_view value, const char* example, std::string& file) {
  // The build is asked before the name is looked at, so a missing part is reported while the
  // command line is read, before any record has been computed.
  if (!built) {
    return base::problem_of(std::string(name) + " needs " + std::string(needs) +
                            ": install it and build again");
  }
  return take_name(name, value, "file", example, file);
}

base::Status take_numerics(std::string_view value, Options& options) {
  // Only these two words are accepted. Naming the default is allowed, and counts as giving the
  // option.
  if (value == "program" || value == "double") {
    options.in_double = value == "double";
    return {};
  }
  return base::problem_of(
      "unknown numerics " + formats::quoted(value) +
      " for --numerics: give program (the program's numbers, the default) or double");
}

base::Status take_oversampling(std::string_view value, Options& options) {
  // "auto" is the one value taken. That --numerics double must go with it is checked later, in
  // parse_command_line, because it may come after this option.
  if (value == "auto") {
    options.oversample = true;
    return {};
  }
  return base::problem_of("--oversample " + formats::quoted(value) +
                          ": give auto (periods below ten intervals integrated at a finer step)");
}

// Takes a whole number from 1 to kMaxJobs. As 0 is refused here, parse_command_line can read a
// count of 0 as "not given".
base::Status take_jobs(std::string_view value, Options& options) {
  int jobs = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), jobs);
  // from_chars stops at the first character that does not fit, so the end must be compared too:
  // "4x" gives 4 without an error but leaves the x. A number too large for an int comes back as an
  // error.
  if (error != std::errc() || end != value.data() + value.size() || jobs < 1 || jobs > kMaxJobs) {
    return base::problem_of("--jobs " + formats::quoted(value) +
                            ": give a number of records computed at once, 1 to " +
                            std::to_string(kMaxJobs));
  }
  options.jobs = jobs;
  return {};
}

// A frequency (Hz) or duration (s) of the processing: a number above 0.
base::Status take_positive(std::string_view option, std::string_view value, const char* what,
                           std::optional<double>& out) {
  double number = 0;
  // The parser may yield an infinity or a not-a-number, which isfinite refuses.
  if (!textio::parse_number_text(value, number) || !std::isfinite(number) || !(number > 0)) {
    return base::problem_of(std::string(option) + " " + formats::quoted(value) + " is not " + what +
                            ": give a number above 0");
  }
  // Set only once the value has passed, so an optional that holds a value tells the later checks
  // that the option was given.
  out = number;
  return {};
}

base::Status take_order(std::string_view value, Options& options) {
  // A reference into the options: from_chars writes the number there before its range is tested.
  // An order out of range is then reported, and the reading ends before it could be used.
  int& order = options.processing.order;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), order);
  // As for --jobs, the whole text must have been read, so "4.5" is refused rather than taken as 4.
  if (error != std::errc() || end != value.data() + value.size() || order < 1 ||
      order > processing::kHighestOrder) {
    return base::problem_of("--order " + formats::quoted(value) +
                            ": give the order of the high-pass and of the low-pass filter, 1 to " +
                            std::to_string(processing::kHighestOrder));
  }
  return {};
}

base::Status take_baseline(std::string_view value, Options& options) {
  // One baseline is known; other words are refused rather than ignored, so a misspelling cannot
  // pass for a run without the correction.
  if (value != "poly6") {
    return base::problem_of("--baseline " + formats::quoted(value) +
                            ": give poly6 (a degree-6 polynomial without constant and linear "
                            "terms fitted to the displacement)");
  }
  options.processing.baseline = processing::Baseline::poly6;
  return {};
}

// The options that shape the processing, which need --process.
constexpr std::string_view kProcessingOptions[] = {"--highpass", "--lowpass",  "--order",
                                                   "--causal",   "--pre-event", "--baseline",
                                                   "--write-processed"};

// How an option takes its value (empty for an option without one) into the options: the
// problem of a bad value. `name` is the option's long name, for messages.
using Applier =
    std::function<base::Status(std::string_view name, std::string_view value, Options& options)>;

// One option of the command line: how it is written, what --help says of it, what it does.
// Given with a value as "--out DIR", "--out=DIR", "-o DIR" or "-oDIR".
struct OptionRow {
  std::string_view short_name;  // "-o", or empty
  std::string_view long_name;   // "--out"
  std::string_view alias;       // a former long name, still taken ("--tidy"), or empty
  std::string_view value_name;  // what --help calls its value ("DIR"); empty: it takes none
  std::string help;             // what --help says of it, unwrapped
  Applier apply;                // nullptr: it ends the reading with `command`
  // Read only when `apply` is empty. The --damping row spells it out just to reach `repeatable`
  // after it.
  Command command = Command::run;
  bool repeatable = false;  // may be given more than once (its values add up)
};

// Turns a string_view into a string so that the help texts below can be joined with +, which takes
// no string_view beside a string.
std::string str(std::string_view text) { return std::string(text); }

// Every option, in the order --help lists them.
const std::vector<OptionRow>& option_rows() {
  // Built on the first call and kept for the rest of the program. match_option hands out pointers
  // to these rows, so the vector must not change once built.
  static const std::vector<OptionRow> rows = {
      {"-d", "--damping", "", "LIST",
       "comma-separated dampings (default 0.05), each " + str(companion::kDampingWording) +
           ": 0.02,0.05,0.1 (not 5 or 5% for 5 %, not 0,05); may be repeated",
       [](std::string_view, std::string_view value, Options& o) {
         // parse_dampings adds to the list it is given, which is what lets a repeated -d add up.
         // An option that overwrites its value must not be marked repeatable.
         return parse_dampings(value, o.dampings);
       },
       Command::run, true},
      {"-o", "--out", "", "DIR",
       "folder for the tables and the manifest (default: the current folder; made if missing)",
       [](std::string_view name, std::string_view value, Options& o) {
         return take_name(name, value, "folder", "tables", o.out_dir);
       }},
      {"-f", "--format", "", "F",
       "the format of every input: auto (default: told from each file's content and name) or "
       "one of the formats below",
       [](std::string_view, std::string_view value, Options& o) { return take_format(value, o); }},
      {"", "--dt", "", "S", "time step in seconds for a 'columns' file without a time column",
       [](std::string_view, std::string_view value, Options& o) { return take_step(value, o); }},
      {"", "--unit", "", "U",
       "convert every record's samples into the unit U before computing: " +
           str(companion::kUnitChoicesWording) + "; " + str(companion::kUnitConversionWording),
       [](std::string_view name, std::string_view value, Options& o) {
         return take_unit(name, value, o.unit);
       }},
      {"", "--in-unit", "", "U", str(companion::kInUnitWording),
       [](std::string_view name, std::string_view value, Options& o) {
         return take_unit(name, value, o.in_unit);
       }},
      {"", "--periods", "", "P",
       "periods of the long form and the report: START:STOP:STEP (0.02:10:0.02, STOP included when on the "
       "grid) or a comma list (0.1,0.2,0.5); default: " +
           str(companion::kProgramPeriodsWording) + ", those of the tables",
       [](std::string_view, std::string_view value, Options& o) {
         // Remembered apart from the grid: parse_command_line uses it to decide between this grid
         // and the program's, and to require an output that uses the periods.
         o.periods_given = true;
         return parse_periods(value, o.periods);
       }},
      {"", "--long-form", "--tidy", "FILE",
       "also write every spectrum in long form to FILE (--tidy FILE, its former name, is still "
       "taken)",
       [](std::string_view name, std::string_view value, Options& o) {
         return take_name(name, value, "file", "spectra.csv", o.long_form);
       }},
      {"", "--rotd", "", "LIST",
       "also the RotD of the pseudo-spectral acceleration in the long form and the report (with "
       "--long-form or --report), "
       "at the listed " +
           str(companion::kPercentilesWording) +
           ", of components 1 and 2 turned through 180 angles, for records of two or more",
       [](std::string_view, std::string_view value, Options& o) {
         // The list grows here as with dampings, but the row is not repeatable, so all percentiles
         // come in one --rotd.
         return parse_rotd(value, o.rotd);
       }},
      {"", "--measures", "", "FILE",
       "also the intensity measures of every component in long form to FILE",
       [](std::string_view name, std::string_view value, Options& o) {
         return take_name(name, value, "file", "measures.csv", o.measures);
       }},
      {"", "--fas", "", "FILE",
       "also the Fourier amplitude spectrum of every component, smoothed the Konno-Ohmachi way "
       "(b = 40), in long form to FILE",
       [](std::string_view name, std::string_view value, Options& o) {
         // Whether a Fourier transform is built in is asked when the option is met, so a run
         // without --fas works in a build that has none.
         return take_file_needing(measures::dft_available(),
                                  "a Fourier transform, and this spectra-batch was built without "
                                  "one (Debian: libkissfft-dev)",
                                  name, value, "fas.csv", o.fas);
       }},
      {"", "--numerics", "", "N",
       "program (default): " + str(companion::kProgramNumericsWording) +
           " | double: " + str(companion::kDoubleNumericsWording) +
           "; double writes the long form only (with --long-form), no tables",
       [](std::string_view, std::string_view value, Options& o) {
         return take_numerics(value, o);
       }},
      {"", "--oversample", "", "auto",
       "(with --numerics double) " + str(companion::kOversamplingWording),
       [](std::string_view, std::string_view value, Options& o) {
         return take_oversampling(value, o);
       }},
      {"", "--process", "", "",
       "correct each record before computing (its spectra, measures and Fourier spectra are then "
       "of the corrected record): the mean (of the pre-event window, else of the record) and the "
       "least-squares line removed, a cosine taper (5 % at each end), zero pads of "
       "1.5*ORDER/HIGHPASS s at each end (kept), a Butterworth band-pass forward and backward "
       "(zero phase, |H|^2: each corner at -6 dB), velocity and displacement by the exact "
       "integrals",
       [](std::string_view, std::string_view, Options& o) {
         // Only a switch: the corners, order and other settings have options of their own, and
         // whether they suffice is decided after the last argument.
         o.process = true;
         return base::Status();
       }},
      {"", "--highpass", "", "HZ",
       "the band-pass's high-pass corner (with --process); else chosen (--pre-event)",
       [](std::string_view name, std::string_view value, Options& o) {
         // Stays unset when the option is absent, which means the corner is to be chosen from the
         // noise before the event.
         return take_positive(name, value, "a frequency in Hz", o.processing.highpass);
       }},
      {"", "--lowpass", "", "HZ",
       "the band-pass's low-pass corner (with --process); else chosen (--pre-event)",
       [](std::string_view name, std::string_view value, Options& o) {
         return take_positive(name, value, "a frequency in Hz", o.processing.lowpass);
       }},
      {"", "--pre-event", "", "S",
       "the seconds of noise before the event: its mean is the one removed, and missing corners "
       "are chosen where the Konno-Ohmachi smoothed (b = 20) signal-to-noise ratio stays >= 3",
       [](std::string_view name, std::string_view value, Options& o) {
         return take_positive(name, value, "a duration in s", o.processing.pre_event);
       }},
      {"", "--order", "", "N", "of the high-pass and of the low-pass filter, each (default 4)",
       [](std::string_view, std::string_view value, Options& o) { return take_order(value, o); }},
      {"", "--causal", "", "", "forward only (each corner at -3 dB, the phase shifted)",
       [](std::string_view, std::string_view, Options& o) {
         o.processing.causal = true;
         return base::Status();
       }},
      {"", "--baseline", "", "poly6",
       "a degree-6 polynomial without constant and linear terms fitted to the displacement, its "
       "second derivative taken from the acceleration",
       [](std::string_view, std::string_view value, Options& o) {
         return take_baseline(value, o);
       }},
      {"", "--write-processed", "", "DIR",
       "also write each corrected record to DIR as columns files the batch reads back: STEM.csv "
       "(time and acceleration), STEM.vel.csv, STEM.disp.csv",
       [](std::string_view name, std::string_view value, Options& o) {
         return take_name(name, value, "folder", "processed", o.write_processed);
       }},
      {"", "--report", "", "FILE",
       "also a page of the spectra of every record (HTML, for a browser, offline): the spectra at "
       "the long form's periods, RotD with --rotd, the intensity measures, the Fourier spectra "
       "with --fas, the records' files and checksums",
       [](std::string_view name, std::string_view value, Options& o) {
         // As for --fas, only a run that asks for the report needs the library.
         return take_file_needing(report::available(),
                                  "the charting library the page holds, and this spectra-batch "
                                  "was built without it (Debian: libjs-chart.js)",
                                  name, value, "report.html", o.report);
       }},
      {"-j", "--jobs", "", "N", "records computed at once (default: all cores)",
       [](std::string_view, std::string_view value, Options& o) { return take_jobs(value, o); }},
      {"-q", "--quiet", "", "", "no progress line",
       [](std::string_view, std::string_view, Options& o) {
         o.quiet = true;
         return base::Status();
       }},
      {"", "--help", "", "", "this text", nullptr, Command::help},
      {"", "--version", "", "", "the version", nullptr, Command::version},
  };
  return rows;
}

// The value's name in the help doubles as the mark that a value is expected, so a new row that
// takes a value must name it.
bool takes_value(const OptionRow& row) { return !row.value_name.empty(); }

// The option `argument` names, and its value when the argument holds it ("--out=DIR", "-oDIR");
// nullptr when it names none.
const OptionRow* match_option(std::string_view argument, std::optional<std::string_view>& value) {
  // Cleared first, so that afterwards an empty optional means the argument held no value and the
  // caller must look at the next one.
  value.reset();
  for (const OptionRow& row : option_rows()) {
    // The whole argument is compared first, with the long name, then the alias and the short name,
    // where a row has them.
    if (argument == row.long_name || (!row.alias.empty() && argument == row.alias) ||
        (!row.short_name.empty() && argument == row.short_name)) {
      return &row;
    }
    // An option without a value has no joined form, so "--quiet=yes" matches nothing and is
    // reported as unknown.
    if (!takes_value(row)) continue;
    for (const std::string_view spelled : {row.long_name, row.alias}) {
      // The = must follow the name directly: "--output" is not taken for "--out". "--out=" does
      // match and gives an empty value, which is not the same as none: the next argument is then
      // left alone.
      if (!spelled.empty() && argument.starts_with(spelled) && argument.size() > spelled.size() &&
          argument[spelled.size()] == '=') {
        value = argument.substr(spelled.size() + 1);
        return &row;
      }
    }
    // A short name is two characters long, so the rest is the value: "-j4" gives "4". Short
    // options do not combine: "-qj4" starts with -q, which takes no value, and so names no option.
    if (!row.short_name.empty() && argument.starts_with(row.short_name) && argument.size() > 2) {
      value = argument.substr(2);
      return &row;
    }
  }
  return nullptr;
}

}  // namespace

// Appends the dampings of one list to those already there. On a problem the items before it stay
// in the vector, so the caller must give up rather than go on with it.
base::Status parse_dampings(std::string_view list, std::vector<Damping>& dampings) {
  const std::vector<std::string_view> items = formats::split_at(list, ",");
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::string_view text = items[i];
    if (text.empty()) {
      return base::problem_of(
          "an empty damping in " + formats::quoted(list) +
          ": give fractions of critical damping separated by commas, such as 0.02,0.05");
    }
    // Looked for before the item itself is read, so that "0,05" is explained as a decimal comma
    // and not by a complaint about its first half. Only neighbours within one list are compared.
    if (i + 1 < items.size()) {
      if (std::string why = decimal_comma_problem(list, text, items[i + 1]); !why.empty())
        return base::problem_of(why);
    }
    const base::Result<float> read = companion::read_damping(text);
    if (!read) {
      return read.problem();
    }
    const float h = *read;
    // The vector also holds the dampings of earlier -d options, so a repeat across two of them is
    // found as well: -d 0.05 -d 0.050 is refused.
    if (std::string why = given_twice(dampings, &Damping::h, h, text, "damping", "damping");
        !why.empty())
      return base::problem_of(why);
    // The limit applies to all -d options together, and a repeated value is reported before it.
    if (dampings.size() == kMaxDampings) {
      return base::problem_of("more than " + std::to_string(kMaxDampings) +
                                 " dampings: give fewer");
    }
    // The text is kept as typed beside the float, because it names the damping in the outputs:
    // 0.050 stays 0.050.
    dampings.push_back({std::string(text), h});
  }
  return {};
}

// Works as parse_dampings does, item by item with the same test for repeats, but without a search
// for decimal commas and without a limit on the number.
base::Status parse_rotd(std::string_view list, std::vector<RotdPercentile>& rotd) {
  for (const std::string_view text : formats::split_at(list, ",")) {
    if (text.empty()) {
      return base::problem_of("an empty percentile in --rotd " + formats::quoted(list) +
                                 ": give percentiles separated by commas, such as 50,100");
    }
    const base::Result<float> read = companion::read_percentile(text, "--rotd percentile");
    if (!read) {
      return read.problem();
    }
    const float p = *read;
    // Compared as floats: in "50,50.0" the second is refused as the same value as the first.
    if (std::string why =
            given_twice(rotd, &RotdPercentile::p, p, text, "--rotd percentile", "percentile");
        !why.empty())
      return base::problem_of(why);
    rotd.push_back({std::string(text), p});
  }
  return {};
}

PeriodGrid program_grid() {
  PeriodGrid grid;
  const std::span<const float> periods = engine::program_periods();
  grid.periods.assign(periods.begin(), periods.end());
  for (std::size_t j = 1; j <= periods.size(); ++j) {
    // The names are counted, not derived from the floats: j at scale 2 names 1 as 0.01 and 10 as
    // 0.10. They are right only as long as the program's periods are the multiples of 0.01 s in
    // rising order, starting at 0.01.
    grid.nominal.push_back(plain_text(ExactDecimal{false, j, 2}));
  }
  return grid;
}

base::Status parse_periods(std::string_view text, PeriodGrid& grid) {
  // Starts from an empty grid, so nothing the caller had in it mixes with the new periods. On a
  // problem the grid may be left partly filled.
  grid = PeriodGrid{};
  if (text.find(':') != std::string_view::npos) {
    const std::vector<std::string_view> parts = formats::split_at(text, ":");
    // One colon anywhere makes the text a range, and a range has exactly three parts: "0.1:10" and
    // "1:2:3:4" are refused here.
    if (parts.size() != 3) {
      return base::problem_of("--periods " + formats::quoted(text) +
                                 ": write START:STOP:STEP (such as 0.02:10:0.02) or a comma list");
    }
    return parse_period_range(text, parts, grid);
  }
  // Periods are kept in the order typed; nothing here sorts them.
  for (std::string_view item : formats::split_at(text, ",")) {
    ExactDecimal value;
    if (!parse_exact_decimal(item, value)) {
      return base::problem_of(period_list_problem(item));
    }
    if (base::Status added = add_period(grid, value); !added) return added;
  }
  return {};
}

// Reads the arguments in one pass, then checks the options against each other and fills in
// defaults. `options` is fit for a run only when the result is Command::run; after help, version
// or a problem it holds whatever had been read so far.
base::Result<Command> parse_command_line(const std::vector<std::string_view>& arguments,
                                            Options& options) {
  options = Options{};
  // Holds the long names of the options met, whichever spelling was used, so "-o a --out b" and
  // "--tidy a --long-form b" are both found to be given twice.
  std::vector<std::string_view> seen;
  bool options_ended = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    // A lone "-" counts as an input, and after "--" so does everything else, which allows file
    // names that begin with a dash. Inputs and options may be mixed.
    if (options_ended || argument == "-" || !argument.starts_with("-")) {
      options.inputs.emplace_back(argument);
      continue;
    }
    if (argument == "--") {
      options_ended = true;
      continue;
    }
    std::optional<std::string_view> value;
    const OptionRow* row = match_option(argument, value);
    if (row == nullptr) {
      return base::problem_of("unknown option " + formats::quoted(argument) +
                              ": see spectra-batch --help");
    }
    // Help and version end the reading at once: they need no input and skip the checks below. A
    // problem in an earlier argument is still reported first.
    if (!row->apply) return row->command;
    const std::string_view name = row->long_name;
    if (takes_value(*row) && !value) {
      if (i + 1 == arguments.size()) {
        return base::problem_of("option " + std::string(name) +
                                " needs a value: see spectra-batch --help");
      }
      // The next argument is the value whatever it looks like, even with a dash in front: "-o -q"
      // names a folder -q. Advancing i keeps it from being read again as an input or option.
      value = arguments[++i];
    }
    if (!row->repeatable) {
      // Tested before the value is applied, so a second value never replaces the first.
      if (std::ranges::find(seen, name) != seen.end()) {
        return base::problem_of("option " + std::string(name) + " is given twice: give it once");
      }
      seen.push_back(name);
    }
    // An option without a value gets an empty text, which its function ignores.
    if (base::Status applied = row->apply(name, value.value_or(""), options); !applied) {
      return std::move(applied).problem();
    }
  }
  // From here on all arguments have been read, so the checks do not depend on their order. The
  // first rule broken is the one reported.
  if (options.inputs.empty()) {
    return base::problem_of(
        "no record named: give one or more record files (see spectra-batch --help)");
  }
  // The tables keep the program's own periods and hold no RotD, so --periods and --rotd would have
  // no effect without one of these two outputs and are refused instead.
  const bool long_form_or_report = !options.long_form.empty() || !options.report.empty();
  if (options.periods_given && !long_form_or_report) {
    return base::problem_of(
        "--periods sets the periods of the long form and the report only: give --long-form FILE "
        "or --report FILE with it");
  }
  if (!options.rotd.empty() && !long_form_or_report) {
    return base::problem_of(
        "--rotd adds RotD to the long form and the report only: give --long-form FILE or "
        "--report FILE with it");
  }
  // Comes before the check for --long-form: with --numerics double and --report, the message is
  // about the report even when the long form is missing too.
  if (options.in_double && !options.report.empty()) {
    return base::problem_of(
        "--report draws the program's numbers: leave out --numerics double, or write the report "
        "in a run of its own");
  }
  if (options.oversample && !options.in_double) {
    return base::problem_of(
        "--oversample auto needs --numerics double: the program's numbers keep the peaks at the "
        "samples");
  }
  if (options.in_double && options.long_form.empty()) {
    return base::problem_of(
        "--numerics double writes the long form only (the tables hold the program's numbers): "
        "give --long-form FILE with it");
  }
  for (std::string_view option : kProcessingOptions) {
    // Asks which options were given rather than what they set, so "--order 4", which equals the
    // default, is refused without --process as well. The names in kProcessingOptions must match
    // the long names of the table letter for letter.
    if (!options.process && std::ranges::find(seen, option) != seen.end()) {
      return base::problem_of(std::string(option) +
                              " shapes the processing of the records: give --process with it");
    }
  }
  const processing::Options& p = options.processing;
  // One missing corner is enough to need --pre-event: --highpass alone is refused, --highpass with
  // --pre-event is accepted and the other corner is left to be chosen.
  if (options.process && (!p.highpass || !p.lowpass) && !p.pre_event) {
    return base::problem_of(
        "--process needs the corners, --highpass HZ and --lowpass HZ, or --pre-event S, the "
        "seconds of noise before the event they are then chosen from");
  }
  // Equal corners are refused too. Only two given corners can be compared here; one that is still
  // to be chosen is not known yet.
  if (p.highpass && p.lowpass && !(*p.highpass < *p.lowpass)) {
    return base::problem_of("--highpass must be below --lowpass");
  }
  // Text and number are set together, since the text serves as the damping's name: a table is then
  // called, say, elcentro-h0.05.csv.
  if (options.dampings.empty()) options.dampings.push_back({"0.05", 0.05f});
  if (!options.periods_given) options.periods = program_grid();
  if (options.jobs == 0) options.jobs = engine::available_processors();  // one record at a time per processor
  return Command::run;
}

namespace {

// The help up to its list of options.
constexpr std::string_view kHelpBeforeOptions = R"(Usage: spectra-batch [OPTIONS] INPUT...

Computes the elastic response spectra of ground-motion records, at one or more dampings, and
writes one table per record and damping in exactly the format of the interactive program
spectra (for a record in that program's own format, byte for byte the table spectra writes).
Each record is checked first; a record with a problem is reported and skipped, the others go on.

INPUT
  FILE               a record file
  A+B+C              up to three component files of one record (H1.AT2+H2.AT2+UP.AT2)
  BASE               a K-NET/KiK-net base name without extension: BASE.NS+BASE.EW+BASE.UD
                     (KiK-net surface files BASE.NS2+BASE.EW2+BASE.UD2 when those are there)
  FILE@2,1,3         channels 2, 1 and 3 (in that order) of a file holding more than three; a
                     file of one to three channels is a record of them in file order

)";

// The rest of the help, after its list of formats.
constexpr std::string_view kHelpAfterFormats = R"(  A record with one or two components has zeros in the other columns of its table.

Outputs
  DIR/STEM-hDAMP.csv  one table per record and damping: STEM the first input file's name
                      without extension, DAMP the damping as typed (elcentro-h0.05.csv)
  DIR/manifest.csv    every table written, with its input files, format, samples (each
                      component's, separated by ';', when they differ), DT, damping, the SHA-256
                      of each input and the unit the spectra are in
  FILE (--long-form)  long form: record,component,damping,period,sa,sv,sd,psa,psv,unit, one line
                      per record, component, damping and period (psa = w^2 SD, psv = w SD,
                      w = 2 pi / T); with --rotd also one line per record of two or more
                      components, percentile, damping and period, component RotD50, ..., with
                      psa alone (sa, sv, sd, psv empty). Values: the shortest text that
                      reads back as the float computed; with --numerics double, as the double
                      computed from the samples as read (floats, widened exactly), the step as
                      the shortest decimal of the record's float step (0.01), and the periods,
                      dampings and percentiles as the decimals typed; unit: that of sa and
                      psa, the samples' (sv, psv in unit x s, sd in unit x s^2), empty when the
                      record's files state none
  FILE (--measures)   record,component,measure,value,unit, one line per record, component and
                      measure, each exact for the acceleration linear between the samples, from
                      rest, without baseline correction, in double precision:
                        pga    max |a| (the record's unit)
                        pgv    max |v| (unit x s)          pgd  max |u| (unit x s^2)
                        arias  pi/(2g) * integral of a^2 dt, in m/s (only for a record whose unit
                               is known: g, m/s2, cm/s2 or gal, mm/s2)
                        cav    integral of |a| dt (unit x s)
                        d5_75, d5_95  the time between the Husid curve reaching 5 % and 75 % /
                               95 % of the whole integral of a^2, in s
  FILE (--fas)        record,component,frequency,fas,unit: dt * |DFT| of all N samples (no
                      padding) at j/(N dt), smoothed with the Konno-Ohmachi window of bandwidth 40,
                      at 100 frequencies evenly spaced in log from 0.1 Hz (from 1/(N dt) when
                      that is higher) to 1/(2 dt); unit x s
  Every file is written under a temporary name and renamed when complete: an interrupted
  batch leaves no partial file. No output may replace an input.

Checks (each refused with FILE:LINE and what to do): damping in percent, decimal commas,
semicolons, CR-only line ends, fewer than two samples, a step that is not above 0 or not
uniform, times too far from 0 for single precision, components of different steps or (without
--unit) units, a file joined twice, a record of no known unit under --unit without --in-unit.
Components of different lengths are each computed from all of their samples; RotD takes the
pair at the shorter length and says so.

Exit status
  0  every table written
  1  some records failed (reported; the others' tables written)
  2  usage error: nothing computed
)";

// The width of the help's lines, and where the text of an option or a format starts.
constexpr std::size_t kHelpWidth = 96;
// The length of each indent counts as well as its spaces: it is the column where the text starts,
// and the help functions measure the names in front of it against it.
constexpr std::string_view kOptionIndent = "                     ";
constexpr std::string_view kFormatIndent = "           ";

// The list of options, one row of the option table each: how it is written, then its text,
// beside it when the spelling leaves room, else on the next lines.
std::string options_help() {
  std::string out = "Options\n";
  for (const OptionRow& row : option_rows()) {
    std::string spelling = "  ";
    spelling.append(row.short_name);
    // Four spaces stand in for a missing "-o, ", so the long names line up in one column.
    spelling.append(row.short_name.empty() ? "    " : ", ");
    spelling.append(row.long_name);
    if (takes_value(row)) spelling.append(" ").append(row.value_name);
    std::string first(kOptionIndent);
    // Strictly shorter, so at least one space is left between spelling and text. The spaces are
    // overwritten, not pushed along, which keeps the text in its column.
    if (spelling.size() < kOptionIndent.size()) {
      first.replace(0, spelling.size(), spelling);
    } else {
      // A spelling that is too long gets a line of its own, and the text begins on the next one
      // behind the plain indent.
      out += spelling + "\n";
    }
    out += companion::wrapped(first, row.help, kOptionIndent, kHelpWidth);
  }
  return out + "\n";
}

// The list of formats, one row of the format table each: its name, what it is and its files'
// names.
std::string formats_help() {
  std::string out = "Formats\n";
  for (const formats::FormatRow& row : formats::format_rows()) {
    std::string text(row.title);
    if (!row.extensions.empty()) text += " (" + std::string(row.extensions) + ")";
    if (!row.alias.empty()) text += "; also --format " + std::string(row.alias);
    std::string first = "  " + std::string(row.name);
    // Pads the name to the text's column. It would also cut a longer one, so a format's name with
    // its two leading spaces must stay shorter than kFormatIndent.
    first.resize(kFormatIndent.size(), ' ');
    out += companion::wrapped(first, text, kFormatIndent, kHelpWidth);
  }
  return out;
}

}  // namespace

std::string_view help_text() {
  // Put together on the first call and kept, so the view returned stays valid for the rest of the
  // program. The formats come directly before kHelpAfterFormats, whose first sentence continues
  // their list.
  static const std::string text = std::string(kHelpBeforeOptions) + options_help() +
                                  formats_help() + std::string(kHelpAfterFormats);
  return text;
}

}  // namespace batch
