#include "batch/program_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "formats/text.h"
#include "run/record_file.h"
#include "run/table_file.h"
#include "textio/codes.h"
#include "textio/units.h"

namespace batch {
namespace {

std::mutex g_text_layer;
// The pipe tables are rendered through, reused for every table: the text layer writes each
// record of the table into it with one write, and the batch takes the records out as it goes. A
// pipe, unlike a file, knows no size limit and no full disk, so rendering never fails.
int g_table_pipe[2] = {-1, -1};
// Records written between two takings: each takes at most one of the pipe's buffers (a record is
// shorter than one, and is put whole into a buffer that has room for it, else into a new one),
// and half the buffers are left free.
std::size_t g_records_between_takings = 1;

// Takes everything the table pipe holds now. A read that returns less than it asked for has
// emptied the pipe.
void drain_table_pipe(std::string& bytes) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(g_table_pipe[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.append(buffer, static_cast<std::size_t>(n));
    if (static_cast<std::size_t>(n) < sizeof buffer) return;
  }
}

// Hands the header and the rows to the program's table writer, and takes the records out of the
// pipe before it could fill.
class DrainedTable {
 public:
  explicit DrainedTable(std::string& bytes) : bytes_(bytes) {}
  ~DrainedTable() { drain_table_pipe(bytes_); }
  void header() {
    run::write_table_header(kTableUnit);
    written();
  }
  void row(const engine::SpectrumRow& row) {
    table_.write_row(row);
    written();
  }

 private:
  void written() {
    if (++pending_ < g_records_between_takings) return;
    drain_table_pipe(bytes_);
    pending_ = 0;
  }

  std::string& bytes_;
  run::TableFile table_{kTableUnit};
  std::size_t pending_ = 0;
};

// A header title as a component name: blanks at either end dropped.
std::string title(const char (&head)[run::kHeaderLength]) {
  return std::string(formats::trim(std::string_view(head, run::kHeaderLength)));
}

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

// A handed-back failure of a malformed value, told by the first field on its line that is not a
// number by the program's rule; the line's text comes from the file itself.
std::string malformed_value_message(const std::string& path, long line_number) {
  std::string bytes;
  formats::Problem ignored;
  if (!formats::read_whole_file(path, bytes, ignored)) return failure_message(textio::kBadListInput);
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

}  // namespace

bool start_text_layer(std::string& error) {
  std::lock_guard lock(g_text_layer);
  textio::init_units();
  if (pipe2(g_table_pipe, O_CLOEXEC) != 0 ||
      fcntl(g_table_pipe[0], F_SETFL, O_NONBLOCK) != 0) {
    error = std::strerror(errno);
    return false;
  }
  const long capacity = fcntl(g_table_pipe[1], F_GETPIPE_SZ);
  const long buffer = sysconf(_SC_PAGESIZE);
  if (capacity > 0 && buffer > 0) {
    g_records_between_takings = std::max(1L, capacity / buffer / 2);
  }
  return true;
}

bool read_program_record(const std::string& path, formats::Record& record,
                         formats::Problem& problem) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return formats::fail(problem, path, 0, std::strerror(errno));
  record = formats::Record{};
  run::GrowingSamples samples;
  run::RecordRead read;
  run::RecordFailure failure;
  bool whole = false;
  {
    std::lock_guard lock(g_text_layer);
    // The unit's name is shown by reports only, which the batch never lets happen here; a unit
    // holds at most kMaxNameLength characters of it.
    const std::string name = path.substr(0, textio::kMaxNameLength);
    textio::connect_unit(kRecordUnit, fd, name.c_str(), textio::Access::read, false);
    whole = run::read_record_file(kRecordUnit, samples, read, &failure);
  }
  if (!whole) {
    return formats::fail(problem, path, failure.line,
                         failure.code == textio::kBadListInput
                             ? malformed_value_message(path, failure.line)
                             : failure_message(failure.code));
  }
  // The samples counted, without what a partial last sample left after them.
  for (auto& column : samples.columns) column.resize(static_cast<std::size_t>(read.nn));
  record.time = std::move(samples.columns[0]);
  for (int c = 0; c < 3; ++c) {
    std::string name = title(read.head[c + 1]);
    record.components.push_back({name.empty() ? std::to_string(c + 1) : name, path,
                                 std::move(samples.columns[c + 1])});
  }
  record.sample_lines = std::move(samples.lines);
  record.dt = read.dt;
  record.dt_line = read.nn >= 2 ? record.sample_lines[1] : 0;
  return true;
}

std::string render_table(std::span<const engine::SpectrumRow> rows) {
  std::string bytes;
  std::lock_guard lock(g_text_layer);
  textio::connect_unit(kTableUnit, g_table_pipe[1], "table", textio::Access::write, true);
  {
    DrainedTable table(bytes);
    table.header();
    for (const engine::SpectrumRow& row : rows) table.row(row);
  }
  textio::disconnect_unit(kTableUnit);
  return bytes;
}

}  // namespace batch
