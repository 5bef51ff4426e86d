// The ground-motion record file read from unit 11: the header forms, the samples stored and
// counted, nn and dt, the end of the file anywhere, the capacity of 33000 samples, and the
// failures that end the run (in a child process, which the report ends). The same reader with
// another storage (samples in vectors of any length, with their lines) and its failures handed
// back with their lines, as the batch tool reads records.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "run/program.h"
#include "run/record_file.h"
#include "tests/support/float_text.h"
#include "tests/support/process.h"
#include "tests/support/report.h"
#include "tests/support/textio_child.h"
#include "textio/units.h"

namespace {

using testing_support::expected_report;
using testing_support::named_unit;
using testing_support::ProcessResult;
using testing_support::read_file;
using testing_support::run_after_name_read;
using testing_support::shortest;
using testing_support::TempDir;
using testing_support::write_file;

constexpr std::size_t kCapacity = 33000;
constexpr float kGuard = -12345.0f;

// The four sample arrays, zero-filled, each followed by a guard element that the reader must
// never touch. They live in memory shared with child processes, so that a run the reader ends
// can still be inspected.
class Arrays {
 public:
  Arrays() {
    void* memory = mmap(nullptr, sizeof(float) * 4 * (kCapacity + 1), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) std::abort();
    base_ = static_cast<float*>(memory);
    for (int a = 0; a < 4; ++a) column(a)[kCapacity] = kGuard;
  }
  ~Arrays() { munmap(base_, sizeof(float) * 4 * (kCapacity + 1)); }
  Arrays(const Arrays&) = delete;
  Arrays& operator=(const Arrays&) = delete;

  float* column(int a) { return base_ + static_cast<std::size_t>(a) * (kCapacity + 1); }
  std::span<float> span(int a) { return {column(a), kCapacity}; }
  bool guards_intact() {
    for (int a = 0; a < 4; ++a) {
      if (column(a)[kCapacity] != kGuard) return false;
    }
    return true;
  }
  run::RecordRead read() { return run::read_record_file(span(0), span(1), span(2), span(3)); }

