// Fast reading against character-wise reading, on the inputs at the edges of what the
// read-ahead scans take: digit counts and exponents at their limits, values and CR LF pairs across
// the end of the read-ahead, a value ending exactly there, the end of the file right after a
// value, and the forms that must go character by character. Each input is read both ways; the
// statuses, values, positions, line numbers and end-of-file flags must agree call by call, and
// the values must be the ones the number rule gives. Line numbers are checked on their own too.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/float_text.h"
#include "tests/support/process.h"
#include "tests/support/textio_child.h"
#include "textio/free_form_read.h"
#include "textio/units.h"

namespace {

using testing_support::kFileUnit;
using testing_support::shortest;
using testing_support::TempDir;
using testing_support::write_file;
using textio::ItemKind;

constexpr std::size_t kReadAhead = textio::InputBuffer::kSize;
constexpr float kUntouched = -777.0f;
constexpr std::size_t kTextLength = 8;

struct Read {
  ItemKind kind;
  int count;
};
constexpr Read R1{ItemKind::real, 1};
constexpr Read R4{ItemKind::real, 4};
constexpr Read T1{ItemKind::text, 1};

// What a series of reads showed: the items of each read ("_": kept), and after every call its
// status, the unit's position, line number and end-of-file flag.
struct Observed {
  std::string items;
  std::string calls;
  std::string lines;  // the line number after each call
};

// Reads `reads` from a file holding `input`, with the end of the file and errors handled, the
// first nonzero status abandoning a read as the record loop does.
Observed observe(const std::string& input, const std::vector<Read>& reads, bool fast) {
  TempDir dir;
  const std::string path = (dir / "input.txt").string();
  write_file(path, input);
  textio::set_fast_reading(fast);
  textio::open_unit(kFileUnit, path.c_str(), path.size(), false);
  const textio::Unit& u = textio::unit(kFileUnit);
  Observed seen;
  auto after = [&](int status) {
    seen.calls += std::to_string(status) + "@" + std::to_string(textio::logical_position(u)) +
                  ":" + std::to_string(textio::line_number(u)) + (u.end_of_file ? "E " : " ");
    seen.lines += std::to_string(textio::line_number(u)) + " ";
    return status;
  };
  for (const Read& read : reads) {
    std::vector<float> reals(read.count, kUntouched);
    std::vector<std::string> texts(read.count, std::string(kTextLength, '#'));
    int status = after(textio::begin_free_form_read(kFileUnit, true, true));
    for (int k = 0; k < read.count && status == 0; ++k) {
      status = read.kind == ItemKind::real
                   ? after(textio::read_real(reals[k]))
                   : after(textio::read_text(std::span<char>(texts[k].data(), kTextLength)));
    }
    if (status == 0) after(textio::end_free_form_read());
    if (!seen.items.empty()) seen.items += "; ";
    for (int k = 0; k < read.count; ++k) {
      if (k > 0) seen.items += ' ';
      if (read.kind == ItemKind::real) {
        seen.items += reals[k] == kUntouched ? "_" : shortest(reals[k]);
      } else {
        seen.items += texts[k][0] == '#' ? "_" : texts[k].substr(0, texts[k].find(' '));
      }
    }
    seen.calls += "| ";
    seen.lines += "| ";
  }
  textio::close_unit(kFileUnit, true);
  textio::set_fast_reading(true);
  return seen;
}

struct Case {
  std::string input;
  std::vector<Read> reads;
  std::string items;  // the values the number rule gives
};

// Both ways give the same calls, and the expected values.
void expect_same_both_ways(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    const std::string shown = c.input.size() > 80 ? "..." + c.input.substr(c.input.size() - 60)
                                                   : c.input;
    const Observed slow = observe(c.input, c.reads, false);
    const Observed fast = observe(c.input, c.reads, true);
    EXPECT_EQ(fast.calls, slow.calls) << "input: " << shown;
    EXPECT_EQ(fast.items, slow.items) << "input: " << shown;
    EXPECT_EQ(fast.items, c.items) << "input: " << shown;
  }
}

