/*
 * Turns a command line into one of three jobs: printing a target spectrum, scaling a suite of
 * records to it, or matching records to it. run() parses the arguments into a CommandLine, which
 * the command functions then read through the option helpers, so option values stay text until a
 * command needs them as numbers. Each command builds its target first, then its period grid, and
 * the records are read in the target's unit, which is why that order matters. Failures travel up
 * as Problems and end in refuse(), which adds the text to err and yields the exit status.
 */
#include "companion/output_files.h"
#include "suite/suite.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <tuple>

#include "companion/parameters.h"
#include "companion/program_record.h"
#include "design/matching.h"
#include "design/number_text.h"
#include "design/record_text.h"
#include "design/scaling.h"
#include "design/target.h"
#include "formats/input.h"
#include "base/result.h"
#include "formats/text.h"
#include "formats/units.h"

namespace suite {
namespace {

using design::double_text;
using base::Problem;
using base::problem_of;
using base::Result;
using base::Status;

// ---- the command line ---------------------------------------------------------------------

// The options that take a value, and those that stand alone.
constexpr std::string_view kValued[] = {
    "--code", "--sds",  "--sd1",   "--tl",         "--ag",          "--type",
    "--ground", "--damping", "--table", "--table-unit", "--range", "--structure",
    "--rule", "--max-factor", "--format", "--in-unit", "--out-dir", "--tolerance",
    "--mean-tolerance", "--iterations", "--component"};
constexpr std::string_view kFlags[] = {"--mce", "--pair"};

// Holds the options as given, with no check of their values. A repeated option keeps its last
// value, and files keep their order on the command line. The maps use std::less<> so that a
// string_view can be looked up without building a string.
struct CommandLine {
  std::string command;
  std::map<std::string, std::string, std::less<>> values;
  std::map<std::string, bool, std::less<>> flags;
  std::vector<std::string> files;

  // Null means the option was not given, which callers use to choose a default. The pointer goes
  // into the map, so it is good while this CommandLine lives and its values are not changed.
  const std::string* value(std::string_view name) const {
    const auto found = values.find(name);
    return found == values.end() ? nullptr : &found->second;
  }
  bool flag(std::string_view name) const { return flags.contains(name); }
};

template <class List>
bool listed(const List& list, std::string_view name) {
  for (const std::string_view item : list) {
    if (item == name) return true;
  }
  return false;
}

Result<CommandLine> parse_command_line(const std::vector<std::string_view>& arguments) {
  CommandLine line;
  if (arguments.empty()) return problem_of("no command", "give target, scale or match (see --help)");
  line.command = std::string(arguments[0]);
  for (std::size_t k = 1; k < arguments.size(); ++k) {
    std::string_view a = arguments[k];
    // After a bare "--" the rest are files, so a record whose name begins with two dashes can
    // still be given.
    if (a == "--") {
      for (++k; k < arguments.size(); ++k) line.files.emplace_back(arguments[k]);
      break;
    }
    // Options here begin with two dashes, so an argument with a single dash, such as "-x", counts
    // as a file name.
    if (!a.starts_with("--")) {
      line.files.emplace_back(a);
      continue;
    }
    std::string_view name = a, value;
    bool has_value = false;
    // The split is at the first '=', so a value may hold more of them: "--table=a=b.csv" gives the
    // name --table and the value a=b.csv.
    if (const std::size_t eq = a.find('='); eq != std::string_view::npos) {
      name = a.substr(0, eq);
      value = a.substr(eq + 1);
      has_value = true;
    }
    // A flag written with a value, such as "--pair=1", fails this test, is not in kValued either,
    // and so ends as an unknown option.
    if (listed(kFlags, name) && !has_value) {
      line.flags[std::string(name)] = true;
    } else if (listed(kValued, name)) {
      if (!has_value) {
        if (k + 1 >= arguments.size()) return problem_of("option " + std::string(name) + " needs a value");
        // The next argument is taken as the value whatever it starts with, so negative numbers
        // work, but "--out-dir --pair" names a folder "--pair" and sets no flag. The increment
        // keeps the loop from reading the value again as a file.
        value = arguments[++k];
      }
      line.values[std::string(name)] = std::string(value);
    } else {
      return problem_of("unknown option " + std::string(a), "see " + std::string(kProgramName) + " --help");
    }
  }
  return line;
}

// Parses with from_chars, so the result does not depend on the locale and a decimal comma is never
// accepted. `option` serves the message alone; table_from_file passes a column's name there.
Result<double> number_of(std::string_view text, std::string_view option) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end must be reached, which refuses "0.2g" after its 0.2 was read. Empty text fails in
  // from_chars itself, while "inf" and "nan" parse well and are stopped by isfinite.
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    return problem_of(std::string(option) + ": '" + std::string(text) + "' is not a number");
  }
  return value;
}