 private:
  float* base_;
};

std::string show_head(const char (&head)[run::kHeaderLength]) {
  std::size_t n = run::kHeaderLength;
  while (n > 0 && head[n - 1] == ' ') --n;
  std::string shown = "'";
  shown.append(head, n);
  return shown += '\'';
}

// nn, dt, the header items and samples 1 ... nn + 1 (the one after the last counted sample
// shows what a partial sample left behind).
std::string show_read(const run::RecordRead& r, Arrays& arrays) {
  std::string shown = "nn=" + std::to_string(r.nn) + " dt=" + shortest(r.dt) + " |";
  for (const auto& head : r.head) {
    shown += ' ';
    shown += show_head(head);
  }
  shown += " |";
  for (std::size_t k = 0; k <= static_cast<std::size_t>(r.nn) && k < kCapacity; ++k) {
    shown += k == 0 ? " " : " ; ";
    for (int a = 0; a < 4; ++a) {
      if (a > 0) shown += ',';
      shown += shortest(arrays.column(a)[k]);
    }
  }
  return shown;
}

// Opens unit 11 on a copy of `bytes` and reads it as the record file.
std::string read_record(const std::string& bytes) {
  TempDir dir;
  std::string path = (dir / "quake.txt").string();
  write_file(path, bytes);
  textio::open_unit(run::kFileUnit, path.c_str(), path.size(), false);
  Arrays arrays;
  run::RecordRead r = arrays.read();
  EXPECT_TRUE(arrays.guards_intact());
  EXPECT_FALSE(textio::unit(run::kFileUnit).connected()) << "unit 11 is closed by the reader";
  EXPECT_EQ(read_file(path), bytes) << "the record file is only read";
  return show_read(r, arrays);
}

std::string fixture(const std::string& name) {
  return read_file(std::string(SPECTRA_FIXTURES) + "/records/" + name);
}

TEST(RecordFile, HeaderFormsAndSamples) {
  struct Row {
    const char* file;
    const char* expected;
  } rows[] = {
      {"four_titles_crlf.txt",
       "nn=3 dt=0.01 | 'time' 'NS' 'EW' 'UD' | 0,1.2,-3.4,5.6 ; 0.01,2.5,0.5,-1 ; "
       "0.02,-0.75,0.01,3 ; 0,0,0,0"},
      {"four_titles_lf.txt",
       "nn=3 dt=0.01 | 'time' 'NS' 'EW' 'UD' | 0,1.2,-3.4,5.6 ; 0.01,2.5,0.5,-1 ; "
       "0.02,-0.75,0.01,3 ; 0,0,0,0"},
      {"blank_titles.txt",
       "nn=2 dt=0.01 | 'Time' '(s)' 'Acc-NS' 'Acc-EW' | 0,1.2,-3.4,5.6 ; 0.01,2.5,0.5,-1 ; 0,0,0,0"},
      // The fourth header item comes from line 2, whose rest is skipped: that sample is lost.
      {"three_titles.txt",
       "nn=2 dt=0.01 | 'time' 'NS' 'EW' '0.00' | 0.01,2.5,0.5,-1 ; 0.02,-0.75,0.01,3 ; 0,0,0,0"},
      // The slash ends the header read: items 3 and 4 stay blank.
      {"slash_titles.txt",
       "nn=2 dt=0.01 | 't(s)' 'ax(m' '' '' | 0,1.2,-3.4,5.6 ; 0.01,2.5,0.5,-1 ; 0,0,0,0"},
      {"uneven_lines.txt",
       "nn=3 dt=0.01 | 'time' 'NS' 'EW' 'UD' | 0,1,2,3 ; 0.01,4,5,6 ; 0,0.02,9,10 ; 0,0,0,0"},
  };
  for (const Row& row : rows) EXPECT_EQ(read_record(fixture(row.file)), row.expected) << row.file;
}

TEST(RecordFile, EndOfTheFile) {
  struct Row {
    const char* file;
    const char* expected;
  } rows[] = {
      {"header_only.txt", "nn=0 dt=0 | 'time' 'NS' 'EW' 'UD' | 0,0,0,0"},
      {"one_sample.txt", "nn=1 dt=-0.5 | 'time' 'NS' 'EW' 'UD' | 0.5,1,2,3 ; 0,0,0,0"},
      // A last line without its line end counts; one with a value more is stored, not counted.
      {"no_final_line_end.txt", "nn=2 dt=0.02 | 'time' 'NS' 'EW' 'UD' | 0,1,2,3 ; 0.02,4,5,6 ; 0,0,0,0"},
      {"extra_value_at_end.txt", "nn=1 dt=0.02 | 'time' 'NS' 'EW' 'UD' | 0,1,2,3 ; 0.02,4,5,6"},
      // The values of a partial last sample stay in the arrays at nn + 1.
      {"mid_sample_end.txt",
       "nn=2 dt=0.01 | 'time' 'NS' 'EW' 'UD' | 0,1,2,3 ; 0.01,4,5,6 ; 0.02,7,0,0"},
  };
  for (const Row& row : rows) EXPECT_EQ(read_record(fixture(row.file)), row.expected) << row.file;
}

TEST(RecordFile, DtIsTheSinglePrecisionDifferenceOfTheFirstTwoTimes) {
  // 0.3f - 0.1f is 0.20000002 in single precision; the third time is never consulted.
  EXPECT_EQ(read_record("t,a,b,c\n0.1,0,0,0\n0.3,0,0,0\n9,0,0,0\n").substr(0, 20),
            "nn=3 dt=0.20000002 |");
}

// ---- the capacity ----

std::string samples(std::size_t count) {
  std::string text = "time,NS,EW,UD\r\n";
  for (std::size_t k = 0; k < count; ++k) {
    text += std::to_string(k) + "e-2," + std::to_string(k % 7) + ",-" + std::to_string(k % 5) +
            ",0.5\r\n";
  }
  return text;
}

// Reads a record file holding `bytes` in a child; its arrays stay visible in `arrays`.
ProcessResult read_in_child(const std::string& bytes, Arrays& arrays,
                            std::string* path_out = nullptr) {
  TempDir dir;
  std::string path = (dir / "quake.txt").string();
  write_file(path, bytes);
  if (path_out != nullptr) *path_out = path;
  return run_after_name_read([&] {
    textio::open_unit(run::kFileUnit, path.c_str(), path.size(), false);
    arrays.read();
  });
}

TEST(RecordFileCapacity, ExactlyFullRecord) {
  std::string text = samples(kCapacity);
  std::string shown = read_record(text);
  EXPECT_EQ(shown.substr(0, 18), "nn=33000 dt=0.01 |");
  EXPECT_TRUE(shown.ends_with(" ; 329.99,1,-4,0.5")) << "the last sample, no sample after it";
}

TEST(RecordFileCapacity, PartialSampleAfterAFullRecordEndsReading) {
  for (const char* tail : {"330,1", "330,1,2,3,4", "330,1,2,3,", "\r\n\r\n"}) {
    std::string shown = read_record(samples(kCapacity) + tail);
    EXPECT_EQ(shown.substr(0, 18), "nn=33000 dt=0.01 |") << tail;
  }
}

TEST(RecordFileCapacity, CompleteSampleBeyondTheCapacityEndsTheRun) {
  for (const char* tail : {"330,1,2,3\r\n", "330,1,2,3"}) {
    Arrays arrays;
    ProcessResult r = read_in_child(samples(kCapacity) + tail, arrays);
    EXPECT_EQ(r.err, "more than 33000 samples in the record file\r\n") << tail;
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(arrays.guards_intact()) << "nothing is stored beyond the capacity";
    EXPECT_EQ(arrays.column(0)[kCapacity - 1], 329.99f);
    EXPECT_EQ(arrays.column(1)[kCapacity - 1], 1.0f);
  }
}

// ---- failures that end the run ----

TEST(RecordFileFailures, FatalReports) {
  struct Row {
    const char* file;
    const char* first_line;
  } rows[] = {
      {"word_in_sample.txt", "invalid number: incomprehensible list input"},
      {"two_titles.txt", "list in: end of file"},
  };
  for (const Row& row : rows) {
    Arrays arrays;
    std::string path;
    ProcessResult r = read_in_child(fixture(row.file), arrays, &path);
    EXPECT_EQ(r.err, expected_report(row.first_line, named_unit(run::kFileUnit, path), "list io"))
        << row.file;
    EXPECT_EQ(r.signal, SIGABRT) << row.file;
  }
  Arrays arrays;
  std::string path;
  ProcessResult r = read_in_child("t,a,b,c\n0,1,2,3\n1.5E\n", arrays, &path);
  EXPECT_EQ(r.err, expected_report("exponent field: incomprehensible list input",
                                   named_unit(run::kFileUnit, path), "list io"));
  EXPECT_EQ(arrays.column(0)[1], 0.0f) << "the malformed value is not stored";
}

TEST(RecordFileFailures, MissingFileIsCreatedEmptyAndEndsTheRun) {
  TempDir dir;
  std::string path = (dir / "quake.txt").string();
  Arrays arrays;
  ProcessResult r = run_after_name_read([&] {
    textio::open_unit(run::kFileUnit, path.c_str(), path.size(), false);
    arrays.read();
  });
  EXPECT_EQ(r.err,
            expected_report("list in: end of file", named_unit(run::kFileUnit, path), "list io"));
  EXPECT_EQ(r.signal, SIGABRT);
  EXPECT_EQ(read_file(path), "") << "the empty file stays behind";
}

// ---- another storage; failures handed back ----

struct HandedBack {
  bool whole = false;
  run::RecordRead read;
  run::RecordFailure failure;
  bool unit_closed = false;
  bool no_transfer_left = false;
};

// Reads `bytes` from unit 11 into `storage` with failures handed back.
HandedBack read_handing_back(const std::string& bytes, run::SampleStorage& storage) {
  TempDir dir;
  std::string path = (dir / "quake.txt").string();
  write_file(path, bytes);
  textio::open_unit(run::kFileUnit, path.c_str(), path.size(), false);
  HandedBack r;
  r.failure.code = 999;
  r.whole = run::read_record_file(run::kFileUnit, storage, r.read, &r.failure);
  r.unit_closed = !textio::unit(run::kFileUnit).connected();
  r.no_transfer_left = textio::io_state().state_word == textio::kUnitsInitialised;
  return r;
}

TEST(RecordFileStorage, AnyStorageSeesTheSamplesTheArraysSee) {
  for (const char* file : {"four_titles_crlf.txt", "blank_titles.txt", "three_titles.txt",
                           "slash_titles.txt", "uneven_lines.txt", "no_final_line_end.txt",
                           "mid_sample_end.txt", "one_sample.txt"}) {
    SCOPED_TRACE(file);
    const std::string bytes = fixture(file);
    TempDir dir;
    std::string path = (dir / "quake.txt").string();
    write_file(path, bytes);
    textio::open_unit(run::kFileUnit, path.c_str(), path.size(), false);
    Arrays arrays;
    const run::RecordRead expected = arrays.read();

    run::GrowingSamples samples;
    const HandedBack r = read_handing_back(bytes, samples);
    ASSERT_TRUE(r.whole);
    EXPECT_EQ(r.read.nn, expected.nn);
    EXPECT_EQ(shortest(r.read.dt), shortest(expected.dt));
    EXPECT_EQ(std::memcmp(r.read.head, expected.head, sizeof expected.head), 0);
    ASSERT_EQ(samples.lines.size(), static_cast<std::size_t>(expected.nn));
    for (int a = 0; a < 4; ++a) {
      ASSERT_GE(samples.columns[a].size(), static_cast<std::size_t>(expected.nn));
      for (std::int32_t k = 0; k < expected.nn; ++k) {
        EXPECT_EQ(shortest(samples.columns[a][k]), shortest(arrays.column(a)[k]));
      }
    }
  }
}

TEST(RecordFileStorage, EachSampleHasTheLineOfItsTime) {
  // Blank lines are passed over, a sample may run on over lines, CR LF ends a line like LF.
  for (const char* end : {"\n", "\r\n"}) {
    std::string text = "time,NS,EW,UD|  |0,1,2,3|0.01,4,|5,6|||0.02 7 8 9|0.03,|1,|2|3";
    for (std::size_t at; (at = text.find('|')) != std::string::npos;) text.replace(at, 1, end);
    run::GrowingSamples samples;
    const HandedBack r = read_handing_back(text, samples);
    ASSERT_TRUE(r.whole);
    EXPECT_EQ(r.read.nn, 4);
    EXPECT_EQ(samples.lines, (std::vector<long>{3, 4, 8, 9})) << (end[0] == '\r' ? "CR LF" : "LF");
  }
}

TEST(RecordFileFailures, HandedBackWithTheirLines) {
  struct Row {
    const char* what;
    const char* bytes;
    int code;
    long line;
    std::int32_t nn;
  } rows[] = {
      {"a word", "t,a,b,c\n0,1,2,3\n0.01,abc,5,6\n0.02,1,2,3\n", textio::kBadListInput, 3, 1},
      {"an exponent without digits", "t,a,b,c\n\n0,1,2,3\n1.5E\n", textio::kBadListInput, 4, 1},
      {"the same at the end of the file", "t,a,b,c\r\n0,1,2,3\r\n1.5E", textio::kBadListInput, 3, 1},
      {"a bad repetition count", "t,a,b,c\n0,1,2,3\n0.01,0*5\n", textio::kBadListInput, 3, 1},
      {"a value on a later line", "t,a,b,c\n0,1,2,3\n0.01,\n\n 2,x\n", textio::kBadListInput, 5, 1},
      {"the end of the file in the header", "time,NS\n", textio::kEndOfFile, 2, 0},
      {"an empty file", "", textio::kEndOfFile, 1, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    run::GrowingSamples samples;
    const HandedBack r = read_handing_back(row.bytes, samples);
    EXPECT_FALSE(r.whole);
    EXPECT_EQ(r.failure.code, row.code);
    EXPECT_EQ(r.failure.line, row.line);
    EXPECT_EQ(r.read.nn, row.nn);
    EXPECT_TRUE(r.unit_closed);
    EXPECT_TRUE(r.no_transfer_left);
  }
}

TEST(RecordFileFailures, ACompleteSampleBeyondTheCapacityIsHandedBack) {
  Arrays arrays;
  run::ArraySamples two(arrays.span(0).first(2), arrays.span(1).first(2), arrays.span(2).first(2),
                        arrays.span(3).first(2));
  const HandedBack over = read_handing_back("t,a,b,c\n0,1,2,3\n1,4,5,6\n\n2,7,8,9\n", two);
  EXPECT_FALSE(over.whole);
  EXPECT_EQ(over.failure.code, 0);
  EXPECT_EQ(over.failure.line, 5);
  EXPECT_EQ(over.read.nn, 2);
  EXPECT_TRUE(over.unit_closed);
  EXPECT_EQ(arrays.column(0)[2], 0.0f) << "nothing is stored beyond the capacity";

  const HandedBack partial = read_handing_back("t,a,b,c\n0,1,2,3\n1,4,5,6\n2,7\n", two);
  EXPECT_TRUE(partial.whole) << "a partial sample past the capacity only ends the samples";
  EXPECT_EQ(partial.read.nn, 2);
}

}  // namespace