// `text` placed so that its first `before` bytes are the last ones of the first read-ahead,
// after blank lines.
std::string across_refill(const std::string& text, std::size_t before) {
  return std::string(kReadAhead - before, '\n') + text;
}

TEST(FastReading, DigitAndExponentLimits) {
  // 1 + 2^-24 + 2^-53, midway between two doubles whose floats differ, starts with
  // 1.000000059604644886412927462515654042363|1668...: up to 40 significant digits decide the
  // value, a 41st is dropped.
  const std::string forty_up = "1.000000059604644886412927462515654042364";
  const std::string forty_one = "1.0000000596046448864129274625156540423639";
  expect_same_both_ways({
      {forty_up + "\n", {R1}, "1.0000001"},
      {forty_one + "\n", {R1}, "1"},
      {"0.000001" + forty_up.substr(2) + "e6\n", {R1}, "1.0000001"},
      {"000000000000000000000000000000000000000000000000001.5\n", {R1}, "1.5"},
      {"1234567890123456789012345678901234567890e-30,"
       "12345678901234567890123456789012345678901e-30 1 2\n",
       {R4}, "1234567936 12345678848 1 2"},
      {"1e99999999,1e-99999999,0e99999999,-1e38\n", {R4}, "inf 0 0 -1e+38"},
      {"1e100000000,2\n", {R4}, "_ _ _ _"},
      {"0e100000000,2\n", {R4}, "_ _ _ _"},
      {"1e0000000000000000038,-1e39,1e-46,-1e-330\n", {R4}, "1e+38 -inf 0 -0"},
      {"3.4028235677973362e38,3.4028235677973366e38,1e308,1e309\n", {R4},
       "3.4028235e+38 inf inf inf"},
      {"-0.0,-0,-.0e5,+.0\n", {R4}, "0 0 0 0"},
      {"5.,.5,5.e1,-.5E+1\n", {R4}, "5 0.5 50 -5"},
  });
}

TEST(FastReading, FormsLeftToTheCharacterWiseSteps) {
  expect_same_both_ways({
      {"1.5d-2,2.5D+1,1.5+3,2.5-1\n", {R4}, "0.015 25 1500 0.25"},
      {"3*1.5,2.0\n2*,5,6\n", {R4, R4}, "1.5 1.5 1.5 2; _ _ 5 6"},
      {"1,,3,4\n1.0/ 2 3 4\n", {R4, R4}, "1 _ 3 4; 1 _ _ _"},
      {"1.2.3,4,5\n1.5e3x 7\n", {R4, R4}, "1.2 0.3 4 5; 1500 _ _ _"},
      {"1.0E,2\n1.5e+\n9\n", {R4, R4, R1}, "_ _ _ _; _ _ _ _; 9"},
      {"1.0\r2.0\n9\n", {R4, R1}, "1 _ _ _; 9"},
      {"1.0\r\r\n2\n", {R1, R1}, "1; 2"},
      {"'a' 1 2 3\n1 'b' 3 4\n", {T1, R4}, "a; 1 _ _ _"},
      {"abc 1.5\n2\n", {T1, R1}, "abc; 2"},
      {"1\t, 2 ,\t3\t4 \n", {R4}, "1 2 3 4"},
  });
}