// An option's number, or `fallback` when it is not given.
Result<double> number_option(const CommandLine& line, std::string_view option, double fallback) {
  const std::string* text = line.value(option);
  return text == nullptr ? Result<double>(fallback) : number_of(*text, option);
}

// `why` opens the message and names the choice that makes the option necessary, as in "--code ec8
// needs --ag".
Result<double> required_number(const CommandLine& line, std::string_view option,
                               std::string_view why) {
  const std::string* text = line.value(option);
  if (text == nullptr) return problem_of(std::string(why) + " needs " + std::string(option));
  return number_of(*text, option);
}

// "T1,T2" (or "T" where one is allowed) as numbers.
Result<std::vector<double>> number_list(std::string_view text, std::string_view option) {
  std::vector<double> out;
  // Takes one field a turn: "0.2,1.5" gives 0.2, then the text shrinks to "1.5", where no comma is
  // found and the loop ends. The list therefore has at least one number, which lets grid_of use
  // front() and back(). An empty field, as in "1,", is refused by number_of.
  while (true) {
    const std::size_t comma = text.find(',');
    // Without a comma the count is npos, and substr then takes all that is left.
    Result<double> value = number_of(text.substr(0, comma), option);
    if (!value) return std::move(value).problem();
    out.push_back(*value);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return out;
}

// ---- the target -----------------------------------------------------------------------------

Result<design::Target> table_from_file(const std::string& path, const std::string& unit) {
  Result<std::string> read = formats::read_whole_file(path);
  if (!read) return std::move(read).problem();
  const std::string& bytes = *read;
  std::vector<double> periods, values;
  formats::Lines lines(bytes);
  std::string_view text;
  while (lines.next_filled(text)) {
    // The first comma, space or tab ends the period. For "0.1 , 0.5" that is the space, and the
    // loop below drops the comma and space left before 0.5.
    const std::size_t comma = text.find_first_of(", \t");
    if (comma == std::string_view::npos) {
      return base::problem_at(path, lines.number(), "a line of the table holds one value",
                                 "write period,value");
    }
    std::string_view rest = text.substr(comma + 1);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == ',' || rest.front() == '\t')) {
      rest.remove_prefix(1);
    }
    const Result<double> period = number_of(text.substr(0, comma), "period");
    const Result<double> value = number_of(rest, "value");
    if (!period || !value) {
      // Until a first pair has been read, lines that are not two numbers are passed over, so a
      // heading may take several lines. A one-word heading does not get this far: it has no
      // separator and is refused above.
      if (periods.empty()) continue;  // a header line
      return base::problem_at(path, lines.number(), "not a period,value line", "");
    }
    periods.push_back(*period);
    values.push_back(*value);
  }
  Result<design::Target> target = design::table_target(periods, values, unit);
  // The table is refused as a whole here, so the problem carries the file's path with 0 for the
  // line, and keeps the message and hint of table_target.
  if (!target) return base::problem_at(path, 0, target.problem().message, target.problem().hint);
  return target;
}

