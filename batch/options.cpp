#include "batch/options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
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

namespace batch {
namespace {

using companion::ExactDecimal;
using companion::parse_exact_decimal;
using companion::plain_text;
using companion::with_scale;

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
    if (item.*value_of != value) continue;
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
  if (!all_digits(left) || !all_digits(right)) return {};
  const std::string joined = std::string(left) + "." + std::string(right);
  if (!reads_as_valid_damping(joined)) return {};
  if (reads_as_valid_damping(left) && reads_as_valid_damping(right)) return {};
  return "damping " + formats::quoted(whole) + " looks like a decimal comma (" +
         std::string(left) + "," + std::string(right) + "): write " + joined +
         " with a decimal point; commas separate dampings";
}

std::string period_list_problem(std::string_view item) {
  // A number too small or too large to be named exactly is out of range, not a mistake of form.
  float period = 0;
  if (formats::read_float(item, period) && std::isfinite(period) && period > 0) {
    if (std::string why = formats::period_range_problem(period); !why.empty()) {
      return "in --periods, " + why + ": give periods in seconds";
    }
  }
  return "period " + formats::quoted(item) +
         " in --periods is not a number: write periods in seconds, such as 0.02:10:0.02 or "
         "0.1,0.2,0.5";
}

formats::Status add_period(PeriodGrid& grid, const ExactDecimal& value) {
  const std::string nominal = plain_text(value);
  float period = 0;
  formats::read_float(nominal, period);
  if (const formats::Status checked = companion::check_period(period, nominal, " in --periods");
      !checked) {
    return checked.problem();
  }
  if (std::string why = formats::period_range_problem(period); !why.empty()) {
    return formats::problem_of("in --periods, " + why + ": give periods in seconds");
  }
  if (grid.periods.size() == kMaxPeriods) {
    return formats::problem_of("more than " + std::to_string(kMaxPeriods) +
                               " periods in --periods: take a coarser step");
  }
  grid.nominal.push_back(nominal);
  grid.periods.push_back(period);
  return {};
}

// START:STOP:STEP, computed at the finest scale of the three in integers.
formats::Status parse_period_range(std::string_view text, std::span<const std::string_view> parts,
                                   PeriodGrid& grid) {
  ExactDecimal start, stop, step;
  for (auto [part, value] : {std::pair{parts[0], &start}, std::pair{parts[1], &stop},
                             std::pair{parts[2], &step}}) {
    if (!parse_exact_decimal(part, *value)) {
      return formats::problem_of(
          "--periods " + formats::quoted(text) +
          ": START:STOP:STEP takes three numbers of at most 18 digits, such as 0.02:10:0.02");
    }
  }
  const int scale = std::max({start.scale, stop.scale, step.scale});
  const int shown_scale = std::max(start.scale, step.scale);
  for (ExactDecimal* value : {&start, &stop, &step}) {
    if (!with_scale(*value, scale) || value->negative) {
      value->significand = 0;  // refused below as not above 0
    }
  }
  if (start.significand == 0 || step.significand == 0 || stop.significand < start.significand) {
    return formats::problem_of(
        "--periods " + formats::quoted(text) +
        ": START and STEP must be above 0 and STOP not below START, such as 0.02:10:0.02");
  }
  const std::uint64_t count = (stop.significand - start.significand) / step.significand + 1;
  if (count > kMaxPeriods) {
    return formats::problem_of("--periods " + formats::quoted(text) + " gives " +
                               std::to_string(count) + " periods, more than " +
                               std::to_string(kMaxPeriods) + ": take a coarser step");
  }
  std::uint64_t unit = 1;
  for (int k = shown_scale; k < scale; ++k) unit *= 10;
  for (std::uint64_t k = 0; k < count; ++k) {
    const ExactDecimal value{false, (start.significand + k * step.significand) / unit,
                             shown_scale};
    if (formats::Status added = add_period(grid, value); !added) return added;
  }
  return {};
}

// An option's value: "--out DIR", "--out=DIR", "-o DIR", "-oDIR".
struct OptionSpec {
  std::string_view short_name;  // "-o", or empty
  std::string_view long_name;   // "--out"
  bool takes_value;
  std::string_view alias = {};  // a former long name, still taken ("--tidy")
};

constexpr OptionSpec kOptions[] = {
    {"-d", "--damping", true}, {"-o", "--out", true},   {"-f", "--format", true},
    {"", "--dt", true},        {"", "--periods", true}, {"", "--long-form", true, "--tidy"},
    {"", "--rotd", true},      {"-j", "--jobs", true},  {"-q", "--quiet", false},
    {"", "--measures", true},  {"", "--fas", true},     {"", "--numerics", true},
    {"", "--oversample", true}, {"", "--unit", true},   {"", "--in-unit", true},
    {"", "--help", false},     {"", "--version", false},
};

// Matches `argument` against the options: the option's long name and its value. False when it
// names no option.
bool match_option(std::string_view argument, std::string_view& name, std::string_view& value,
                  bool& value_attached) {
  for (const OptionSpec& spec : kOptions) {
    value_attached = false;
    name = spec.long_name;
    if (argument == spec.long_name || (!spec.alias.empty() && argument == spec.alias) ||
        (!spec.short_name.empty() && argument == spec.short_name)) {
      return true;
    }
    if (!spec.takes_value) continue;
    for (const std::string_view spelled : {spec.long_name, spec.alias}) {
      if (!spelled.empty() && argument.starts_with(spelled) && argument.size() > spelled.size() &&
          argument[spelled.size()] == '=') {
        value = argument.substr(spelled.size() + 1);
        value_attached = true;
        return true;
      }
    }
    if (!spec.short_name.empty() && argument.starts_with(spec.short_name) &&
        argument.size() > 2) {
      value = argument.substr(2);
      value_attached = true;
      return true;
    }
  }
  return false;
}

bool takes_value(std::string_view long_name) {
  for (const OptionSpec& spec : kOptions) {
    if (spec.long_name == long_name) return spec.takes_value;
  }
  return false;
}

constexpr int kMaxJobs = 1024;

// The name of a folder or file an option gives: anything but empty.
formats::Status take_name(std::string_view option, std::string_view value, const char* what,
                          const char* example, std::string& name) {
  if (value.empty()) {
    return formats::problem_of(std::string("an empty ") + what + " name for " +
                               std::string(option) + ": name a " + what + ", such as " + example);
  }
  name = value;
  return {};
}

// Applies one option with its value; the problem of a bad value.
formats::Status apply_option(std::string_view name, std::string_view value, Options& options,
                             std::vector<std::string_view>& seen) {
  if (name != "--damping") {
    for (std::string_view earlier : seen) {
      if (earlier == name) {
        return formats::problem_of("option " + std::string(name) + " is given twice: give it once");
      }
    }
    seen.push_back(name);
  }
  if (name == "--damping") return parse_dampings(value, options.dampings);
  if (name == "--out") return take_name(name, value, "folder", "tables", options.out_dir);
  if (name == "--format") {
    const formats::Result<formats::Format> format =
        companion::read_format_name(value, " for --format");
    if (!format) {
      return format.problem();
    }
    options.format = *format;
    return {};
  }
  if (name == "--dt") {
    if (formats::parse_step(value, options.dt)) return {};
    return formats::problem_of(
        "--dt " + formats::quoted(value) +
        " is not a time step: give the step in seconds, above 0, such as 0.01");
  }
  if (name == "--periods") {
    options.periods_given = true;
    return parse_periods(value, options.periods);
  }
  if (name == "--long-form") {
    return take_name(name, value, "file", "spectra.csv", options.long_form);
  }
  if (name == "--rotd") return parse_rotd(value, options.rotd);
  if (name == "--measures") {
    return take_name(name, value, "file", "measures.csv", options.measures);
  }
  if (name == "--fas") {
    if (!measures::dft_available()) {
      return formats::problem_of(
          "--fas needs a Fourier transform, and this spectra-batch was built without one "
          "(Debian: libkissfft-dev): install it and build again");
    }
    return take_name(name, value, "file", "fas.csv", options.fas);
  }
  if (name == "--numerics") {
    if (value == "program" || value == "double") {
      options.in_double = value == "double";
      return {};
    }
    return formats::problem_of(
        "unknown numerics " + formats::quoted(value) +
        " for --numerics: give program (the program's numbers, the default) or double");
  }
  if (name == "--oversample") {
    if (value == "auto") {
      options.oversample = true;
      return {};
    }
    return formats::problem_of(
        "--oversample " + formats::quoted(value) +
        ": give auto (periods below ten intervals integrated at a finer step)");
  }
  if (name == "--unit" || name == "--in-unit") {
    const formats::AccelerationUnit* unit = formats::find_unit(value);
    if (unit == nullptr) {
      return formats::problem_of("unknown unit " + formats::quoted(value) + " for " +
                                 std::string(name) + ": give one of " +
                                 std::string(formats::kUnitNames));
    }
    (name == "--unit" ? options.unit : options.in_unit) = unit;
    return {};
  }
  if (name == "--jobs") {
    int jobs = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), jobs);
    if (error != std::errc() || end != value.data() + value.size() || jobs < 1 ||
        jobs > kMaxJobs) {
      return formats::problem_of("--jobs " + formats::quoted(value) +
                                 ": give a number of records computed at " + "once, 1 to " +
                                 std::to_string(kMaxJobs));
    }
    options.jobs = jobs;
    return {};
  }
  options.quiet = true;  // --quiet
  return {};
}

}  // namespace

