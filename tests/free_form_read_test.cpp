// Free-form reading on real files and real console input: which items a read assigns, which keep
// their previous content, the status of every stage, and the exact fatal report of every failure
// the caller does not handle (made in a child process, which the report ends).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "run/record_file.h"
#include "tests/support/float_text.h"
#include "tests/support/process.h"
#include "tests/support/report.h"
#include "tests/support/textio_child.h"
#include "textio/free_form_read.h"
#include "textio/units.h"

namespace {

using testing_support::ChildOptions;
using testing_support::expected_report;
using testing_support::kFileUnit;
using testing_support::named_unit;
using testing_support::unnamed_unit;
using testing_support::ProcessResult;
using testing_support::read_file;
using testing_support::run_after_name_read;
using testing_support::shortest;
using testing_support::TempDir;
using testing_support::write_file;
using textio::ItemKind;

// Previous content of every item before a read: a real no input can produce, and a text of '#'.
constexpr float kUntouched = -777.0f;
constexpr std::size_t kTextLength = 20;

struct Read {
  ItemKind kind;
  int count;
};
constexpr Read R4{ItemKind::real, 4};
constexpr Read R1{ItemKind::real, 1};
constexpr Read R2{ItemKind::real, 2};
constexpr Read T4{ItemKind::text, 4};

std::string show_real(float value) {
  return value == kUntouched ? "_" : shortest(value);
}

// A text item in quotes, trailing blanks dropped, control and high bytes escaped; "_" when the
// item was not assigned.
std::string show_text(const char* item) {
  if (std::string(item, kTextLength) == std::string(kTextLength, '#')) return "_";
  std::size_t n = kTextLength;
  while (n > 0 && item[n - 1] == ' ') --n;
  std::string shown = "'";
  for (std::size_t k = 0; k < n; ++k) {
    unsigned char c = static_cast<unsigned char>(item[k]);
    if (c == '\n') {
      shown += "\\n";
    } else if (c < 32 || c > 126) {
      static constexpr char kHexDigits[] = "0123456789abcdef";
      shown += "\\x";
      shown += kHexDigits[c >> 4];
      shown += kHexDigits[c & 15];
    } else {
      shown += static_cast<char>(c);
    }
  }
  return shown + "'";
}

// One read: begin, one item call per item, end. With `examined` the first nonzero status ends
// it, as in the record loop; otherwise every call is made whatever the statuses, as in the
// header read. Gives the items ("_": kept) and, after " | ", the first nonzero status and its
// stage.
std::string read_once(int unit, Read read, bool end_handled, bool error_handled,
                      bool examined = true) {
  std::vector<float> reals(static_cast<std::size_t>(read.count), kUntouched);
  std::vector<std::string> texts(static_cast<std::size_t>(read.count), std::string(kTextLength, '#'));
  std::string stage;
  int status = 0;
  auto note = [&](int result, const std::string& where) {
    if (status == 0 && result != 0) {
      status = result;
      stage = where;
    }
  };
  note(textio::begin_free_form_read(unit, end_handled, error_handled), "begin");
  for (int k = 0; k < read.count && (status == 0 || !examined); ++k) {
    void* item = read.kind == ItemKind::real ? static_cast<void*>(&reals[k]) : texts[k].data();
    note(textio::read_free_form_items(read.kind, 1, item,
                                      read.kind == ItemKind::real ? sizeof(float) : kTextLength),
         "item" + std::to_string(k + 1));
  }
  if (status == 0 || !examined) note(textio::end_free_form_read(), "end");
  std::string shown;
  for (int k = 0; k < read.count; ++k) {
    if (k > 0) shown += ' ';
    shown += read.kind == ItemKind::real ? show_real(reals[k]) : show_text(texts[k].data());
  }
  if (status != 0) shown += " | " + stage + ":" + std::to_string(status);
  return shown;
}

// The file unit opened on a temporary file of the given bytes, closed again at the end.
class FileUnit {
 public:
  explicit FileUnit(const std::string& bytes) : path_((dir_ / "input.txt").string()) {
    write_file(path_, bytes);
    textio::open_unit(kFileUnit, path_.c_str(), path_.size(), false);
  }
  ~FileUnit() { textio::close_unit(kFileUnit, true); }
  const std::string& path() const { return path_; }