// A --table is looked at first, so with both given --code has no effect. For a code, the first
// missing or unreadable parameter ends the work, so one problem is reported at a time.
Result<design::Target> target_of(const CommandLine& line) {
  if (const std::string* table = line.value("--table")) {
    const std::string* unit = line.value("--table-unit");
    return table_from_file(*table, unit == nullptr ? "g" : *unit);
  }
  const std::string* code = line.value("--code");
  if (code == nullptr) return problem_of("no target", "give --code asce7-16, --code ec8 or --table FILE");
  if (*code == "asce7-16") {
    const Result<double> sds = required_number(line, "--sds", "--code asce7-16");
    if (!sds) return sds.problem();
    const Result<double> sd1 = required_number(line, "--sd1", "--code asce7-16");
    if (!sd1) return sd1.problem();
    const Result<double> tl = required_number(line, "--tl", "--code asce7-16");
    if (!tl) return tl.problem();
    return design::asce7_16_spectrum({*sds, *sd1, *tl, line.flag("--mce")});
  }
  if (*code == "ec8") {
    const Result<double> ag = required_number(line, "--ag", "--code ec8");
    if (!ag) return ag.problem();
    const Result<double> type = number_option(line, "--type", 1);
    if (!type) return type.problem();
    const std::string* ground = line.value("--ground");
    // The length is checked so that taking the first character below is valid and "AB" is not read
    // as A. The letter itself is passed on as it is.
    if (ground == nullptr || ground->size() != 1) {
      return problem_of("--code ec8 needs --ground A, B, C, D or E");
    }
    // The same option with the same default is read again in scale_command and match_command for
    // the records' spectra, so the target and the records share one damping. Keep the defaults
    // equal if one changes.
    const Result<double> damping = number_option(line, "--damping", 0.05);
    if (!damping) return damping.problem();
    return design::ec8_spectrum({*ag, static_cast<int>(*type), (*ground)[0], *damping});
  }
  return problem_of("--code '" + *code + "' is not asce7-16 or ec8");
}

// The grid: the default grid of --range T1,T2, or of the rule's range of --structure.
Result<std::vector<double>> grid_of(const CommandLine& line, design::Rule rule) {
  double first = 0, last = 0;
  // --range wins over --structure when both are given, and then the rule plays no part in the
  // grid.
  if (const std::string* range = line.value("--range")) {
    Result<std::vector<double>> ends = number_list(*range, "--range");
    if (!ends) return std::move(ends).problem();
    if (ends->size() != 2) return problem_of("--range takes T1,T2");
    first = (*ends)[0];
    last = (*ends)[1];
  } else if (const std::string* structure = line.value("--structure")) {
    Result<std::vector<double>> t = number_list(*structure, "--structure");
    if (!t) return std::move(t).problem();
    if (t->size() > 2) return problem_of("--structure takes T1 or T_LOWER,T_UPPER");
    // With one period given, front() and back() are the same element, so "1.2" serves as both the
    // lower and the upper period.
    const design::PeriodRange range = design::rule_period_range(rule, t->front(), t->back());
    first = range.first;
    last = range.last;
  } else {
    return problem_of("no period range", "give --range T1,T2 or --structure");
  }
  // Written as a negated condition so that a NaN end would be refused too, since comparisons with
  // NaN are false. Equal ends such as "1,1" are refused as well.
  if (!(first > 0 && last > first)) return problem_of("the period range must be 0 < T1 < T2");
  return design::default_periods(first, last);
}

// ---- records --------------------------------------------------------------------------------

