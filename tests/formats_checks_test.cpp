// The checks a record passes before its spectra are computed: the sample count, the step, the
// times against the uniform grid and against single precision, and the text of a file in the
// program's own format before the program's reader takes it. Each refusal as the exact
// "FILE:LINE: message" the batch shows; records that must pass, long ones included.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "formats/checks.h"
#include "formats/columns.h"
#include "formats/input.h"
#include "formats/text.h"
#include "tests/support/process.h"

namespace {

using formats::Format;
using base::Problem;
using formats::Record;
using testing_support::TempDir;
using testing_support::write_file;

std::string shown(const Problem& problem) {
  return std::string(formats::base_name(problem.file)) + ":" + std::to_string(problem.line) + ": " +
         problem.message;
}

// Reads `text` as a columns file and checks the record: the problem shown, or "" when it passes.
std::string checked(const std::string& text, float given_dt = 0) {
  const base::Result<Record> record = formats::parse_columns("in.txt", text, given_dt);
  if (!record) return "not read: " + shown(record.problem());
  const base::Status checked = formats::check_record(*record);
  return checked ? "" : shown(checked.problem());
}

// `count` samples "TIME 1" with the times start + k * step written with `decimals` decimals.
std::string uniform(double start, double step, int count, int decimals) {
  std::string text;
  char line[64];
  for (int k = 0; k < count; ++k) {
    std::snprintf(line, sizeof line, "%.*f 1\n", decimals, start + k * step);
    text += line;
  }
  return text;
}

TEST(Checks, RefuseWhatCannotGiveSpectraAtItsLine) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"t a\n0 1\n",
       "in.txt:2: only one sample: the spectra need at least two; give the whole record"},
      {"0.01 1\n0.00 2\n",
       "in.txt:2: the time does not increase (0.01 s on line 1 to 0 s): the times must increase "
       "by one step per line"},
      {"0 1\n\n0 2\n",
       "in.txt:3: the time does not increase (0 s on line 1 to 0 s): the times must increase by "
       "one step per line"},
      {"-1e38 1\n3e38 2\n",
       "in.txt:2: the step from -1e+38 s on line 1 to 3e+38 s is not a finite number: correct "
       "the times"},
      {"0 1\n0.01 2\n1e39 3\n", "in.txt:3: the time inf s is not a finite number: correct it"},
      {"0 1\n0.01 2\n0.02 3\n0.04 4\n",
       "in.txt:4: the time 0.04 s is off the uniform step 0.01 s from line 1 (expected 0.03 s): "
       "resample the record at one step, or write its times with more digits"},
      {"0 1\n0.01 2\n0.0226 3\n",
       "in.txt:3: the time 0.0226 s is off the uniform step 0.01 s from line 1 (expected 0.02 "
       "s): resample the record at one step, or write its times with more digits"},
      {"0 1\n0.01 2\n0.02 3\n0.01 4\n",
       "in.txt:4: the time 0.01 s is off the uniform step 0.01 s from line 1 (expected 0.03 s): "
       "resample the record at one step, or write its times with more digits"},
      // Counted from noon: floats there are 0.0039 s apart.
      {"43200.00 1\n43200.01 2\n43200.02 3\n",
       "in.txt:3: the time 43200.02 s is too large for single precision, which holds it only to "
       "0.00390625 s, more than a tenth of the step 0.01171875 s: count the times from the "
       "start of the record (0), or cut the record"},
  };
  for (const Case& c : cases) EXPECT_EQ(checked(c.text), c.shown) << c.text;
}

TEST(Checks, TimesFromFarOffZeroDriftOffTheStepTheyGive) {
  // From 100 s, time(2) - time(1) in single precision is 0.0100021 s: the grid it spans drifts
  // off the times, by a quarter step after about 0.0025 / 2.1e-6 = 1170 samples.
  const std::string drifting = uniform(100, 0.01, 2000, 2);
  EXPECT_EQ(checked(drifting),
            "in.txt:1171: the times, from 100 s on, are too far from 0 for single precision to "
            "give the step: it becomes 0.010002136 s, and by this line the samples lie more than a "
            "quarter step off their times; count the times from the start of the record (0)");
  // Counted from before the trigger, at a higher rate.
  EXPECT_EQ(checked(uniform(-5, 0.005, 20000, 3)),
            "in.txt:10910: the times, from -5 s on, are too far from 0 for single precision to "
            "give the step: it becomes 0.0050001144 s, and by this line the samples lie more "
            "than a quarter step off their times; count the times from the start of the record "
            "(0)");
  // A step of a third of a second written with four decimals: the program takes 0.3333.
  EXPECT_EQ(checked(uniform(0, 1.0 / 3, 3000, 4)),
            "in.txt:2501: the time 833.3333 s is off the uniform step 0.3333 s from line 1 "
            "(expected 833.25 s): resample the record at one step, or write its times with more "
            "digits");
  // The same record shorter stays within a quarter step of its times.
  EXPECT_EQ(checked(uniform(100, 0.01, 1000, 2)), "");
  // A gap well inside the drift's reach is still a step that is not uniform.
  std::string gap = uniform(100, 0.01, 100, 2) + uniform(101.01, 0.01, 100, 2);
  EXPECT_EQ(checked(gap),
            "in.txt:101: the time 101.01 s is off the uniform step 0.010002136 s from line 1 "
            "(expected 101.00021 s): resample the record at one step, or write its times with more "
            "digits");
}