 private:
  TempDir dir_;
  std::string path_;
};

// Several reads in a row on unit 11 from a file holding `input`, joined by " ; ".
std::string read_file_unit(const std::string& input, const std::vector<Read>& reads,
                           bool end_handled = true, bool error_handled = true) {
  FileUnit file(input);
  std::string shown;
  for (const Read& read : reads) {
    if (!shown.empty()) shown += " ; ";
    shown += read_once(kFileUnit, read, end_handled, error_handled);
  }
  return shown;
}

struct Case {
  std::string input;
  std::vector<Read> reads;
  const char* expected;
};

void expect_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(read_file_unit(c.input, c.reads), c.expected) << "input: " << c.input;
  }
}

// ---- what a child process prints and the report that ends it ----

void put(const std::string& text) {
  if (write(1, text.data(), text.size()) < 0) _exit(3);
}


// Reads `reads` from a file holding `input` in a child with nothing handled, printing each
// read's items when it is done (text reads ignore their statuses, as the header read does); the
// child is expected to end with the fatal report whose first line is given.
void expect_fatal(const std::string& input, const std::vector<Read>& reads,
                  const std::string& first_line, const std::string& printed_before = "") {
  TempDir dir;
  std::string path = (dir / "quake.txt").string();
  write_file(path, input);
  ProcessResult r = run_after_name_read([&] {
    textio::open_unit(kFileUnit, path.c_str(), path.size(), false);
    for (const Read& read : reads) {
      put(read_once(kFileUnit, read, false, false, read.kind == ItemKind::real) + ";");
    }
  });
  EXPECT_EQ(r.err, expected_report(first_line, named_unit(kFileUnit, path), "list io"))
      << "input: " << input;
  EXPECT_EQ(r.signal, SIGABRT) << "input: " << input;
  EXPECT_EQ(r.out, printed_before) << "input: " << input;
}

// ---- values ----

TEST(FreeFormRealItems, SeparatorsAndNumberSyntax) {
  expect_cases({
      {"0.0,1.5E-2 , -3.0d0  4\n", {R4}, "0 0.015 -3 4"},
      {"1.5d-2,2.5D+1,3e2,.5\n", {R4}, "0.015 25 300 0.5"},
      {"7.,  8  ,9\t,\t10\n", {R4}, "7 8 9 10"},
      {"1 2\n3 4\n", {R4}, "1 2 3 4"},
      {"\n  \n\t\n1\n\n2 3\n4\n", {R4}, "1 2 3 4"},
      {"+1,+.5,-.25,00012\n", {R4}, "1 0.5 -0.25 12"},
      // A sign alone begins the exponent.
      {"1.5+3,2.5-1,-2.5-1,1-0\n", {R4}, "1500 0.25 -0.25 1"},
      // A value ends at the first character that cannot continue it.
      {"1.2.3,4,5\n", {R4}, "1.2 0.3 4 5"},
      {"-0.0,-0,-.0e5,0e99999999\n", {R4}, "0 0 0 0"},
      {"1.0\r\n2.0\r\n", {R1, R1}, "1 ; 2"},
  });
}

TEST(FreeFormRealItems, NullValuesAndSlash) {
  expect_cases({
      {"1,,3,4\n", {R4}, "1 _ 3 4"},
      {",2,3,4\n", {R4}, "_ 2 3 4"},
      {"1 , , 2,3\n", {R4}, "1 _ 2 3"},
      // A comma ending a line is the separator of its value; one beginning a line is a null.
      {"1,2,\n3,4\n", {R4}, "1 2 3 4"},
      {"1,2\n,3,4\n9\n", {R4, R1}, "1 2 _ 3 ; 9"},
      {"-,2,3,4\n", {R4}, "_ 2 3 4"},
      {".,2,3,4\n", {R4}, "_ 2 3 4"},
      {"1.0/ 2 3 4\n9\n", {R4, R1}, "1 _ _ _ ; 9"},
      {"/\n9\n", {R4, R1}, "_ _ _ _ ; 9"},
      // Values after the last item are discarded with the rest of the line.
      {"1,2,3,4,5,6\n9\n", {R4, R1}, "1 2 3 4 ; 9"},
      {"1,2,3,1.5e3x 7\n9\n", {R4, R1}, "1 2 3 1500 ; 9"},
  });
}

