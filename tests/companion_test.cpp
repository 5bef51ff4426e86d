// The program's files as values: the table made as text is the table the program writes on its
// unit, byte for byte, whatever the values; tables made and records read on many threads at once
// are those made and read on one.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "companion/parameters.h"
#include "companion/program_record.h"
#include "companion/rows.h"
#include "companion/table_text.h"
#include "run/table_file.h"
#include "tests/support/process.h"
#include "textio/state_lock.h"
#include "textio/units.h"

namespace {

using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

// Rows that reach every branch of the fields: zeros of both signs, values that need three
// exponent digits or none fit, non-finite values, and the program's own periods.
std::vector<engine::SpectrumRow<float>> awkward_rows() {
  const float values[] = {0.0f,
                          -0.0f,
                          1.0f,
                          -0.5f,
                          981.0f,
                          0.099999994f,
                          1.0e-40f,
                          -3.0e-45f,
                          std::numeric_limits<float>::max(),
                          -std::numeric_limits<float>::max(),
                          std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(),
                          std::numeric_limits<float>::quiet_NaN(),
                          123456789.0f,
                          9.9999999e-5f};
  std::vector<engine::SpectrumRow<float>> rows;
  const std::span<const float> periods = engine::program_periods();
  std::size_t k = 0;
  for (const float period : periods) {
    engine::SpectrumRow<float>& row = rows.emplace_back();
    row.period = period;
    for (float* peak : {&row.sa[0], &row.sa[1], &row.sa[2], &row.sv[0], &row.sv[1], &row.sv[2],
                        &row.sd[0], &row.sd[1], &row.sd[2]}) {
      *peak = values[k++ % std::size(values)];
    }
  }
  // Periods themselves at the edges of their field.
  for (const float period : values) rows.emplace_back().period = period;
  return rows;
}

// The table the program's own writer puts on its unit for `rows`.
std::string written_on_unit(const std::vector<engine::SpectrumRow<float>>& rows) {
  TempDir dir;
  const std::string path = (dir / "table.csv").string();
  const auto lock = textio::lock_state();
  EXPECT_EQ(textio::open_unit(run::kFileUnit, path.data(), path.size(), false), 0);
  run::write_table_header();
  run::TableFile table;
  for (const engine::SpectrumRow<float>& row : rows) table.write_row(row);
  textio::close_unit(run::kFileUnit, false);
  return read_file(path);
}

TEST(TableText, IsTheTableTheProgramWritesOnItsUnit) {
  const std::vector<engine::SpectrumRow<float>> rows = awkward_rows();
  EXPECT_EQ(companion::table_text(rows), written_on_unit(rows));
  EXPECT_EQ(companion::table_text({}), written_on_unit({}));
}

TEST(TableText, ManyThreadsMakeTheTablesOneMakes) {
  const std::vector<engine::SpectrumRow<float>> rows = awkward_rows();
  const std::string expected = companion::table_text(rows);
  constexpr int kThreads = 4;
  std::vector<std::string> made(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int repeat = 0; repeat < 20; ++repeat) made[t] = companion::table_text(rows);
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const std::string& table : made) EXPECT_EQ(table, expected);
}

// A record in the program's format of `samples` samples with blank-free titles.
std::string program_record_text(int samples) {
  std::string text = "time,NS,EW,UD\n";
  for (int n = 0; n < samples; ++n) {
    text += std::to_string(n) + "e-2 " + std::to_string(n % 7) + " -" + std::to_string(n % 5) +
            ".25 " + std::to_string(n % 3) + "e-3\n";
  }
  return text;
}