TEST(Checks, PassLongRecordsCountedFromTheirStart) {
  EXPECT_EQ(checked(uniform(0, 0.01, 33000, 2)), "");    // 330 s at 100 Hz
  EXPECT_EQ(checked(uniform(0, 0.001, 40000, 3)), "");   // 40 s at 1000 Hz
  EXPECT_EQ(checked(uniform(-5, 0.005, 10000, 3)), "");  // from before the trigger
  EXPECT_EQ(checked("1\n2\n", 0.01f), "");
}

// The program's own format: its text is checked, then the reader the batch gives is called and
// its record checked.
class TableRecords : public ::testing::Test {
 protected:
  std::string write(const std::string& name, const std::string& bytes) {
    const std::string path = (dir_ / name).string();
    write_file(path, bytes);
    return path;
  }

  std::string read(const std::vector<std::string>& files, Format format = Format::automatic) {
    const formats::ProgramReader reader = [&](const std::string& path,
                                              std::string_view) -> base::Result<Record> {
      calls_.push_back(path);
      return given_;
    };
    const base::Result<Record> record = formats::read_record(files, format, 0, reader);
    if (!record) return shown(record.problem());
    return record->format == Format::program ? "" : "read as another format";
  }

  TempDir dir_;
  Record given_;
  std::vector<std::string> calls_;
};

Record table_record(std::vector<float> time) {
  Record record;
  record.time = time;
  // As the program derives it; a record of one sample has no second time (0 is taken).
  record.dt = static_cast<float>(static_cast<double>(time.size() > 1 ? time[1] : 0.0f) - time[0]);
  for (std::size_t k = 0; k < time.size(); ++k)
    record.sample_lines.push_back(static_cast<long>(k) + 2);
  record.dt_line = 3;
  for (const char* name : {"NS", "EW", "UD"}) {
    record.components.push_back({name, "", std::vector<float>(time.size(), 1.0f), {}, {}});
  }
  return record;
}

TEST_F(TableRecords, TextCheckedBeforeTheProgramsReader) {
  const std::string cr = write("cr.csv", "time,NS,EW,UD\r0,1,2,3\r0.01,4,5,6\r");
  const std::string semicolons = write("sc.csv", "time,NS,EW,UD\n0.00;1;2;3\n");
  const std::string commas = write("dc.csv", "time NS EW UD\n0,00 0,1 0,2 0,3\n");
  given_ = table_record({0, 0.01f, 0.02f});
  EXPECT_EQ(read({cr}),
            "cr.csv:1: the line ends in a carriage return alone, which this format does not know "
            "as a line end: save the file with LF or CR LF line ends");
  const std::string semicolon_problem =
      "sc.csv:2: values separated by ';' (a spreadsheet's export with decimal commas?): export "
      "with '.' as the decimal mark and commas, blanks or tabs between values";
  const std::string comma_problem =
      "dc.csv:2: decimal commas in '0,00 0,1 0,2 0,3': export with '.' as the decimal mark and "
      "commas, blanks or tabs between values";
  // Detected as columns (their lines are not four numbers), or read as the program's format.
  EXPECT_EQ(read({semicolons}), semicolon_problem);
  EXPECT_EQ(read({semicolons}, Format::program), semicolon_problem);
  EXPECT_EQ(read({commas}), comma_problem);
  EXPECT_EQ(read({commas}, Format::program), comma_problem);
  EXPECT_TRUE(calls_.empty());
}

TEST_F(TableRecords, ProgramsReaderCalledAndItsRecordChecked) {
  const std::string good = write("t.csv", "time,NS,EW,UD\n0,1,2,3\n0.01,4,5,6\n0.03,7,8,9\n");
  given_ = table_record({0, 0.01f, 0.02f});
  EXPECT_EQ(read({good}), "");
  EXPECT_EQ(calls_, std::vector<std::string>{good});

  given_ = table_record({0, 0.01f, 0.03f});
  EXPECT_EQ(read({good}),
            "t.csv:4: the time 0.03 s is off the uniform step 0.01 s from line 2 (expected 0.02 "
            "s): resample the record at one step, or write its times with more digits");
  given_ = table_record({0});
  EXPECT_EQ(read({good}),
            "t.csv:2: only one sample: the spectra need at least two; give the whole record");
  given_ = table_record({0, 0.01f});
  given_.components[2].samples.pop_back();  // a record with times: components of one length
  EXPECT_EQ(read({good}),
            "t.csv:0: not one to three components with a line for each sample: give the "
            "record's files again");
  given_.time.clear();  // without: each of its own length, at least two samples
  EXPECT_EQ(read({good}),
            "t.csv:0: component 'UD' holds 1 samples: the spectra need at least two; give the "
            "whole record");

  EXPECT_EQ(read({good, good}),
            "t.csv:0: a record in this program's own format holds its three components in one "
            "file: give it alone, not joined by '+'");
  const base::Result<Record> record = formats::read_record({good}, Format::automatic, 0);
  ASSERT_FALSE(record.ok());
  EXPECT_EQ(shown(record.problem()),
            "t.csv:0: a record in this program's own format, which is read by the program's "
            "reader only: give it to the program");
}

}  // namespace