TEST(FreeFormRealItems, RepeatCounts) {
  expect_cases({
      {"3*1.5,2.0\n", {R4}, "1.5 1.5 1.5 2"},
      {"2*,5,6\n", {R4}, "_ _ 5 6"},
      {"2* 5 6\n", {R4}, "_ _ 5 6"},
      {"4*\n9\n", {R4, R1}, "_ _ _ _ ; 9"},
      {"5*0.0\n9\n", {R4, R1}, "0 0 0 0 ; 9"},
      {"+2*1.0,2,3\n", {R4}, "1 1 2 3"},
      {"1*7 2*-8 9\n", {R4}, "7 -8 -8 9"},
      {"2*3 , 4 5\n", {R4}, "3 3 4 5"},
      // Only the last item that receives a repeated value consumes the comma after it.
      {"2*3,,5,6\n", {R4}, "3 3 _ 5"},
      {"2147483647*1.0\n", {R4}, "1 1 1 1"},
      // A repeat count does not reach beyond its read.
      {"2*1\n3*2,4\n", {R1, R4}, "1 ; 2 2 2 4"},
  });
}

TEST(FreeFormRealItems, DigitLimitsAndRounding) {
  const std::string fifty_digits = "12345678901234567890123456789012345678901234567890";
  expect_cases({
      // 40 significant digits are kept; further integer digits scale, further decimals vanish.
      {fifty_digits + "e-49\n", {R1}, "1.2345679"},
      {"0.0000000000000000000000000000000000000000000000000" + fifty_digits + "e50\n", {R1},
       "1.2345679"},
      {"1.000000000000000000000000000000000000000000000000000000009\n", {R1}, "1"},
      {"1E00000000000000000005\n", {R1}, "1e+05"},
      {"1E99999999,1e39,-1e39,1e-50\n", {R4}, "inf inf -inf 0"},
      // Beyond the double range too.
      {"1e350,-1e350,1e-330,-1e-330\n", {R4}, "inf -inf 0 -0"},
      {"-1e-99999999,1e-45,7e-46,7.1e-46\n", {R4}, "-0 1e-45 0 1e-45"},
      // The largest float, and the halfway point above it, which rounds (to even) to infinity.
      {"3.4028235677973362e38,3.4028235677973366e38\n", {R2}, "3.4028235e+38 inf"},
      // The value is first rounded to the nearest double, then to float: just above the
      // midpoint between 1 and the next float, the first rounding lands on the midpoint and
      // the second rounds it to even.
      {"1.000000059604644775390625000001,1.000000059604645\n", {R2}, "1 1.0000001"},
  });
}

TEST(FreeFormRealItems, EndOfFileWhenHandled) {
  expect_cases({
      {"0.1,1,2,3\n", {R4, R4}, "0.1 1 2 3 ; _ _ _ _ | item1:-1"},
      {"0.1,1,2,3\n\n   \n\n", {R4, R4}, "0.1 1 2 3 ; _ _ _ _ | item1:-1"},
      // A last line without its line end.
      {"0.1,1,2,3", {R4, R4}, "0.1 1 2 3 ; _ _ _ _ | begin:-1"},
      {"0.1,1,2,3   ", {R4, R4}, "0.1 1 2 3 ; _ _ _ _ | begin:-1"},
      {"0.1,1,2,3,", {R4, R4}, "0.1 1 2 3 | end:-1 ; _ _ _ _ | begin:-1"},
      {"0.1,1,2,3,4", {R4, R4}, "0.1 1 2 3 | end:-1 ; _ _ _ _ | begin:-1"},
      {"0.1,1", {R4}, "0.1 1 _ _ | item3:-1"},
      // The end of the file outweighs a pending repetition.
      {"0.0,1,2*3", {R4}, "0 1 3 _ | item4:-1"},
      {"", {R4}, "_ _ _ _ | item1:-1"},
  });
}