formats::Status parse_dampings(std::string_view list, std::vector<Damping>& dampings) {
  const std::vector<std::string_view> items = formats::split_at(list, ",");
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::string_view text = items[i];
    if (text.empty()) {
      return formats::problem_of(
          "an empty damping in " + formats::quoted(list) +
          ": give fractions of critical damping separated by commas, such as 0.02,0.05");
    }
    if (i + 1 < items.size()) {
      if (std::string why = decimal_comma_problem(list, text, items[i + 1]); !why.empty())
        return formats::problem_of(why);
    }
    const formats::Result<float> read = companion::read_damping(text);
    if (!read) {
      return read.problem();
    }
    const float h = *read;
    if (std::string why = given_twice(dampings, &Damping::h, h, text, "damping", "damping");
        !why.empty())
      return formats::problem_of(why);
    if (dampings.size() == kMaxDampings) {
      return formats::problem_of("more than " + std::to_string(kMaxDampings) +
                                 " dampings: give fewer");
    }
    dampings.push_back({std::string(text), h});
  }
  return {};
}

formats::Status parse_rotd(std::string_view list, std::vector<RotdPercentile>& rotd) {
  for (const std::string_view text : formats::split_at(list, ",")) {
    if (text.empty()) {
      return formats::problem_of("an empty percentile in --rotd " + formats::quoted(list) +
                                 ": give percentiles separated by commas, such as 50,100");
    }
    const formats::Result<float> read = companion::read_percentile(text, "--rotd percentile");
    if (!read) {
      return read.problem();
    }
    const float p = *read;
    if (std::string why =
            given_twice(rotd, &RotdPercentile::p, p, text, "--rotd percentile", "percentile");
        !why.empty())
      return formats::problem_of(why);
    rotd.push_back({std::string(text), p});
  }
  return {};
}

