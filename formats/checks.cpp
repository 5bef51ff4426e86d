#include "formats/checks.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "formats/format_table.h"
#include "formats/precision.h"
#include "formats/text.h"

namespace formats {
namespace {

// The static string gives the returned reference something to refer to when the record names no
// file.
const std::string& first_file(const Record& record) {
  static const std::string kNone;
  return record.files.empty() ? kNone : record.files[0];
}

// The spacing of floats at |x| (the distance to the next float away from 0).
double float_spacing(float x) {
  // Taking the magnitude first makes the step upwards lead away from 0 for negative x too. At 1
  // the spacing is about 0.00000012, at 100 about 0.0000076. An infinite x would give NaN, so
  // check_times tests for finite times first.
  const float magnitude = std::fabs(x);
  return static_cast<double>(std::nextafter(magnitude, std::numeric_limits<float>::infinity())) -
         static_cast<double>(magnitude);
}

std::string seconds(float value) { return float_text(value) + " s"; }

// The header field to correct for a step the record's file states (format_table.h), or empty.
std::string_view stated_step_remedy(const Record& record, bool range) {
  // Without a definite format there is no header field to name; the empty result sends the callers
  // to their general advice.
  if (record.format == Format::automatic) return {};
  const FormatRow& row = format_row(record.format);
  return range ? row.step_range_remedy : row.step_remedy;
}

// What to do about a step that is not above 0, by where it came from.
std::string step_remedy(const Record& record) {
  // A header field named by the format goes first, then the time column, and the option last.
  if (const std::string_view field = stated_step_remedy(record, false); !field.empty()) {
    return std::string(field);
  }
  if (!record.time.empty()) return "the times must increase by one step per line";
  return "give a step above 0 (--dt)";
}

// What to do about a step outside the range single precision holds, by where it came from.
std::string step_range_remedy(const Record& record) {
  if (const std::string_view field = stated_step_remedy(record, true); !field.empty()) {
    return std::string(field);
  }
  if (!record.time.empty()) return "give the times in s";
  return "give the step in s (--dt)";
}

}  // namespace

base::Status check_sample_count(const Record& record) {
  // The first component's length decides which message is given; the others are looked at only
  // when it has two samples or more.
  const std::size_t n = record.components.empty() ? 0 : record.components[0].samples.size();
  if (n >= 2) {
    for (const Component& component : record.components) {
      // Lengths of 4000, 4000 and 1 reach the problem below, which names the third component.
      if (component.samples.size() >= 2) continue;
      return base::problem_at(first_file(record), 0,
                              "component " + quoted(component.name) + " holds " +
                                  std::to_string(component.samples.size()) +
                                  " samples: the spectra need at least two; give the whole record");
    }
    return {};
  }
  if (n == 1) {
    return base::problem_at(
        first_file(record), record.sample_lines.empty() ? 0 : record.sample_lines[0],
        "only one sample: the spectra need at least two; give the whole record");
  }
  // Also reached by a record without components; with no sample to point at, the line of the step
  // is given.
  return base::problem_at(first_file(record), record.dt_line,
                          "no samples: the spectra need at least two; give the whole record");
}

// Separates three cases: a positive step out of range, a bad step that came from a time column,
// and a bad step that was stated.
base::Status check_step(const Record& record) {
  const float dt = record.dt;
  if (std::isfinite(dt) && dt > 0) {
    if (step_in_range(dt)) return {};
    // With a time column the step shows itself at the second time, so that line is named;
    // otherwise it is the line stating the step.
    return base::problem_at(first_file(record),
                            record.time.size() >= 2 && record.sample_lines.size() >= 2
                                ? record.sample_lines[1]
                                : record.dt_line,
                            step_range_reason(dt) + ": " + step_range_remedy(record));
  }
  if (record.time.size() >= 2 && record.sample_lines.size() >= 2) {
    const std::string times = seconds(record.time[0]) + " on line " +
                              std::to_string(record.sample_lines[0]) + " to " +
                              seconds(record.time[1]);
    // A finite step that gets here is 0 or below, as when 0.02 is followed by 0.01.
    if (std::isfinite(dt)) {
      return base::problem_at(first_file(record), record.sample_lines[1],
                              "the time does not increase (" + times +
                                  "): the times must increase by one step per line");
    }
    return base::problem_at(
        first_file(record), record.sample_lines[1],
        "the step from " + times + " is not a finite number: correct the times");
  }
  return base::problem_at(
      first_file(record), record.dt_line,
      "the step " + seconds(dt) + " is not a finite number above 0: " + step_remedy(record));
}

base::Status check_times(const Record& record) {
  const std::vector<float>& t = record.time;
  // Without a time column there is nothing to compare; equal lengths are needed because the same
  // index is used for both vectors below.
  if (t.size() < 2 || t.size() != record.sample_lines.size()) return {};
  const double dt = record.dt;
  const std::string& file = first_file(record);

  std::size_t largest = 0;
  for (std::size_t k = 1; k < t.size(); ++k) {
    // An infinite time becomes the largest and stays so, which lets one test after the loop find
    // it. Among equal magnitudes the earliest line is kept.
    if (!(std::fabs(t[k]) <= std::fabs(t[largest]))) largest = k;
  }
  if (!std::isfinite(t[largest])) {
    return base::problem_at(
        file, record.sample_lines[largest],
        "the time " + seconds(t[largest]) + " is not a finite number: correct it");
  }
  const double spacing = float_spacing(t[largest]);
  // The coarsest spacing in the column has to be within a tenth of a step. With a step of 0.01 s
  // the limit is 0.001: near 10000 s floats lie 0.00098 apart and pass, near 20000 s they lie
  // 0.00195 apart and are refused.
  if (!(spacing <= dt / 10)) {
    return base::problem_at(
        file, record.sample_lines[largest],
        "the time " + seconds(t[largest]) +
            " is too large for single precision, which holds it only to " +
            float_text(static_cast<float>(spacing)) + " s, more than a tenth of the step " +
            seconds(record.dt) +
            ": count the times from the start of the record (0), or cut the record");
  }

  const double origin = t[0];
  const double quarter = dt / 4;
  // The most the step can be off by rounding: half a spacing for each of the two times it is the
  // difference of, and half for the step itself.
  const double step_rounding =
      (float_spacing(t[0]) + float_spacing(t[1]) + float_spacing(record.dt)) / 2;
  // Starts at 2 because the first two times define the step.
  for (std::size_t k = 2; k < t.size(); ++k) {
    // Multiplied out from the origin in double rather than summed, so the grid gathers no rounding
    // of its own from line to line.
    const double grid = origin + static_cast<double>(k) * dt;
    const double off = std::fabs(static_cast<double>(t[k]) - grid);
    // With times from 0 and a step of 0.01, the sample at index 100 may lie from 0.9975 to 1.0025.
    // A NaN fails this comparison and the next, and is refused at the end of the loop.
    if (off <= quarter) continue;
    // The step's error grows with k. From 1000 s, where floats lie 0.000061 apart, a step of 0.005
    // can drift past its quarter, 0.00125, after some 20 steps.
    const double rounding =
        static_cast<double>(k) * step_rounding + (float_spacing(t[0]) + float_spacing(t[k])) / 2;
    // Both outcomes refuse the record; this only decides whether rounding can explain the distance
    // or the times really are uneven.
    if (off <= rounding) {
      return base::problem_at(
          file, record.sample_lines[k],
          "the times, from " + seconds(t[0]) +
              " on, are too far from 0 for single precision to give the step: it becomes " +
              seconds(record.dt) +
              ", and by this line the samples lie more than a quarter step off their "
              "times; count the times from the start of the record (0)");
    }
    // Times 0, 0.01, 0.02, 0.04 end here at the fourth: 0.03 was expected and the distance of 0.01
    // exceeds the quarter step.
    return base::problem_at(
        file, record.sample_lines[k],
        "the time " + seconds(t[k]) + " is off the uniform step " + seconds(record.dt) +
            " from line " + std::to_string(record.sample_lines[0]) + " (expected " +
            seconds(static_cast<float>(grid)) +
            "): resample the record at one step, or write its times with more digits");
  }
  return {};
}

base::Status check_samples(const Record& record) {
  for (const Component& component : record.components) {
    for (std::size_t k = 0; k < component.samples.size(); ++k) {
      if (std::isfinite(component.samples[k])) continue;
      const std::vector<long>& lines =
          component.lines.empty() ? record.sample_lines : component.lines;
      const long line = k < lines.size() ? lines[k] : 0;
      return base::problem_at(component.file.empty() ? first_file(record) : component.file, line,
                              "a sample of component " + quoted(component.name) + " is " +
                                  float_text(component.samples[k]) +
                                  ", beyond the range of single precision (magnitudes up to " +
                                  float_text(std::numeric_limits<float>::max()) +
                                  "): correct it, or give the record in a larger unit");
    }
  }
  return {};
}

// Finds a time column that was read as the first component, by asking whether its values rise by
// the given step throughout.
base::Status check_not_times(const Record& record) {
  // Two samples give a single difference, too little to tell times from accelerations.
  if (record.components.empty() || record.components[0].samples.size() < 3) return {};
  const std::vector<float>& first = record.components[0].samples;
  const double step = record.dt;
  for (std::size_t k = 1; k < first.size(); ++k) {
    const double difference = static_cast<double>(first[k]) - first[k - 1];
    // One difference off the step by more than a thousandth of it clears the column: for 0.01 that
    // is 0.00001. Ordinary accelerations therefore leave the loop early.
    if (!(std::fabs(difference - step) <= step / 1000)) return {};
  }
  return base::problem_at(
      first_file(record), record.sample_lines.empty() ? 0 : record.sample_lines[0],
      "the first column increases by the step " + float_text(record.dt) +
          " on every line, as times do, but with a step given (--dt) every column is "
          "read as accelerations: leave out --dt, so that the first column is read as "
          "the times");
}

base::Status check_record(const Record& record) {
  const std::size_t n = record.components.empty() ? 0 : record.components[0].samples.size();
  // A time column must be as long as the first component, and so must the list of sample lines;
  // without times the components may differ in length.
  const bool shaped = !record.components.empty() && record.components.size() <= 3 &&
                      record.sample_lines.size() == n &&
                      (record.time.empty() || (record.time.size() == n && record.one_length()));
  // A record with no samples is let through to check_sample_count, which has the more fitting
  // message.
  if (!shaped && n > 0) {
    return base::problem_at(
        first_file(record), 0,
        "not one to three components with a line for each sample: give the record's "
        "files again");
  }
  // The order matters: check_times measures against the step, and with a NaN step it would blame
  // the times for being too large.
  for (base::Status (*check)(const Record&) :
       {check_sample_count, check_step, check_times, check_samples}) {
    if (base::Status checked = check(record); !checked) return checked;
  }
  return {};
}

base::Status check_program_shape(const std::string& file, std::string_view bytes) {
  Lines lines(bytes);
  std::string_view line;
  lines.next(line);  // the titles
  while (lines.next(line)) {
    // Only lines that miss the expected shape are examined further; the rest of the loop finds the
    // words for what is wrong with them.
    if (is_blank_line(line) || is_program_sample_line(line)) continue;
    const std::vector<std::string_view> fields = split_fields(line);
    std::string what;
    bool refused_by_the_reader = false;  // a value the program's reader refuses itself
    for (std::string_view field : fields) {
      float ignored = 0;
      if (field.empty()) {
        what = "a value left blank";
      } else if (field.find_first_of("/*") != std::string_view::npos) {
        // Either character alone is enough, so "2*0.5" and "1/2" are both named here.
        what = quoted(field) + " is not a number";
      } else {
        // The search goes on after an unreadable value, because a blank, '/' or '*' in a later
        // field still has to be reported.
        refused_by_the_reader = refused_by_the_reader || !read_float(field, ignored);
        continue;
      }
      break;
    }
    if (what.empty() && refused_by_the_reader) continue;
    if (what.empty()) {
      // Here the fields all read as numbers, so the line is described by how many it has: "0.01
      // 1.2 3.4" is reported as 3 values.
      what = std::to_string(fields.size()) + (fields.size() == 1 ? " value" : " values") +
             " where this format's lines hold four (the time and three components)";
    }
    return base::problem_at(
        file, lines.number(),
        what +
            ", in a file taken for this program's record format by its first lines: "
            "correct the line, or give --format program to have the file read by "
            "the program's own lenient rules");
  }
  return {};
}

base::Status check_table_text(const std::string& file, std::string_view bytes) {
  // Covers the whole text, titles included, before it is split into lines; 0 means that none was
  // found.
  if (const long line = first_lone_cr_line(bytes); line != 0) {
    return base::problem_at(
        file, line,
        "the line ends in a carriage return alone, which this format does not know as a "
        "line end: save the file with LF or CR LF line ends");
  }
  Lines lines(bytes);
  std::string_view line;
  lines.next(line);  // the titles
  while (lines.next(line)) {
    // The titles were skipped above, so their punctuation is not judged, though they still count
    // in the line number.
    if (base::Status checked = check_separators(file, lines.number(), line); !checked) {
      return checked;
    }
  }
  return {};
}

}  // namespace formats