TEST(FastReading, ValuesAcrossTheEndOfTheReadAhead) {
  // Every split of a line over a refill: inside a number, between it and its separator, inside
  // a CR LF pair.
  const std::string line = "-1.234567e-3,+42.5 \t,7\r\n8\r\n";
  std::vector<Case> cases;
  for (std::size_t before = 0; before <= line.size(); ++before) {
    cases.push_back({across_refill(line, before), {R4}, "-0.001234567 42.5 7 8"});
  }
  // A value ending exactly at the end of the read-ahead, then its separator or the file's end.
  cases.push_back({across_refill("1.5,2 3 4\n", 3), {R4}, "1.5 2 3 4"});
  cases.push_back({across_refill("1.5\n2 3 4\n", 3), {R4}, "1.5 2 3 4"});
  cases.push_back({across_refill("1 2 3 4.5", 9), {R4, R1}, "1 2 3 4.5; _"});
  // A CR as the read-ahead's last byte, its line feed in the next one or none.
  cases.push_back({across_refill("1\r\n2\r\n", 2), {R1, R1}, "1; 2"});
  cases.push_back({across_refill("1 2\r", 4), {R4}, "1 2 _ _"});
  // A line whose rest runs past the read-ahead.
  cases.push_back({"1 " + std::string(kReadAhead, 'x') + "\r\n2\n", {R1, R1}, "1; 2"});
  expect_same_both_ways(cases);
}

TEST(FastReading, EndOfFileRightAfterAValue) {
  expect_same_both_ways({
      {"0.1,1,2,3", {R4, R4}, "0.1 1 2 3; _ _ _ _"},
      {"0.1,1,2,3\n", {R4, R4}, "0.1 1 2 3; _ _ _ _"},
      {"0.1,1,2,3,", {R4, R4}, "0.1 1 2 3; _ _ _ _"},
      {"0.1,1", {R4}, "0.1 1 _ _"},
      {"1.5 ", {R1, R1}, "1.5; _"},
      {"1.5\r", {R1}, "1.5"},
      {"0.0,1,2*3", {R4}, "0 1 3 _"},
  });
}

// The line number after each call of a series of reads, both ways.
TEST(LineNumber, CountsTheLineFeedsTakenBothWays) {
  struct LineCase {
    std::string input;
    std::vector<Read> reads;
    std::string lines;
  };
  const std::vector<LineCase> cases = {
      // begin, the item (its line end not taken yet), the end (the line end taken).
      {"1\n2\n", {R1, R1}, "1 1 2 | 2 2 3 | "},
      // A CR LF pair is one line feed; blank lines before a value are passed over.
      {"1\r\n\r\n\n2\r\n", {R1, R1}, "1 1 2 | 2 4 5 | "},
      // A CR alone is no line end.
      {"a\rb c\nd\n", {T1, T1}, "1 1 2 | 2 2 3 | "},
      // A value's items over several lines; the file ends without a line end.
      {"1 2\n3\n4", {R4}, "1 1 1 2 3 3 | "},
      // A failure skips the rest of its line.
      {"1,x\n2\n", {R4, R1}, "1 1 2 | 2 2 3 | "},
      // The end of the file: the count stays at the last line.
      {"1\n", {R1, R1}, "1 1 2 | 2 2 | "},
  };
  for (const LineCase& c : cases) {
    EXPECT_EQ(observe(c.input, c.reads, false).lines, c.lines) << "input: " << c.input;
    EXPECT_EQ(observe(c.input, c.reads, true).lines, c.lines) << "input: " << c.input;
  }
}

TEST(LineNumber, APushedBackLineFeedIsNotCounted) {
  TempDir dir;
  const std::string path = (dir / "input.txt").string();
  write_file(path, "a\nb\n");
  textio::open_unit(kFileUnit, path.c_str(), path.size(), false);
  textio::Unit& u = textio::unit(kFileUnit);
  EXPECT_EQ(textio::take_char(u), 'a');
  EXPECT_EQ(textio::take_char(u), '\n');
  EXPECT_EQ(textio::line_number(u), 2);
  textio::push_back_char(u, '\n');
  EXPECT_EQ(textio::line_number(u), 1);
  EXPECT_EQ(textio::take_char(u), '\n');
  EXPECT_EQ(textio::line_number(u), 2);
  // Opening the unit again starts the count again.
  textio::close_unit(kFileUnit, true);
  textio::open_unit(kFileUnit, path.c_str(), path.size(), false);
  EXPECT_EQ(textio::line_number(textio::unit(kFileUnit)), 1);
  textio::close_unit(kFileUnit, true);
}

}  // namespace
