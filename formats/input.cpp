/*
 * Turns an input argument into component file names, then reads those files into one checked
 * record. resolve_input settles the names by asking the file system; read_record takes its result
 * and, file by file, reads the bytes, finds the format, runs the reader, checks the part, applies
 * units and joins it to the record. Names may carry an "@" list of channels all the way through,
 * so code that needs the path itself goes through split_picked or file_of_name. The first problem
 * met ends the work and is returned; no partial record comes back.
 */
#include "formats/input.h"

#include <sys/stat.h>

#include <cmath>

#include "formats/at2.h"
#include "formats/checks.h"
#include "formats/columns.h"
#include "formats/detect.h"
#include "formats/format_table.h"
#include "formats/knet.h"
#include "formats/text.h"

namespace formats {
namespace {

// True for a folder, pipe or device as well as a regular file. A path that stat cannot reach for
// another reason, such as a folder without search permission, counts as not existing.
bool exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

// Whether two names are one file: the same device and inode, or, for names of no existing file,
// the same text.
bool same_file(const std::string& a, const std::string& b) {
  // stat follows symbolic links, so a link and its target give the same device and inode; hard
  // links share them too.
  struct stat first, second;
  if (stat(a.c_str(), &first) != 0 || stat(b.c_str(), &second) != 0) return a == b;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

std::string joined(const std::vector<std::string>& names, const char* between) {
  std::string out;
  for (std::size_t k = 0; k < names.size(); ++k) out += (k > 0 ? between : "") + names[k];
  return out;
}

// Refuses a file that `names` (component names, channels picked or not) reach twice, by any
// names: through a link too, one file would be read as two components. `joined`: the names
// were joined by '+' (else they are the files of a base name).
base::Status check_each_file_once(const std::string& argument,
                                  const std::vector<std::string>& names, bool joined) {
  for (std::size_t k = 1; k < names.size(); ++k) {
    for (std::size_t j = 0; j < k; ++j) {
      // Comparing the names without their picks makes "A@1+A@2" a repeat of A, although the two
      // texts differ.
      const std::string first = file_of_name(names[j]), again = file_of_name(names[k]);
      if (!same_file(first, again)) continue;
      if (joined) {
        return base::problem_at(argument, 0,
                                again + " is joined more than once: join each component's file "
                                        "once (to pick channels of one file, name it once, as "
                                        "FILE@1,2,3)");
      }
      return base::problem_at(argument, 0,
                              again + " is the file " + first +
                                  " again (a link), which would read one component twice: give "
                                  "each component's own file");
    }
  }
  return {};
}

// Tries the extension sets in table order and returns the first complete one, even after a partial
// one: with only BASE.NS of the first set but all of BASE.NS2, BASE.EW2 and BASE.UD2, the latter
// three are the answer. A partial set becomes a problem only when no set is complete.
base::Result<std::vector<std::string>> resolve_base_name(const std::string& base) {
  std::vector<std::string> partial_found, partial_missing;
  for (const KnetComponentSet& set : kKnetComponentSets) {
    std::vector<std::string> found, missing;
    for (const char* extension : set.extensions) {
      (exists(base + extension) ? found : missing).push_back(base + extension);
    }
    if (missing.empty()) {
      if (base::Status once = check_each_file_once(base, found, false); !once) {
        return std::move(once).problem();
      }
      return found;
    }
    // Keeps the first partial set only, so the message names the found and missing files of a
    // single set and never mixes two.
    if (!found.empty() && partial_found.empty()) {
      partial_found = found;
      partial_missing = missing;
    }
  }
  if (partial_found.empty()) return std::vector<std::string>{base};
  return base::problem_at(base, 0,
                          "found " + joined(partial_found, " and ") + " but not " +
                              joined(partial_missing, " or ") +
                              ": to read fewer components, join the files "
                              "there are by '+' (" +
                              joined(partial_found, "+") + ")");
}

// "FILE@1,2,3": the file and the places of the channels picked; false when `name` has no such
// ending (places of 1 to 3 digits separated by commas) or FILE does not exist.
bool split_picked(const std::string& name, std::string& file, std::vector<int>& picked) {
  // The last '@' splits the name, so a folder or file name may hold an earlier one. An existing
  // file whose whole name looks like a pick is taken as that file.
  const std::size_t at = name.rfind('@');
  if (at == std::string::npos || at == 0 || exists(name)) return false;
  std::vector<int> places;
  std::string_view list = std::string_view(name).substr(at + 1);
  // Takes one place per turn: "2,1,3" gives 2, then 1, then 3, in the order written. After the
  // last comma find returns npos, substr(0, npos) is the whole rest, and the loop ends there.
  for (;;) {
    const std::size_t comma = list.find(',');
    long place = 0;
    if (!read_count(list.substr(0, comma), 999, place)) return false;
    places.push_back(static_cast<int>(place));
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  // The outputs are written only past this last test. read_record counts on that: on false its
  // file stays the full name and its picks stay empty.
  if (!exists(name.substr(0, at))) return false;
  file = name.substr(0, at);
  picked = std::move(places);
  return true;
}

// The step a file states none of as a decimal: the step given (--dt), else the record's float step,
// each by its shortest decimal, to the nearest double.
double stated_step(float dt, float given_dt) {
  // Going through text matters: the float nearest 0.005, widened directly, is about 0.00499999989,
  // while its shortest decimal "0.005" read as a double gives the double nearest 0.005.
  double stated = 0;
  read_double(float_text(given_dt != 0 ? given_dt : dt), stated);
  return stated;
}

base::Result<Record> parse_file(Format format, const std::string& file, std::string_view bytes,
                                const ReadRequest& request) {
  const FormatRow& row = format_row(format);
  // Picks on a format without channels are refused here, before the reader runs, so that the
  // user's choice is not silently dropped.
  if (!request.picked.empty() && !row.channels) {
    return base::problem_at(file, 0,
                            "channels picked ('@'), but the file is read as " +
                                std::string(row.name) +
                                ", which holds no channels to pick from: name the file alone");
  }
  return row.read(file, bytes, request);
}

// The program's own format: its text first, then its reader.
// `detected`: the format was told by the file's first lines, not named.
base::Result<Record> read_program_file(const std::string& file, std::string_view bytes,
                                       bool joined_by_plus, bool detected,
                                       const ProgramReader& read_program) {
  if (joined_by_plus) {
    return base::problem_at(
        file, 0,
        "a record in this program's own format holds its three components in one file: "
        "give it alone, not joined by '+'");
  }
  if (base::Status checked = check_table_text(file, bytes); !checked)
    return std::move(checked).problem();
  if (detected) {
    if (base::Status checked = check_program_shape(file, bytes); !checked)
      return std::move(checked).problem();
  }
  // An empty std::function tests false; calling it would throw std::bad_function_call, so this
  // case has to return first.
  if (!read_program) {
    return base::problem_at(
        file, 0,
        "a record in this program's own format, which is read by the program's reader "
        "only: give it to the program");
  }
  base::Result<Record> read = read_program(file, bytes);
  if (!read) return read;
  Record& part = *read;
  // Set here whatever the reader filled in: join takes record.files[0] for its messages, and
  // read_record compares later files with the record's format.
  part.files = {file};
  part.format = Format::program;
  for (Component& component : part.components) component.file = file;
  return read;
}

// The samples of `part` (the file `file`, checked) in the unit `units` asks for: the unit the
// file states, else `units.in`; converted into `units.to` when given. A file of no known unit
// cannot be converted; a sample converted beyond single precision is refused at its line.
base::Status apply_units(Record& part, const std::string& file, const UnitRequest& units) {
  // A unit the file states wins over units.in. This runs even when no conversion is asked for, so
  // that join can compare the assumed unit with those of the other files.
  if (part.unit.empty() && units.in != nullptr) part.unit = units.in->name;
  if (units.to == nullptr) return {};
  const AccelerationUnit* from = find_unit(part.unit);
  if (from == nullptr) {
    return base::problem_at(
        file, 0,
        "the file states no unit of acceleration, so its samples cannot be converted "
        "into " +
            std::string(units.to->name) + " (" + std::string(units.to_option) +
            "): give the unit they are in (" + std::string(units.in_option) + " " +
            std::string(kUnitNames) + "), or leave out " + std::string(units.to_option));
  }
  for (Component& component : part.components) {
    // The float and double samples are converted together, or the two would hold different units.
    // Without wide values the span is empty and the second call has nothing to convert.
    convert_samples(component.samples, *from, *units.to);
    convert_samples(std::span<double>(component.wide), *from, *units.to);
  }
  part.unit = units.to->name;
  // check_record has already passed the values as read, but scaling can push a float out of range,
  // so the samples are checked again after conversion.
  return check_samples(part);
}

// Appends the components of `part` (the file `file`) to the record read so far.
base::Status join(Record& record, Record&& part, const std::string& file,
                  const UnitRequest& units) {
  // A reference into record.files: the push_back below may move the strings, so `first` must not
  // be used after it. The record must already hold its first file.
  const std::string& first = record.files[0];
  // Components are counted, not files: a file of three joined with a file of one makes four and is
  // refused.
  if (record.components.size() + part.components.size() > kMaxComponents) {
    return base::problem_at(file, 0,
                            "more than three components with those of " + first +
                                ": a record has at most three; join fewer files");
  }
  // The floats are compared exactly, with no tolerance.
  if (part.dt != record.dt) {
    return base::problem_at(
        file, part.dt_line,
        "the step " + float_text(part.dt) + " s, but " + first + " has " + float_text(record.dt) +
            " s: the components of a record must share one step; resample one of them, "
            "or compute them as separate records");
  }
  // Two units clash only when both are named; an empty one on either side passes.
  if (!part.unit.empty() && !record.unit.empty() && part.unit != record.unit) {
    return base::problem_at(
        file, 0,
        "in " + part.unit + ", but " + first + " is in " + record.unit +
            ": give the components of a record in one unit, or convert them into one (" +
            std::string(units.to_option) + ")");
  }
  // The first unit named becomes the record's, and later files are compared with it. Besides the
  // unit, only the files and components change here: the step and its line stay those of the first
  // file.
  if (record.unit.empty()) record.unit = part.unit;
  record.files.push_back(file);
  for (Component& component : part.components) record.components.push_back(std::move(component));
  return {};
}

}  // namespace

base::Result<std::vector<std::string>> resolve_input(const std::string& argument) {
  if (argument.empty())
    return base::problem_at(argument, 0, "an empty input name: name a record file");
  // Tested before any splitting, so an existing file with '+' in its name is read as itself.
  if (exists(argument)) return std::vector<std::string>{argument};
  // A single "FILE@1,2" also goes this way: when no file "FILE@1,2" plus an extension exists, the
  // argument comes back unchanged for read_record to split.
  if (argument.find('+') == std::string::npos) return resolve_base_name(argument);
  std::vector<std::string> names;
  for (const std::string_view name : split_at(argument, "+")) {
    if (name.empty()) {
      return base::problem_at(argument, 0,
                              "an empty file name between the '+': join component files as A+B+C");
    }
    names.emplace_back(name);
  }
  if (names.size() > kMaxComponents) {
    return base::problem_at(argument, 0,
                            std::to_string(names.size()) +
                                " files joined by '+': a record has at most three components");
  }
  if (base::Status once = check_each_file_once(argument, names, true); !once) {
    return std::move(once).problem();
  }
  return names;
}

std::string file_of_name(const std::string& name) {
  std::string file;
  std::vector<int> picked;
  // When the split fails, `file` is still empty, so the name itself is returned.
  return split_picked(name, file, picked) ? file : name;
}

bool parse_step(std::string_view text, float& dt) {
  float value = 0;
  // Zero must be refused, since read_record takes a given step of 0 to mean that none was given.
  if (!read_float(text, value) || !std::isfinite(value) || !(value > 0)) return false;
  dt = value;
  return true;
}

base::Result<Record> read_record(const std::vector<std::string>& files, Format format,
                                 float given_dt, const ProgramReader& read_program,
                                 const BytesSeen& seen, const UnitRequest& units, bool wide) {
  Record record;
  if (files.empty() || files.size() > kMaxComponents) {
    // The problem names the first file beyond the limit, or nothing for an empty list; the index
    // is valid because the list is then longer than kMaxComponents.
    return base::problem_at(files.empty() ? std::string() : files[kMaxComponents], 0,
                            "a record is one to three component files");
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::string file = files[i];
    ReadRequest request{given_dt, {}, wide};
    split_picked(files[i], file, request.picked);
    base::Result<std::string> read_bytes = read_whole_file(file);
    if (!read_bytes) return std::move(read_bytes).problem();
    // Checksum, checks, detection and reader all work on this one buffer, so they see the same
    // content. It lasts for one turn of the loop.
    const std::string& bytes = *read_bytes;
    if (seen) seen(file, bytes);
    if (base::Status checked = check_text(file, bytes); !checked)
      return std::move(checked).problem();
    const Format read_as = format == Format::automatic ? detect_format(file, bytes) : format;
    if (i > 0 && read_as != record.format) {
      return base::problem_at(file, 0,
                              "read as " + std::string(format_name(read_as)) + ", but " + files[0] +
                                  " as " + std::string(format_name(record.format)) +
                                  ": give the components of a record in one format");
    }
    // A program file does not pass through parse_file, so its refusal of picks needs its own test
    // here.
    if (read_as == Format::program && !request.picked.empty()) {
      return base::problem_at(
          file, 0,
          "channels picked ('@'), but the file is read as program, which holds no "
          "channels to pick from: name the file alone");
    }
    base::Result<Record> read = read_as == Format::program
                                    ? read_program_file(file, bytes, files.size() > 1,
                                                        format == Format::automatic, read_program)
                                    : parse_file(read_as, file, bytes, request);
    if (!read) return read;
    Record& part = *read;
    // A stated_dt of 0 means the reader set none. It is filled in before the part is moved into
    // the record.
    if (part.stated_dt == 0) part.stated_dt = stated_step(part.dt, given_dt);
    // Columns files are exempt, as the given step serves as theirs. For the others, a given 0.01
    // against a file's 0.005 is refused at the line of the file's step.
    if (given_dt != 0 && read_as != Format::columns && part.dt != given_dt) {
      return base::problem_at(file, part.dt_line,
                              "the file gives the step " + float_text(part.dt) +
                                  " s, not the step given (" + float_text(given_dt) +
                                  " s): leave out --dt for files that give their step");
    }
    if (base::Status checked = check_record(part); !checked) return std::move(checked).problem();
    if (given_dt != 0 && read_as == Format::columns) {
      if (base::Status checked = check_not_times(part); !checked) {
        return std::move(checked).problem();
      }
    }
    // Conversion comes before the join, so files in different units can form one record when
    // units.to is given; without it, join refuses them.
    if (base::Status checked = apply_units(part, file, units); !checked) {
      return std::move(checked).problem();
    }
    if (i == 0) {
      // The first file's part becomes the record whole, and with it the step, format and unit that
      // later files are held to.
      record = std::move(part);
    } else if (base::Status joined = join(record, std::move(part), file, units); !joined) {
      return std::move(joined).problem();
    }
  }
  return record;
}

base::Status check_regular_files(const std::vector<std::string>& files) {
  for (const std::string& file : files) {
    struct stat info;
    // stat looks at the type without opening the file, so no bytes of a pipe are used up. Picks
    // are stripped first, as "FILE@1,2" is no path of its own.
    if (stat(file_of_name(file).c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
      return base::problem_at(
          file, 0,
          "a pipe or a device, not a regular file: the record is read more than once; "
          "save it to a file first");
    }
  }
  return {};
}

}  // namespace formats