TEST(ProgramRecord, ManyThreadsReadTheRecordOneReads) {
  const std::string bytes = program_record_text(3000);
  const auto one = companion::read_program_record("rec.csv", bytes);
  ASSERT_TRUE(one.ok()) << one.problem().text();
  ASSERT_EQ(one->shortest(), 3000u);
  EXPECT_EQ(one->components[1].name, "EW");
  EXPECT_EQ(one->dt_line, 3);
  constexpr int kThreads = 4;
  std::vector<std::vector<float>> read(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int repeat = 0; repeat < 10; ++repeat) {
        const auto record = companion::read_program_record("rec.csv", bytes);
        read[t] = record ? record->components[2].samples : std::vector<float>{};
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const std::vector<float>& samples : read) EXPECT_EQ(samples, one->components[2].samples);
}

// The reader's failure codes come back as problems on their lines, the malformed value named by
// its own text, from the bytes given (the file named need not exist).
TEST(ProgramRecord, FailuresComeBackWithTheirLines) {
  struct Case {
    const char* bytes;
    long line;
    const char* message;
  };
  const Case cases[] = {
      {"", 1, "the file ends within the four titles of the header: give a title line and samples"},
      {"a b c d\n0 1 2 3\n0.01 1 x 3\n", 3, "'x' is not a number: correct the value"},
      {"a b c d\n0 1 2 3\n0.01 1 2 1.5E\n", 3, "'1.5E' is not a number: correct the value"},
  };
  for (const Case& c : cases) {
    const auto record = companion::read_program_record("nowhere/rec.csv", c.bytes);
    ASSERT_FALSE(record.ok()) << c.bytes;
    EXPECT_EQ(record.problem().file, "nowhere/rec.csv");
    EXPECT_EQ(record.problem().line, c.line) << c.bytes;
    EXPECT_EQ(record.problem().text(), std::string("nowhere/rec.csv:") +
                                           std::to_string(c.line) + ": " + c.message);
  }
}

// An input argument is resolved, its files found regular, and read: a file of the program's format
// by the program's reader, a missing file and a pipe refused before anything is read (a pipe
// read would wait for a writer).
TEST(ProgramRecord, NamedRecordIsResolvedCheckedThenRead) {
  TempDir dir;
  const std::string record = (dir / "rec.csv").string();
  write_file(record, program_record_text(20));
  const std::string pipe = (dir / "pipe.csv").string();
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const formats::UnitRequest units;

  const auto read = companion::read_named_record(record, formats::Format::automatic, 0, units);
  ASSERT_TRUE(read.ok()) << read.problem().text();
  EXPECT_EQ(read->format, formats::Format::program);
  EXPECT_EQ(read->files, std::vector<std::string>{record});
  EXPECT_EQ(read->shortest(), 20u);

  const struct {
    std::string argument;
    std::string text;
  } refused[] = {
      {(dir / "none.csv").string(), (dir / "none.csv").string() + ": No such file or directory"},
      {pipe, pipe + ": a pipe or a device, not a regular file: the record is read more than once; "
                    "save it to a file first"},
      {record + "+" + pipe, pipe + ": a pipe or a device, not a regular file: the record is read "
                                   "more than once; save it to a file first"},
  };
  for (const auto& c : refused) {
    const auto failed =
        companion::read_named_record(c.argument, formats::Format::automatic, 0, units);
    ASSERT_FALSE(failed.ok()) << c.argument;
    EXPECT_EQ(failed.problem().text(), c.text);
  }
}

// The help's wording set into lines: broken at blanks within the width, the first line after its
// own lead, the others indented, a word longer than the width alone on its line.
TEST(Wording, IsWrappedWithinTheWidth) {
  const struct {
    const char* first;
    const char* text;
    std::size_t width;
    const char* wrapped;
  } cases[] = {
      {"a: ", "one two three", 20, "a: one two three\n"},
      {"a: ", "one two three", 11, "a: one two\n   three\n"},
      {"a: ", "one  two\tthree", 13, "a: one two\n   three\n"},
      {"", "", 10, "\n"},
      {"a: ", "averyveryverylongword x", 8, "a: averyveryverylongword\n   x\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(companion::wrapped(c.first, c.text, "   ", c.width), c.wrapped) << c.text;
  }
}

}  // namespace