TEST(FreeFormRealItems, HandledErrorsReturnTheCodeAndSkipTheLine) {
  expect_cases({
      {"1,abc,3\n9\n", {R4, R1}, "1 _ _ _ | item2:112 ; 9"},
      {"1.0E,2\n9\n", {R4, R1}, "_ _ _ _ | item1:112 ; 9"},
      {"0*1.0\n9\n", {R4, R1}, "_ _ _ _ | item1:112 ; 9"},
      {"1.0\r2.0\n9\n", {R4, R1}, "1 _ _ _ | item2:112 ; 9"},
      // The failing character is a line end: only that line is skipped.
      {"1.5e+\n9\n", {R4, R1}, "_ _ _ _ | item1:112 ; 9"},
  });
}

// ---- texts ----

TEST(FreeFormTextItems, UndelimitedAndQuotedTexts) {
  expect_cases({
      {"time,NS,EW,UD\n0.00,1.2,-3.4,5.6\n", {T4, R4}, "'time' 'NS' 'EW' 'UD' ; 0 1.2 -3.4 5.6"},
      {"Time (s)  Acc-NS  Acc-EW  Acc-UD\n1,2,3,4\n", {T4, R4},
       "'Time' '(s)' 'Acc-NS' 'Acc-EW' ; 1 2 3 4"},
      {"'Time (s)','NS','EW','UD'\n", {T4}, "'Time (s)' 'NS' 'EW' 'UD'"},
      {"'it''s' \"a 'b'\" 'x\"y' ''\n", {T4}, "'it's' 'a 'b'' 'x\"y' ''"},
      {"t(s) ax(m/s2) ay(m/s2) az(m/s2)\n1,2,3,4\n", {T4, R4}, "'t(s)' 'ax(m' _ _ ; 1 2 3 4"},
      {"AccelerationComponentNS,b,c,d\n", {T4}, "'AccelerationComponen' 'b' 'c' 'd'"},
      {"time NS EW\n0.00,1.2,-3.4,5.6\n7,8,9,10\n", {T4, R4}, "'time' 'NS' 'EW' '0.00' ; 7 8 9 10"},
      {"1,2.5,-3,4e5\n", {T4}, "'1' '2.5' '-3' '4e5'"},
      {"a,,c\r\nd\n", {T4}, "'a' _ 'c' 'd'"},
      {"a,b\rc,d,e\n", {T4}, "'a' 'b\\x0dc' 'd' 'e'"},
      // A quoted text goes on over line ends; a backslash before a line end becomes a line feed.
      {"'time\nNS\\\nEW',b,c,d\n", {T4}, "'timeNS\\nEW' 'b' 'c' 'd'"},
      // A line end first in a quoted text, after a text whose last character was kept.
      {"ab,'\ncd',e,f\n", {T4}, "'ab' 'cd' 'e' 'f'"},
      {"'ab'cd,e,f,g\n", {T4}, "'ab' 'cd' 'e' 'f'"},
  });
}

TEST(FreeFormTextItems, BytesOutsideTheCharacterTable) {
  // NUL and bytes above 127 are ordinary text characters.
  const char bytes[] = "a\0b,\xff\xfe,\x01,d\n";
  std::string input(bytes, sizeof bytes - 1);
  EXPECT_EQ(read_file_unit(input, {T4}), "'a\\x00b' '\\xff\\xfe' '\\x01' 'd'");
  EXPECT_EQ(read_file_unit(input, {R1}), "_ | item1:112");
}

TEST(FreeFormTextItems, RepeatCounts) {
  expect_cases({
      {"3*x y\n", {T4}, "'x' 'x' 'x' 'y'"},
      {"12abc 12 0*ab 03*q\n", {T4}, "'12abc' '12' '0*ab' 'q'"},
      {"2*'a b' c,d\n", {T4}, "'a b' 'a b' 'c' 'd'"},
      {"2*,x,y\n", {T4}, "_ _ 'x' 'y'"},
      {"4* \n", {T4}, "_ _ _ _"},
      // Right after a repeat count a line end begins an undelimited text.
      {"2*\nabc def,g\n", {T4}, "'\\nabc' '\\nabc' 'def' 'g'"},
      {"2147483647*x\n", {T4}, "'x' 'x' 'x' 'x'"},
      {"2147483648*x\n9\n", {T4, R1}, "_ _ _ _ | item1:112 ; 9"},
      {"123456789012345678901234567890,b,c,d\n", {T4}, "'12345678901234567890' 'b' 'c' 'd'"},
  });
}