PeriodGrid program_grid() {
  PeriodGrid grid;
  const std::span<const float> periods = engine::sweep_periods();
  grid.periods.assign(periods.begin(), periods.end());
  for (std::size_t j = 1; j <= periods.size(); ++j) {
    grid.nominal.push_back(plain_text(ExactDecimal{false, j, 2}));
  }
  return grid;
}

formats::Status parse_periods(std::string_view text, PeriodGrid& grid) {
  grid = PeriodGrid{};
  if (text.find(':') != std::string_view::npos) {
    const std::vector<std::string_view> parts = formats::split_at(text, ":");
    if (parts.size() != 3) {
      return formats::problem_of("--periods " + formats::quoted(text) +
                                 ": write START:STOP:STEP (such as 0.02:10:0.02) or a comma list");
    }
    return parse_period_range(text, parts, grid);
  }
  for (std::string_view item : formats::split_at(text, ",")) {
    ExactDecimal value;
    if (!parse_exact_decimal(item, value)) {
      return formats::problem_of(period_list_problem(item));
    }
    if (formats::Status added = add_period(grid, value); !added) return added;
  }
  return {};
}

formats::Result<Command> parse_command_line(const std::vector<std::string_view>& arguments,
                                            Options& options) {
  options = Options{};
  std::vector<std::string_view> seen;
  bool options_ended = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    if (options_ended || argument == "-" || !argument.starts_with("-")) {
      options.inputs.emplace_back(argument);
      continue;
    }
    if (argument == "--") {
      options_ended = true;
      continue;
    }
    std::string_view name, value;
    bool value_attached = false;
    if (!match_option(argument, name, value, value_attached)) {
      return formats::problem_of("unknown option " + formats::quoted(argument) +
                                 ": see spectra-batch --help");
    }
    if (name == "--help") return Command::help;
    if (name == "--version") return Command::version;
    if (takes_value(name) && !value_attached) {
      if (i + 1 == arguments.size()) {
        return formats::problem_of("option " + std::string(name) +
                                   " needs a value: see spectra-batch --help");
      }
      value = arguments[++i];
    }
    if (formats::Status applied = apply_option(name, value, options, seen); !applied) {
      return std::move(applied).problem();
    }
  }
  if (options.inputs.empty()) {
    return formats::problem_of(
        "no record named: give one or more record files (see spectra-batch --help)");
  }
  if (options.periods_given && options.long_form.empty()) {
    return formats::problem_of(
        "--periods sets the periods of the long form only: give --long-form FILE with it");
  }
  if (!options.rotd.empty() && options.long_form.empty()) {
    return formats::problem_of(
        "--rotd adds RotD rows to the long form only: give --long-form FILE with it");
  }
  if (options.oversample && !options.in_double) {
    return formats::problem_of(
        "--oversample auto needs --numerics double: the program's numbers keep the peaks at the "
        "samples");
  }
  if (options.in_double && options.long_form.empty()) {
    return formats::problem_of(
        "--numerics double writes the long form only (the tables hold the program's numbers): "
        "give --long-form FILE with it");
  }
  if (options.dampings.empty()) options.dampings.push_back({"0.05", 0.05f});
  if (!options.periods_given) options.periods = program_grid();
  if (options.jobs == 0) options.jobs = engine::available_processors();  // one record at a time per processor
  return Command::run;
}