Result<formats::Record> read_one(const std::string& argument, const CommandLine& line,
                                 const std::string& target_unit) {
  formats::Format format = formats::Format::automatic;
  if (const std::string* name = line.value("--format")) {
    Result<formats::Format> parsed = companion::read_format_name(*name, " for --format");
    if (!parsed) return parsed.problem();
    format = *parsed;
  }
  // Null stands for no --in-unit; an unknown unit name is refused below, so it cannot pass for an
  // option that was left out.
  const formats::AccelerationUnit* in = nullptr;
  if (const std::string* unit = line.value("--in-unit")) {
    in = formats::find_unit(*unit);
    if (in == nullptr) return problem_of("--in-unit '" + *unit + "' is not one of " + std::string(formats::kUnitNames));
  }
  // The target's unit goes first and the --in-unit one second. Samples must come back in the
  // target's unit, because the commands compare them with the target with no further conversion.
  const formats::UnitRequest units{formats::find_unit(target_unit), in};
  return companion::read_named_record(argument, format, 0, units);
}

// Widens the first n samples to double, which is exact. n must not exceed samples.size(); callers
// pass the record's shortest() length, so the components of one record come out equally long.
std::vector<double> doubles_of(const std::vector<float>& samples, std::size_t n) {
  return std::vector<double>(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(n));
}

// A record by the name of its first file (a pair "A+B" by A's).
std::string base_name(const formats::Record& record) {
  return std::filesystem::path(formats::file_of_name(record.files.front())).filename().string();
}

// ---- output ---------------------------------------------------------------------------------

// Written whole or not at all (an older file of the name is left as it was on a failure).
Status write_file(const std::string& path, const std::string& text) {
  if (Status written = companion::write_whole_file(path, text); !written) {
    return base::problem_at(path, 0, "cannot be written: " + written.problem().message, "");
  }
  return {};
}

std::string out_dir(const CommandLine& line) {
  const std::string* dir = line.value("--out-dir");
  return dir == nullptr ? std::string(".") : *dir;
}

// The comma is placed by testing whether the row is still empty, so the first field must not be
// empty: {"", "a"} would give "a" with no comma.
std::string csv_row(std::initializer_list<std::string> fields) {
  std::string row;
  for (const std::string& f : fields) row += (row.empty() ? "" : ",") + f;
  return row + '\n';
}

// ---- the commands ---------------------------------------------------------------------------

int refuse(std::string& err, const Problem& problem) {
  err += std::string(kProgramName) + ": " + problem.text() + "\n";
  return kRefused;
}

int target_command(const CommandLine& line, std::string& out, std::string& err) {
  Result<design::Target> target = target_of(line);
  if (!target) return refuse(err, target.problem());
  std::vector<double> periods = target->periods;
  // Without --range the spectrum is written at the target's own periods; --structure is not
  // consulted here. As --range is present when grid_of is called, the rule passed to it has no
  // effect.
  if (line.value("--range") != nullptr) {
    Result<std::vector<double>> grid = grid_of(line, design::Rule::none);
    if (!grid) return refuse(err, grid.problem());
    periods = std::move(*grid);
  }
  Result<std::vector<double>> values = design::target_values(*target, periods);
  if (!values) return refuse(err, values.problem());
  // Nothing is added to out before the target, the grid and the values have all succeeded, so a
  // refusal leaves no partial CSV on the output.
  out += "period,sa_" + target->unit + "\n";
  for (std::size_t i = 0; i < periods.size(); ++i) {
    out += csv_row({double_text(periods[i]), double_text((*values)[i])});
  }
  return kDone;
}