TEST(FreeFormTextItems, EndOfFile) {
  expect_cases({
      {"time,NS,EW,UD", {T4, R4}, "'time' 'NS' 'EW' 'UD' ; _ _ _ _ | begin:-1"},
      {"time,NS,EW,UD,extra", {T4}, "'time' 'NS' 'EW' 'UD' | end:-1"},
      {"a,b,c,12", {T4, R4}, "'a' 'b' 'c' '12' ; _ _ _ _ | begin:-1"},
      {"time,NS", {T4}, "'time' 'NS' _ _ | item3:-1"},
      {"a,'unfinished\n", {T4}, "'a' _ _ _ | item2:-1"},
      {"a,b,c,'d", {T4, R4}, "'a' 'b' 'c' _ | item4:-1 ; _ _ _ _ | begin:-1"},
  });
}

TEST(FreeFormTextItems, LongTextsAreCutAndNeverOverrun) {
  std::string huge(3'000'000, 'x');
  huge[0] = 'A';
  EXPECT_EQ(read_file_unit(huge + " b c d\n", {T4}), "'Axxxxxxxxxxxxxxxxxxx' 'b' 'c' 'd'");
  EXPECT_EQ(read_file_unit("'" + huge + "',b,c,d\n", {T4}), "'Axxxxxxxxxxxxxxxxxxx' 'b' 'c' 'd'");
  // A text longer than its item is cut; a repeat delivers the whole text again.
  EXPECT_EQ(read_file_unit("2*" + std::string(200, 'y') + ",z\n", {T4, R1}),
            "'yyyyyyyyyyyyyyyyyyyy' 'yyyyyyyyyyyyyyyyyyyy' 'z' _ | item4:-1 ; _ | begin:-1");
  // A record far longer than the unit's read-ahead, its values only at the end.
  EXPECT_EQ(read_file_unit(std::string(100'000, ' ') + "1,2,3,4\n", {R4}), "1 2 3 4");
}

TEST(FreeFormItems, SeveralItemsInOneCall) {
  FileUnit file("1 2*3 /\n");
  float items[5] = {kUntouched, kUntouched, kUntouched, kUntouched, kUntouched};
  ASSERT_EQ(textio::begin_free_form_read(kFileUnit, false, false), 0);
  EXPECT_EQ(textio::read_free_form_items(ItemKind::real, 5, items, sizeof(float)), 0);
  EXPECT_EQ(textio::read_free_form_items(ItemKind::real, 1, items, sizeof(float)), 0);
  EXPECT_EQ(textio::end_free_form_read(), 0);
  EXPECT_EQ(items[0], 1.0f);
  EXPECT_EQ(items[1], 3.0f);
  EXPECT_EQ(items[2], 3.0f);
  EXPECT_EQ(items[3], kUntouched);
  EXPECT_EQ(items[4], kUntouched);
}

TEST(FreeFormItems, TransferStateDuringAndAfterARead) {
  FileUnit file("1\n");
  float item = 0;
  textio::io_state().reading = false;
  ASSERT_EQ(textio::begin_free_form_read(kFileUnit, false, false), 0);
  const textio::IoState& io = textio::io_state();
  EXPECT_EQ(io.state_word, textio::kUnitsInitialised | textio::kTransferInProgress);
  EXPECT_EQ(io.current_unit, kFileUnit);
  EXPECT_EQ(std::string(io.format, io.format_length), "list io");
  EXPECT_TRUE(io.reading && io.formatted && io.external);
  textio::read_free_form_items(ItemKind::real, 1, &item, sizeof item);
  EXPECT_EQ(textio::end_free_form_read(), 0);
  EXPECT_EQ(io.state_word, textio::kUnitsInitialised);
  // A handled end of file hands the transfer back.
  ASSERT_EQ(textio::begin_free_form_read(kFileUnit, true, false), 0);
  EXPECT_EQ(textio::read_free_form_items(ItemKind::real, 1, &item, sizeof item), -1);
  EXPECT_EQ(io.state_word, textio::kUnitsInitialised);
}

TEST(FreeFormItems, StreamReadFailureGivesItsErrorNumber) {
  TempDir dir;
  FileUnit file("1,2\n");
  // Put a folder behind the unit's descriptor: reading it fails with EISDIR.
  int folder = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(folder, 0);
  ASSERT_GE(dup2(folder, textio::unit(kFileUnit).fd), 0);
  close(folder);
  float item = kUntouched;
  ASSERT_EQ(textio::begin_free_form_read(kFileUnit, true, true), 0);
  EXPECT_EQ(textio::read_free_form_items(ItemKind::real, 1, &item, sizeof item), EISDIR);
  EXPECT_EQ(item, kUntouched);
  EXPECT_EQ(textio::stream_read_error(textio::unit(kFileUnit)), 0);
}

TEST(FreeFormItems, StreamReadFailureWhileTheLineIsDiscarded) {
  TempDir dir;
  // The line runs past the first read-ahead, so the end call must read again to discard it.
  FileUnit file("1 " + std::string(20000, 'x') + "\n9\n");
  float item = kUntouched;
  ASSERT_EQ(textio::begin_free_form_read(kFileUnit, true, true), 0);
  EXPECT_EQ(textio::read_free_form_items(ItemKind::real, 1, &item, sizeof item), 0);
  int folder = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(folder, 0);
  ASSERT_GE(dup2(folder, textio::unit(kFileUnit).fd), 0);
  close(folder);
  EXPECT_EQ(textio::end_free_form_read(), EISDIR);
  EXPECT_EQ(item, 1.0f);
  EXPECT_EQ(textio::stream_read_error(textio::unit(kFileUnit)), 0);
  EXPECT_FALSE(textio::unit(kFileUnit).end_of_file) << "a failed read is no end of file";
}

// ---- failures that end the run ----

TEST(FreeFormFatalReports, MalformedNumbers) {
  const std::string invalid = "invalid number: incomprehensible list input";
  const std::string exponent = "exponent field: incomprehensible list input";
  const std::string repetition = "bad repetition count: incomprehensible list input";
  struct Row {
    const char* input;
    const std::string& first_line;
    const char* printed_before;
  } rows[] = {
      {"abc\n", invalid, ""},
      {"- 1.0\n", invalid, ""},
      {"1.0 E5,2,3\n", invalid, ""},
      {"1.0\r2.0\n", invalid, ""},
      {"1,2,3 4\n5%\n", invalid, "1 2 3 4;"},
      {"4*", invalid, ""},
      {"1.0E,2\n", exponent, ""},
      {"1.5e+,1\n", exponent, ""},
      {"1.5-\n", exponent, ""},
      {"1E100000000\n", exponent, ""},
      {"0*1.0\n", repetition, ""},
      {"-2*1.0\n", repetition, ""},
      {"2147483648*1.0\n", repetition, ""},
      // 41 significant digits.
      {"10000000000000000000000000000000000000000*1\n", repetition, ""},
  };
  for (const Row& row : rows) expect_fatal(row.input, {R4, R4}, row.first_line, row.printed_before);
}

TEST(FreeFormFatalReports, EndOfFileWhereAValueShouldBegin) {
  const std::string end = "list in: end of file";
  expect_fatal("", {R4}, end);
  expect_fatal("", {T4}, end);
  expect_fatal("time,NS\n", {T4}, end);
  // The end inside a quoted text is never reported itself; the next item meets it.
  expect_fatal("a,b,'c\n", {T4}, end);
  // A later read finds the unit's end-of-file flag.
  expect_fatal("a,b,c,'d", {T4, R4}, "read start: end of file", "'a' 'b' 'c' _ | item4:-1;");
  expect_fatal("1,2,3,4,5", {R4, R4}, "read start: end of file", "1 2 3 4 | end:-1;");
}

TEST(FreeFormFatalReports, SwitchToReadingFails) {
  // A file the open has just created, unreadable to its owner (who is bound by the permission
  // bits): switching the unit to reading cannot reopen it.
  TempDir dir;
  chmod(dir.path().c_str(), 0777);
  std::string path = (dir / "new.txt").string();
  SKIP_UNLESS_PERMISSION_BITS_BIND();
  ChildOptions bound;
  bound.bound_by_permissions = true;
  ProcessResult r = run_after_name_read([&] {
    umask(0777);
    textio::open_unit(kFileUnit, path.c_str(), path.size(), false);
    put(read_once(kFileUnit, T4, false, false));
  }, bound);
  EXPECT_EQ(r.err,
            expected_report("read start: can't read file", named_unit(kFileUnit, path), "list io"));
  EXPECT_EQ(r.signal, SIGABRT);
}

TEST(FreeFormFatalReports, StreamReadFailure) {
  TempDir dir;
  std::string path = (dir / "quake.txt").string();
  write_file(path, "1,2\n");
  ProcessResult r = run_after_name_read([&] {
    textio::open_unit(kFileUnit, path.c_str(), path.size(), false);
    int folder = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    dup2(folder, textio::unit(kFileUnit).fd);
    put(read_once(kFileUnit, R4, false, false));
  });
  EXPECT_EQ(r.err,
            expected_report("list in: Is a directory", named_unit(kFileUnit, path), "list io"));
  EXPECT_EQ(r.signal, SIGABRT);
}

// A text is kept only up to its item's length, so a 64 MB text into items of 20 characters
// reads within an address space that could not hold it; an item long enough to want it all
// cannot be held, and the run ends with the report.
TEST(FreeFormFatalReports, TextThatCannotBeHeld) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "an address-space limit cannot be set under the address sanitizer";
#else
  TempDir dir;
  std::string path = (dir / "quake.txt").string();
  write_file(path, "'" + std::string(64 << 20, 'x') + "' b c d\n");
  // Room for what the process holds now and little more.
  auto limit_address_space = [] {
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    const long pages = std::stol(read_file("/proc/self/statm"));
    limit.rlim_cur =
        static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (16 << 20);
    setrlimit(RLIMIT_AS, &limit);
  };
  ProcessResult r = run_after_name_read([&] {
    textio::open_unit(kFileUnit, path.c_str(), path.size(), false);
    limit_address_space();
    put(read_once(kFileUnit, T4, false, false));
  });
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "'xxxxxxxxxxxxxxxxxxxx' 'b' 'c' 'd'");

  r = run_after_name_read([&] {
    textio::open_unit(kFileUnit, path.c_str(), path.size(), false);
    std::vector<char> item(64 << 20);  // an item that would take the whole text
    limit_address_space();
    textio::begin_free_form_read(kFileUnit, false, false);
    textio::read_free_form_items(ItemKind::text, 1, item.data(), item.size());
  });
  EXPECT_EQ(r.err, expected_report("realloc failure: out of free space",
                                   named_unit(kFileUnit, path), "list io"));
  EXPECT_EQ(r.signal, SIGABRT);
#endif
}

// ---- the damping factor from console input ----

std::string damping_answer(const std::string& typed) {
  ProcessResult r = run_after_name_read([] { put(show_real(run::read_damping_factor(0.5f))); },
                                        {.input = typed});
  return r.exit_code == 0 ? r.out : r.err;
}

TEST(DampingFactor, ConsoleAnswers) {
  struct Row {
    const char* typed;
    const char* value;
  } rows[] = {
      {"0.05\n", "0.05"},       {"0.05 0.1\n", "0.05"}, {"5%\n", "5"},
      {"0,05\n", "0"},          {"1.2.3\n", "1.2"},     {"\n\n  \n0.07\r\n", "0.07"},
      {"0.02", "0.02"},         {",\n", "0.5"},         {"/\n", "0.5"},
      {"  ,0.3\n", "0.5"},
  };
  for (const Row& row : rows) EXPECT_EQ(damping_answer(row.typed), row.value) << row.typed;
}

TEST(DampingFactor, FailuresEndTheRun) {
  const std::string console = unnamed_unit(5);
  EXPECT_EQ(damping_answer("abc\n"),
            expected_report("invalid number: incomprehensible list input", console, "list io"));
  EXPECT_EQ(damping_answer(""), expected_report("list in: end of file", console, "list io"));
  EXPECT_EQ(damping_answer("\n\n"), expected_report("list in: end of file", console, "list io"));
}

TEST(DampingFactor, ConsoleInputEndedByAnEarlierRead) {
  ProcessResult r = run_after_name_read([] {
    put(show_real(run::read_damping_factor(0.5f)) + ";");
    put(show_real(run::read_damping_factor(0.5f)));
  }, {.input = "0.05"});
  EXPECT_EQ(r.out, "0.05;");
  EXPECT_EQ(r.err, expected_report("read start: end of file", unnamed_unit(5), "list io"));
  EXPECT_EQ(r.signal, SIGABRT);
}

}  // namespace