namespace {

// The help up to its list of formats.
constexpr std::string_view kHelpBeforeFormats = R"(Usage: spectra-batch [OPTIONS] INPUT...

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

Options
  -d, --damping LIST comma-separated fractions of critical damping (default 0.05), each
                     0 <= h < 1: 0.02,0.05,0.1 (not 5 or 5% for 5 %, not 0,05); may be repeated
  -o, --out DIR      folder for the tables and the manifest (default: the current folder;
                     made if missing)
  -f, --format F     the format of every input: auto (default: told from each file's content
                     and name) or one of the formats below
      --dt S         time step in seconds for a 'columns' file without a time column
      --unit U       convert every record's samples into the unit U before computing: g, m/s2,
                     cm/s2 (also gal) or mm/s2 (g = 9.80665 m/s2); each sample the float
                     nearest its exact value in U. Components joined by '+' in different units
                     are converted each from its own
      --in-unit U    the unit of the samples of records whose files state none (the program's
                     format, columns); a file that states its unit keeps it
      --periods P    periods of the long form only: START:STOP:STEP (0.02:10:0.02, STOP included
                     when on the grid) or a comma list (0.1,0.2,0.5); default: the 500 periods
                     0.01 ... 5.00 of the tables
      --long-form FILE
                     also write every spectrum in long form to FILE (--tidy FILE, its former
                     name, is still taken)
      --rotd LIST    also the RotD of the pseudo-spectral acceleration in the long form (with
                     --long-form), at the percentiles listed (0 ... 100; 50,100: RotD50, RotD100), of
                     components 1 and 2 turned through 180 angles, for records of two or more
      --measures FILE
                     also the intensity measures of every component in long form to FILE
      --fas FILE     also the Fourier amplitude spectrum of every component, smoothed the
                     Konno-Ohmachi way (b = 40), in long form to FILE
      --numerics N   program (default): the program's numbers | double: double precision from
                     rest (the oscillator at rest before the first sample, every quantity a
                     double); double writes the long form only (with --long-form), no tables
      --oversample auto
                     (with --numerics double) each period T below ten steps integrated at the
                     step DT/k, k = ceil(10 DT / T), over the record interpolated linearly
  -j, --jobs N       records computed at once (default: all cores)
  -q, --quiet        no progress line
      --help         this text
      --version      the version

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

// The list of formats, one row of the format table each: its name, what it is and its files'
// names, wrapped to the help's width.
std::string formats_help() {
  constexpr std::size_t kWidth = 96;
  constexpr std::string_view kIndent = "           ";
  std::string out = "Formats\n";
  for (const formats::FormatRow& row : formats::format_rows()) {
    std::string text(row.title);
    if (!row.extensions.empty()) text += " (" + std::string(row.extensions) + ")";
    if (!row.alias.empty()) text += "; also --format " + std::string(row.alias);
    std::string line = "  " + std::string(row.name);
    line.resize(kIndent.size(), ' ');
    for (std::string_view word : formats::split_blanks(text)) {
      if (line.size() + 1 + word.size() > kWidth && line.size() > kIndent.size()) {
        out += line + "\n";
        line = kIndent;
      } else if (line.size() > kIndent.size()) {
        line += ' ';
      }
      line += word;
    }
    out += line + "\n";
  }
  return out;
}

}  // namespace

std::string_view help_text() {
  static const std::string text =
      std::string(kHelpBeforeFormats) + formats_help() + std::string(kHelpAfterFormats);
  return text;
}

}  // namespace batch