int scale_command(const CommandLine& line, std::string& out, std::string& err) {
  const std::string* rule_text = line.value("--rule");
  const std::optional<design::Rule> rule =
      design::parse_rule(rule_text == nullptr ? "asce7-16" : *rule_text);
  if (!rule) return refuse(err, problem_of("--rule must be one of " + std::string(design::kRuleNames)));
  Result<design::Target> target = target_of(line);
  if (!target) return refuse(err, target.problem());
  Result<std::vector<double>> grid = grid_of(line, *rule);
  if (!grid) return refuse(err, grid.problem());
  design::ScaleOptions options;
  options.rule = *rule;
  options.periods = std::move(*grid);
  // Each entry ties an option to the field it sets and to its default. The tuples must have one
  // common type for the list to compile, so the fields and defaults here are all doubles.
  for (const auto& [option, field, fallback] :
       {std::tuple{"--damping", &options.damping, 0.05},
        std::tuple{"--max-factor", &options.max_factor, design::kDefaultMaxFactor}}) {
    const Result<double> value = number_option(line, option, fallback);
    if (!value) return refuse(err, value.problem());
    *field = *value;
  }
  if (line.files.empty()) return refuse(err, problem_of("no record", "name the suite's record files"));

  // Owns the samples of the whole suite, as record, then component, then sample. It is declared
  // outside the reading loop because each Record ends with its turn, while scale_suite needs all
  // of them together.
  std::vector<std::vector<std::vector<double>>> samples;
  std::vector<design::SuiteRecord> records;
  for (const std::string& argument : line.files) {
    Result<formats::Record> record = read_one(argument, line, target->unit);
    if (!record) return refuse(err, record.problem());
    const std::size_t n = record->shortest();
    std::vector<std::vector<double>> horizontals;
    // Takes the first two components at most, so a third one has no part in the scaling. A record
    // with a single component passes here with one array.
    for (std::size_t c = 0; c < std::min<std::size_t>(2, record->components.size()); ++c) {
      horizontals.push_back(doubles_of(record->components[c].samples, n));
    }
    samples.push_back(std::move(horizontals));
    records.push_back({base_name(*record), record->dt, {}});
  }
  // A second pass, run once samples has stopped growing, so that references to its arrays stay
  // valid while the suite is scaled.
  for (std::size_t k = 0; k < records.size(); ++k) {
    for (const std::vector<double>& h : samples[k]) records[k].horizontals.push_back(h);
  }
  Result<design::SuiteScaling> scaled = design::scale_suite(records, *target, options);
  if (!scaled) return refuse(err, scaled.problem());

  std::string factors = "record,factor,suite_factor,applied_factor\n";
  for (std::size_t k = 0; k < records.size(); ++k) {
    // The applied factor is the record's own times the one shared by the suite: 1.5 and 1.1 give
    // 1.65.
    factors += csv_row({records[k].name, double_text(scaled->factors[k]),
                        double_text(scaled->suite_factor),
                        double_text(scaled->factors[k] * scaled->suite_factor)});
  }
  std::string report = "period,target,mean,ratio,bound\n";
  for (std::size_t i = 0; i < scaled->periods.size(); ++i) {
    report += csv_row({double_text(scaled->periods[i]), double_text(scaled->target[i]),
                       double_text(scaled->mean[i]), double_text(scaled->ratio[i]),
                       double_text(scaled->bound)});
  }
  std::string spectra = "period";
  for (const design::SuiteRecord& record : records) spectra += "," + record.name;
  spectra += '\n';
  for (std::size_t i = 0; i < scaled->periods.size(); ++i) {
    spectra += double_text(scaled->periods[i]);
    for (std::size_t k = 0; k < records.size(); ++k) {
      // The spectra are held before scaling, by record and then period, so each value takes both
      // factors here and the column agrees with the applied_factor in factors.csv.
      spectra += "," + double_text(scaled->spectra[k][i] * scaled->factors[k] * scaled->suite_factor);
    }
    spectra += '\n';
  }
  const std::string dir = out_dir(line);
  // The three texts are complete before the first file is written, so a problem in the computation
  // leaves older files alone. A failed write stops the loop, and the files before it stay written.
  for (const auto& [name, text] : {std::pair{"factors.csv", &factors}, std::pair{"report.csv", &report},
                                   std::pair{"spectra.csv", &spectra}}) {
    if (Status written = write_file(dir + "/" + name, *text); !written) return refuse(err, written.problem());
  }
  out += "rule: " + std::string(design::rule_name(scaled->rule)) + "\n";
  out += "target: " + design::target_description(*target) + "\n";
  out += "records: " + std::to_string(records.size()) + "\n";
  out += "periods: " + std::to_string(scaled->periods.size()) + ", " +
         double_text(scaled->periods.front()) + " ... " + double_text(scaled->periods.back()) + " s\n";
  out += "suite factor: " + double_text(scaled->suite_factor) + "\n";
  // `worst` is an index into periods and ratio, not a period in seconds.
  out += "worst period: " + double_text(scaled->periods[scaled->worst]) + " s, ratio " +
         double_text(scaled->ratio[scaled->worst]) + ", margin " + double_text(scaled->margin) + "\n";
  // Testing pga_bound alone is enough only while mean_pga is set whenever the bound is, since both
  // are dereferenced.
  if (scaled->pga_bound) {
    out += "mean PGA: " + double_text(*scaled->mean_pga) + ", a_g S: " + double_text(*scaled->pga_bound) + "\n";
  }
  out += std::string("verdict: ") + (scaled->passed ? "met" : "not met") + "\n";
  for (const std::string& reason : scaled->reasons) out += "reason: " + reason + "\n";
  // An unmet rule is a result and not a refusal: the files and the summary have been written by
  // now, and the status alone tells it from success.
  return scaled->passed ? kDone : kNotMet;
}

