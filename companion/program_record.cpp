#include "companion/program_record.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "formats/text.h"
#include "run/program.h"
#include "run/record_file.h"
#include "textio/codes.h"
#include "textio/state_lock.h"
#include "textio/units.h"

namespace companion {
namespace {

// A descriptor of an anonymous in-memory file holding `bytes`, positioned at its start, for a
// unit to read; -1 with errno set when it cannot be made.
int memory_file(std::string_view bytes) {
  const int fd = memfd_create("program record", MFD_CLOEXEC);
  if (fd < 0) return -1;
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = n < 0 ? errno : ENOSPC;
      close(fd);
      errno = error;
      return -1;
    }
    written += static_cast<std::size_t>(n);
  }
  if (lseek(fd, 0, SEEK_SET) != 0) {
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

// A header title as a component name: blanks at either end dropped.
std::string title(const char (&head)[run::kHeaderLength]) {
  return std::string(formats::trim(std::string_view(head, run::kHeaderLength)));
}

// The message of a failure code the program's reader hands back.
std::string failure_message(int code) {
  if (code == 0) return "more samples than a record can hold: cut the record";
  if (code == textio::kEndOfFile) {
    return "the file ends within the four titles of the header: give a title line and samples";
  }
  if (code == textio::kBadListInput) {
    return "a value that is not a number (incomprehensible list input): correct it; numbers "
           "are written like 0.0012, -1.5E-3 or 2";
  }
  if (const char* own = textio::own_code_message(code)) return own;
  return std::strerror(code);
}

// A malformed value on line `line_number` of `bytes`, told by the first field on the line that
// is not a number by the program's rule.
std::string malformed_value_message(std::string_view bytes, long line_number) {
  formats::Lines lines(bytes);
  std::string_view line;
  while (lines.next(line)) {
    if (lines.number() != line_number) continue;
    for (std::string_view field : formats::split_fields(line)) {
      float value = 0;
      if (!field.empty() && !formats::read_float(field, value)) {
        return formats::not_a_number(field);
      }
    }
  }
  return failure_message(textio::kBadListInput);
}

// The record the reader filled: the samples counted (without what a partial last sample left
// after them), the components named by the titles.
formats::Record record_of(run::GrowingSamples& samples, const run::RecordRead& read) {
  formats::Record record;
  for (auto& column : samples.columns) column.resize(static_cast<std::size_t>(read.nn));
  record.time = std::move(samples.columns[0]);
  for (int c = 0; c < 3; ++c) {
    std::string name = title(read.head[c + 1]);
    record.components.push_back(
        {name.empty() ? std::to_string(c + 1) : std::move(name), {}, std::move(samples.columns[c + 1]), {}, {}});
  }
  record.sample_lines = std::move(samples.lines);
  record.dt = read.dt;
  record.dt_line = read.nn >= 2 ? record.sample_lines[1] : 0;
  return record;
}

}  // namespace

base::Result<formats::Record> read_program_record(const std::string& path, std::string_view bytes) {
  const int fd = memory_file(bytes);
  if (fd < 0) {
    return base::Problem{path, 0, "cannot be held in memory to be read (" +
                                         std::string(std::strerror(errno)) + ")",
                            "free memory or descriptors and try again"};
  }
  run::GrowingSamples samples;
  run::RecordRead read;
  run::RecordFailure failure;
  bool whole = false;
  {
    const auto lock = textio::lock_state();
    // The unit's name is shown by reports only, which the reader never lets happen here; a unit
    // holds at most kMaxNameLength characters of it.
    const std::string name = path.substr(0, textio::kMaxNameLength);
    textio::connect_unit(run::kFileUnit, fd, name.c_str(), textio::Access::read, false);
    whole = run::read_record_file(run::kFileUnit, samples, read, &failure);
    textio::assert_no_transfer();
  }
  if (!whole) {
    return base::Problem{path, failure.line,
                            failure.code == textio::kBadListInput
                                ? malformed_value_message(bytes, failure.line)
                                : failure_message(failure.code),
                            {}};
  }
  return record_of(samples, read);
}

base::Result<formats::Record> read_named_record(const std::string& argument, formats::Format format,
                                                float given_dt, const formats::UnitRequest& units,
                                                bool wide) {
  const base::Result<std::vector<std::string>> files = formats::resolve_input(argument);
  if (!files) return files.problem();
  if (base::Status regular = formats::check_regular_files(*files); !regular) {
    return std::move(regular).problem();
  }
  return formats::read_record(*files, format, given_dt, read_program_record, {}, units, wide);
}

}  // namespace companion
