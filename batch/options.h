// The command line of spectra-batch: its options, one row each of a table that says how each is
// written, what --help says of it and how it is applied, read into one Options value; every
// usage error as a message that says what was meant and how to write it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "formats/record.h"
#include "formats/units.h"
#include "processing/process.h"

namespace batch {

// One damping as typed ("0.05") and as the program reads it: a fraction of critical damping.
struct Damping {
  std::string text;
  float h = 0;
};

// The periods of the long form: each as a plain decimal ("0.10") and the float the oscillator is
// computed at.
struct PeriodGrid {
  std::vector<std::string> nominal;
  std::vector<float> periods;
};

// One RotD percentile of the long form as typed ("50") and as read: 0 ... 100.
struct RotdPercentile {
  std::string text;
  float p = 0;
};

struct Options {
  std::vector<std::string> inputs;
  std::vector<Damping> dampings;        // in the order given, no value twice
  std::string out_dir = ".";
  formats::Format format = formats::Format::automatic;
  float dt = 0;                         // --dt; 0 when not given
  bool periods_given = false;
  PeriodGrid periods;                   // the program's grid unless --periods
  std::string long_form;                // --long-form (alias --tidy): the file; empty: none
  std::vector<RotdPercentile> rotd;     // --rotd: RotD rows of the long form; empty: none
  std::string measures;                 // --measures: the intensity measures' long form; empty: none
  std::string fas;                      // --fas: the Fourier amplitude spectra's long form; empty: none
  std::string report;                   // --report: the report page; empty: none
  int jobs = 0;                         // records computed at once
  bool quiet = false;
  bool in_double = false;               // --numerics double: the long form in double precision
  bool oversample = false;              // --oversample auto (with --numerics double)
  // --unit: the unit every record is converted into (nullptr: each as read); --in-unit: the
  // unit of records whose files state none (nullptr: unknown).
  const formats::AccelerationUnit* unit = nullptr;
  const formats::AccelerationUnit* in_unit = nullptr;
  // --process: every record corrected before its spectra (--highpass, --lowpass, --order,
  // --causal, --pre-event, --baseline); --write-processed: the folder of the corrected records.
  bool process = false;
  processing::Options processing;
  std::string write_processed;
};

// The most periods a grid may hold, and the most dampings.
inline constexpr std::size_t kMaxPeriods = 100'000;
inline constexpr std::size_t kMaxDampings = 100;

enum class Command { run, help, version };

// Reads the command line. `run` with the options; `help` / `version` for those options; else the
// usage error, a one-line problem (without the program's name) that says what is wrong and what
// to do.
base::Result<Command> parse_command_line(const std::vector<std::string_view>& arguments,
                                            Options& options);

// Adds the dampings of a comma-separated list to `dampings`. The problem when a value is not a
// number, is not 0 <= h < 1, or is given twice; it shows the likely intent (a percentage, a
// decimal comma).
base::Status parse_dampings(std::string_view list, std::vector<Damping>& dampings);

// Adds the percentiles of a comma-separated --rotd list ("50,100") to `rotd`. Else the
// problem when a value is not a number, is outside 0 ... 100, or is given twice.
base::Status parse_rotd(std::string_view list, std::vector<RotdPercentile>& rotd);

// The program's 500 periods, 0.01 s ... 5.00 s: nominal texts "0.01" ... "5.00", the periods as
// the table has them (engine::program_periods()).
PeriodGrid program_grid();

// Reads a grid written START:STOP:STEP (START, START + STEP, ... up to STOP, STOP included when
// on the grid; nominal texts with the fraction digits of START and STEP, computed exactly) or as
// a comma list. Each period is the program's number rule applied to its nominal text. The
// problem for anything but finite periods above 0, or more than kMaxPeriods.
base::Status parse_periods(std::string_view text, PeriodGrid& grid);

// The --help text: its list of options made from the option table (options.cpp: one row per
// option, which also reads it), its list of formats from the format table.
std::string_view help_text();

}  // namespace batch