// Adds seven rows for each component, so a pair gives fourteen. `after` must be at least as long
// as `before`, whose size drives the loop.
void add_measures(std::string& text, const std::string& name,
                  const std::vector<design::MotionMeasures>& before,
                  const std::vector<design::MotionMeasures>& after) {
  for (std::size_t c = 0; c < before.size(); ++c) {
    const auto row = [&](const char* measure, double b, double a) {
      text += csv_row({name, std::to_string(c + 1), measure, double_text(b), double_text(a)});
    };
    row("pga", before[c].intensity.pga, after[c].intensity.pga);
    row("pgv", before[c].intensity.pgv, after[c].intensity.pgv);
    row("pgd", before[c].intensity.pgd, after[c].intensity.pgd);
    // Arias intensity may be absent; NaN then stands in for it, so that the row is still written
    // and each component keeps the same set of measures.
    row("arias", before[c].intensity.arias.value_or(NAN), after[c].intensity.arias.value_or(NAN));
    row("d5_95", before[c].intensity.d5_95, after[c].intensity.d5_95);
    row("velocity_drift", before[c].velocity_drift, after[c].velocity_drift);
    row("displacement_drift", before[c].displacement_drift, after[c].displacement_drift);
  }
}

int match_command(const CommandLine& line, std::string& out, std::string& err) {
  Result<design::Target> target = target_of(line);
  if (!target) return refuse(err, target.problem());
  Result<std::vector<double>> grid = grid_of(line, design::Rule::none);
  if (!grid) return refuse(err, grid.problem());
  design::MatchOptions options;
  options.periods = std::move(*grid);
  const formats::AccelerationUnit* unit = formats::find_unit(target->unit);
  // One m/s2 is 100000 hundredths of a millimetre per second squared, hence the 1e5. For cm/s2 the
  // unit holds 1000 of them, which gives 0.01.
  options.metres_per_second_squared = static_cast<double>(unit->hundredths_of_mm) / 1e5;
  // Both are whole numbers in use but are kept as doubles so that their addresses fit the option
  // list below; they are converted after it. Their starting values also serve as the defaults.
  double iterations = options.max_iterations, component = 1;
  for (const auto& [option, field, fallback] :
       {std::tuple{"--damping", &options.damping, 0.05},
        std::tuple{"--tolerance", &options.tolerance, design::kDefaultTolerance},
        std::tuple{"--mean-tolerance", &options.mean_tolerance, design::kDefaultMeanTolerance},
        std::tuple{"--iterations", &iterations, iterations},
        std::tuple{"--component", &component, component}}) {
    const Result<double> value = number_option(line, option, fallback);
    if (!value) return refuse(err, value.problem());
    *field = *value;
  }
  options.max_iterations = static_cast<int>(iterations);
  const bool pair = line.flag("--pair");
  if (line.files.empty()) return refuse(err, problem_of("no record", "name the records to match"));

  const std::string dir = out_dir(line);
  std::string measures_text = "record,component,measure,before,after\n";
  bool all_met = true;
  for (const std::string& argument : line.files) {
    Result<formats::Record> record = read_one(argument, line, target->unit);
    if (!record) return refuse(err, record.problem());
    const std::size_t n = record->shortest();
    // Turns the component counted from 1 into an index, so 2 becomes 1. For 0 the unsigned
    // subtraction wraps to the largest value, which the next test refuses as "no component 0".
    // With --pair the index is 0 and --component is ignored.
    const std::size_t first = pair ? 0 : static_cast<std::size_t>(component) - 1;
    if (first >= record->components.size() || (pair && record->components.size() < 2)) {
      return refuse(err, problem_of(argument + " has no component " +
                                    std::to_string(pair ? 2 : first + 1)));
    }
    const std::vector<double> a = doubles_of(record->components[first].samples, n);
    std::vector<double> b;
    if (pair) b = doubles_of(record->components[1].samples, n);
    // The second component is passed as an optional view, and nullopt asks for a single-component
    // match. `a` and `b` own the samples and must outlive the call.
    Result<design::MatchResult> matched = design::match_record(
        record->dt, a, pair ? std::optional<std::span<const double>>(b) : std::nullopt, *target,
        options);
    if (!matched) return refuse(err, base::problem_at(argument, 0, matched.problem().message, matched.problem().hint));

    const std::string name = base_name(*record);
    // Drops the last extension alone, so "site.1.AT2" gives "site.1.matched.csv".
    const std::string stem = std::filesystem::path(name).stem().string();
    std::vector<std::string> names;
    std::vector<std::span<const double>> spans;
    for (std::size_t c = 0; c < matched->acc.size(); ++c) {
      // Results are counted from the first component matched, so `first` is added to find the
      // name: with --component 2, result 0 takes the name of components[1].
      names.push_back(record->components[first + c].name + "_matched");
      // These are views into matched->acc, so matched must stay unchanged until columns_text has
      // made its text.
      spans.emplace_back(matched->acc[c]);
    }
    std::string report = "period,target,spectrum,misfit\n";
    for (std::size_t i = 0; i < matched->periods.size(); ++i) {
      report += csv_row({double_text(matched->periods[i]), double_text(matched->target[i]),
                         double_text(matched->spectrum[i]), double_text(matched->misfit[i])});
    }
    // Both texts are made when the list is built, before either file is written.
    for (const auto& [file, text] :
         {std::pair{dir + "/" + stem + ".matched.csv", design::columns_text(record->dt, names, spans)},
          std::pair{dir + "/" + stem + ".match.csv", report}}) {
      if (Status written = write_file(file, text); !written) return refuse(err, written.problem());
    }
    add_measures(measures_text, name, matched->before, matched->after);
    out += name + ": " + (matched->converged ? "matched" : "not within its targets") + " after " +
           std::to_string(matched->iterations) + " iterations (kept " +
           std::to_string(matched->best_iteration) + "), misfit max " +
           double_text(matched->misfit_max) + ", mean " + double_text(matched->misfit_mean) + "\n";
    // A record outside its targets does not stop the run: its files are written, the next records
    // are still matched, and the failure shows in the final status.
    all_met = all_met && matched->converged;
  }
  // Written once, after the last record, so a run that is refused on the way does not touch
  // measures.csv.
  if (Status written = write_file(dir + "/measures.csv", measures_text); !written) {
    return refuse(err, written.problem());
  }
  return all_met ? kDone : kNotMet;
}

}  // namespace

// The defaults, units and option names in this text are typed by hand. A change to kValued,
// kFlags, a fallback in the commands or a library default must be carried over here too.
std::string help_text() {
  return R"(Usage: spectra-suite COMMAND [OPTIONS] [RECORD ...]

Target spectra, suites of records scaled to a target by a building code's rule, and records
matched to a target. Spectra are pseudo-spectral accelerations in double precision from rest
(peaks at the samples), in the target's unit.

Commands:
  target     write the target spectrum as CSV (period,sa_UNIT) on standard output: at
             --range's grid, or at the target's own periods (0, its branch points and a
             log grid)
  scale      scale the records to the target by --rule; writes OUT/factors.csv
             (record,factor,suite_factor,applied_factor), OUT/report.csv
             (period,target,mean,ratio,bound), OUT/spectra.csv (period, then each
             record's rule spectrum as scaled: RotD100 for asce7-16, the mean of its
             horizontal components for ec8 and none), and a summary with the verdict
  match      match each record (or its pair, --pair) to the target; writes
             OUT/NAME.matched.csv (time and the matched component(s), a columns file
             the readers take back), OUT/NAME.match.csv (period,target,spectrum,misfit)
             and OUT/measures.csv (record,component,measure,before,after: pga, pgv,
             pgd, arias, d5_95 and the end's drift)

Target (one of):
  --code asce7-16 --sds G --sd1 G --tl S [--mce]
                   ASCE/SEI 7-16 (section 11.4.6) design spectrum (--mce: the MCE_R spectrum, 1.5 x)
  --code ec8 --ag G --ground A|B|C|D|E [--type 1|2]
                   EN 1998-1 (section 3.2.2.2) elastic horizontal spectrum (type 1 by default; its
                   damping correction from --damping)
  --table FILE [--table-unit UNIT]
                   period,value lines (a header line allowed), interpolated log-log, refused
                   outside its periods; UNIT one of g, m/s2, cm/s2, gal, mm/s2 (default g)

Periods:
  --range T1,T2       the range, 100 periods a decade, log-spaced, both ends included
  --structure T1|TL,TU
                      (scale) the rule's range from the structure's periods: asce7-16
                      0.2 TL ... 2 TU, ec8 0.2 T1 ... 2 T1

Scaling:
  --rule R            asce7-16 (default: at least 11 pairs, the mean of their RotD100 at least
                      0.9 x target over the range), ec8 (at least 3 records, the mean of the
                      horizontal components' spectra at least 0.9 x target, the mean PGA at
                      least a_g S), none (factors only)
  --max-factor F      the largest factor a record may take (default 4); the suite factor stops
                      there
Matching:
  --tolerance F       the largest misfit |spectrum/target - 1| (default 0.1)
  --mean-tolerance F  the largest mean misfit (default 0.03)
  --iterations N      at most N iterations (default 50)
  --component N       the component matched (default 1)
  --pair              match components 1 and 2 to the target as their RotD100

Common:
  --damping H         damping, a fraction of critical (default 0.05)
  --format F          the records' format (default auto)
  --in-unit UNIT      the unit of record files that state none (records are converted to the
                      target's unit)
  --out-dir DIR       where the files go (default .)
  --help              this text

Exit status: 0 done (the rule met, every record matched), 1 done but not met, 2 refused.
)";
}

int run(const std::vector<std::string_view>& arguments, std::string& out, std::string& err) {
  // Help is looked for before any parsing, so it wins over errors elsewhere on the line. It is
  // found even after "--" or in the place of an option's value, and no command runs.
  for (const std::string_view a : arguments) {
    if (a == "--help" || a == "-h") {
      out += help_text();
      return kDone;
    }
  }
  // Parsing comes before the command's name is checked, so an unknown option is reported ahead of
  // an unknown command. The option lists are shared, and a command does not refuse an option that
  // another one uses.
  Result<CommandLine> line = parse_command_line(arguments);
  if (!line) return refuse(err, line.problem());
  if (line->command == "target") return target_command(*line, out, err);
  if (line->command == "scale") return scale_command(*line, out, err);
  if (line->command == "match") return match_command(*line, out, err);
  return refuse(err, problem_of("unknown command '" + line->command + "'",
                                "give target, scale or match (see --help)"));
}

}  // namespace suite
