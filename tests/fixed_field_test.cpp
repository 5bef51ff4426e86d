// Fixed-field editing: the fixed-point and exponent fields against exact strings; whole row
// statements written to a file unit; name reads from console input in a child process; and the
// failures that end the run, with their exact reports.
#include "textio/fixed_field.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/float_text.h"
#include "tests/support/process.h"
#include "tests/support/report.h"
#include "tests/support/textio_child.h"
#include "textio/units.h"

namespace {

using testing_support::ChildOptions;
using testing_support::exact;
using testing_support::kFileUnit;
using testing_support::expected_report;
using testing_support::kLatelyReading;
using testing_support::kLatelyWriting;
using testing_support::kRowLayoutText;
using testing_support::named_unit;
using testing_support::ProcessResult;
using testing_support::read_file;
using testing_support::run_in_child;
using testing_support::TempDir;
using testing_support::write_file;

// The result is copied into a string before the local buffer goes out of scope. The default width
// and decimals are those of the F15.8 field in kRowLayout, so a call with a value alone tests the
// first column of a row.
std::string fixed(float value, int width = 15, int decimals = 8) {
  char out[textio::kMaxFieldWidth];
  return std::string(textio::render_fixed_point(value, width, decimals, out));
}

// Works as fixed() does. The defaults match the E15.8 field of kRowLayout, and the last argument
// counts the digits after the point.
std::string exponent(float value, int width = 15, int digits = 8) {
  char out[textio::kMaxFieldWidth];
  return std::string(textio::render_exponent(value, width, digits, out));
}

// A name layout, one text field of width 20, and a row layout: a fixed-point field, then a group
// of nine times a literal comma (delimited by 0x02 bytes in the stored text) and an exponent
// field.
constexpr textio::LayoutEntry kNameEntries[] = {textio::text_field(20)};
// The format text and the entries describe the same field twice. The text is what io_state() shows
// during a transfer and what the failure reports quote, so the two must be changed together.
constexpr textio::Layout kNameLayout{"(A20)", kNameEntries};
// One fixed-point item and nine exponent items make ten values to a row. The width is 15 + 9 * (1
// + 15) = 159 characters, and the CR LF brings it to the 161 bytes checked below.
constexpr textio::LayoutEntry kRowEntries[] = {
    textio::fixed_point_field(15, 8), textio::group_begin(9), textio::literal(","),
    textio::exponent_field(15, 8),    textio::group_end(1),
};
// The length is given by hand and must follow any change of the text: 9 characters up to the inner
// bracket, 3 for the delimited comma and 8 for the rest make 20. A smaller number would cut the
// text, and 21 would take in the terminating zero byte.
constexpr textio::Layout kRowLayout{std::string_view("(F15.8,9(\x02,\x02,E15.8))", 20),
                                    kRowEntries};

const float kInf = std::numeric_limits<float>::infinity();
const float kNan = std::numeric_limits<float>::quiet_NaN();

// The multiples of 0.01 are not exact in single precision, and the field shows it. 0.0099999997...
// rounds up to 0.01000000, but 0.09999999403... has 40 after its eighth decimal and stays
// 0.09999999. The expected fields therefore follow the float's own value, not the decimal it
// stands near.
TEST(FixedPointField, PeriodColumn) {
  struct Case {
    const char* period;  // exact single-precision value of j x 0.01
    const char* field;
  };
  const Case cases[] = {
      {"0.00999999977648258209228515625", "     0.01000000"},
      {"0.070000000298023223876953125", "     0.07000000"},
      {"0.0999999940395355224609375", "     0.09999999"},
      {"0.2899999916553497314453125", "     0.28999999"},
      {"1", "     1.00000000"},
      {"5", "     5.00000000"},
  };
  for (const Case& c : cases) EXPECT_EQ(fixed(exact(c.period)), c.field) << c.period;
}

// Eight decimals and the point take 9 of the 15 places, which leaves 6 for the sign and the
// integer digits. 999999.9375 and -99999.9921875 just fit; one more integer digit needs 16 places
// and fills the field with asterisks. The sign is decided after rounding, so -0.000000004 prints
// as plain zero.
TEST(FixedPointField, SignsRoundingAndOverflow) {
  struct Case {
    float value;
    const char* field;
  };
  const Case cases[] = {
      {0.5f, "     0.50000000"},
      {-0.25f, "    -0.25000000"},
      {-1.0e-9f, "     0.00000000"},  // rounds to zero: no sign
      {-0.0f, "     0.00000000"},
      {-0.000000004f, "     0.00000000"},
      {-0.000000006f, "    -0.00000001"},  // rounds away from zero: keeps its sign
      {999999.9375f, "999999.93750000"},
      {-99999.9921875f, "-99999.99218750"},
      {1000000.0f, "***************"},
      {-100000.0f, "***************"},
      {std::numeric_limits<float>::max(), "***************"},
      {kInf, "            INF"},
      {-kInf, "           -INF"},
      {kNan, "            NAN"},
  };
  for (const Case& c : cases) EXPECT_EQ(fixed(c.value), c.field) << c.value;
}

TEST(FixedPointField, LeadingZeroDroppedOnlyWhenItAloneDoesNotFit) {
  // The full form of 0.5 takes 10 characters. At width 9 the zero before the point goes, and at
  // width 8 even .50000000 is too long, so asterisks fill the field.
  EXPECT_EQ(fixed(0.5f, 10, 8), "0.50000000");
  EXPECT_EQ(fixed(0.5f, 9, 8), ".50000000");
  EXPECT_EQ(fixed(-0.5f, 10, 8), "-.50000000");
  EXPECT_EQ(fixed(1.5f, 9, 8), "*********");  // a nonzero digit is never dropped
  EXPECT_EQ(fixed(0.5f, 8, 8), "********");
  // 2.5 lies exactly between 2 and 3, and the even neighbour is taken.
  EXPECT_EQ(fixed(2.5f, 4, 0), "  2.");  // no decimals: the point stays
}

// A nonzero value is scaled so that its first digit stands right after the point: 981 becomes
// 0.981 with exponent 3. Rounding works on the exact float, so 2.0e-4f, which is slightly below
// 0.0002, gives 0.19999999E-03. In the tie cases, 1000000.25 has the digits 10000002|5 and stays
// at the even 2, while 1000000.75 has 10000007|5 and goes up to 8. Infinity keeps its sign and
// not-a-number loses it.
TEST(ExponentField, EightSignificantDigits) {
  struct Case {
    float value;
    const char* field;
  };
  const Case cases[] = {
      {0.0f, " 0.00000000E+00"},
      {-0.0f, " 0.00000000E+00"},
      {1.0f, " 0.10000000E+01"},
      {981.0f, " 0.98100000E+03"},
      {123.456f, " 0.12345600E+03"},
      {1.0e-7f, " 0.10000000E-06"},
      {1.0e-6f, " 0.10000000E-05"},  // 9.99999997e-7: the rounding carries into the exponent
      {-0.5f, "-0.50000000E+00"},
      {1.0e20f, " 0.10000000E+21"},
      {-3.4e-30f, "-0.33999999E-29"},
      {std::numeric_limits<float>::max(), " 0.34028235E+39"},
      {-std::numeric_limits<float>::denorm_min(), "-0.14012985E-44"},
      {2.0e-4f, " 0.19999999E-03"},
      // Exactly halfway between two eight-digit results: the even one.
      {exact("0.000244140625"), " 0.24414062E-03"},
      {exact("1000000.25"), " 0.10000002E+07"},
      {exact("1000000.75"), " 0.10000008E+07"},
      {kInf, "            INF"},
      {-kInf, "           -INF"},
      {kNan, "            NAN"},
      {-kNan, "            NAN"},
  };
  for (const Case& c : cases) EXPECT_EQ(exponent(c.value), c.field) << c.value;
}

// With eight digits the unsigned form takes 14 characters. A minus sign at that width pushes out
// the leading zero, and at 13 nothing more can be dropped. With four digits 0.123456 rounds to
// 0.1235 and blanks fill the field on the left. The asterisks also replace -INF, which needs four
// places.
TEST(ExponentField, RoomForTheLeadingZeroAndTheSign) {
  EXPECT_EQ(exponent(123.456f, 14), "0.12345600E+03");
  EXPECT_EQ(exponent(-123.456f, 14), "-.12345600E+03");
  EXPECT_EQ(exponent(-123.456f, 13), "*************");
  EXPECT_EQ(exponent(123.456f, 18, 4), "        0.1235E+03");
  EXPECT_EQ(exponent(-kInf, 3), "***");
}

// ---- transfers ----

void open_file_unit(const std::string& path) {
  // A failing ASSERT_EQ returns from this helper only; the calling test carries on with its next
  // statement.
  ASSERT_EQ(textio::open_unit(kFileUnit, path.data(), path.size(), false), 0);
}

// The parameter accepts a braced list of at most ten values, and a shorter list is filled up with
// zeros.
void write_row(const float (&values)[10]) {
  textio::begin_fixed_field_write(kFileUnit, kRowLayout);
  // Each value goes in a call of its own, so the place in the layout has to survive from one call
  // to the next.
  for (const float& v : values) textio::write_fixed_field_items(1, &v, sizeof v);
  textio::end_fixed_field_write();
}


TEST(RowStatement, WholeRowsWithCrLf) {
  TempDir dir;
  const std::string path = (dir / "rows.csv").string();
  open_file_unit(path);
  write_row({0.01f, 981.0f, -0.5f, 0.0f, 12.5f, 1.0e-3f, -7.25f, 0.1f, 2.0e-4f, 3.0f});
  write_row({5.0f, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  textio::close_unit(kFileUnit, false);

  const std::string row1 =
      "     0.01000000, 0.98100000E+03,-0.50000000E+00, 0.00000000E+00, 0.12500000E+02,"
      " 0.10000000E-02,-0.72500000E+01, 0.10000000E+00, 0.19999999E-03, 0.30000000E+01\r\n";
  const std::string row2 =
      "     5.00000000, 0.00000000E+00, 0.00000000E+00, 0.00000000E+00, 0.00000000E+00,"
      " 0.00000000E+00, 0.00000000E+00, 0.00000000E+00, 0.00000000E+00, 0.00000000E+00\r\n";
  // Checks the expected text itself, so that a slip in typing it is not taken for a fault in the
  // row.
  ASSERT_EQ(row1.size(), 161u);
  EXPECT_EQ(read_file(path), row1 + row2);
}

TEST(RowStatement, StateWhileUnderWayAndAfter) {
  TempDir dir;
  const std::string path = (dir / "rows.csv").string();
  open_file_unit(path);
  // This is a reference, so each check below sees the state as the latest call left it.
  const textio::IoState& state = textio::io_state();
  const float value = 1.0f;

  textio::begin_fixed_field_write(kFileUnit, kRowLayout);
  EXPECT_EQ(std::string(state.format, state.format_length), kRowLayoutText);
  EXPECT_EQ(state.state_word, textio::kUnitsInitialised | textio::kTransferInProgress);
  EXPECT_EQ(state.current_unit, kFileUnit);
  EXPECT_FALSE(state.reading);
  EXPECT_TRUE(state.sequential && state.formatted && state.external);
  for (int i = 0; i < 10; ++i) textio::write_fixed_field_items(1, &value, sizeof value);
  EXPECT_EQ(read_file(path), "");  // nothing of a row reaches the file before its end
  textio::end_fixed_field_write();

  // The format pointer is null between transfers, so the text may be looked at only between the
  // begin and end calls.
  EXPECT_EQ(state.format, nullptr);
  EXPECT_EQ(state.state_word, textio::kUnitsInitialised);
  textio::close_unit(kFileUnit, false);
  EXPECT_EQ(read_file(path).size(), 161u);
}

TEST(RowStatement, FewerItemsEndAtTheNextField) {
  // The end call places the literal it passes and stops at the field that takes no item.
  TempDir dir;
  const std::string path = (dir / "rows.csv").string();
  open_file_unit(path);
  const float values[2] = {1.0f, 2.0f};
  textio::begin_fixed_field_write(kFileUnit, kRowLayout);
  // Both values go in one call, the last argument being the size of an item. The first fills the
  // fixed-point field; the second passes the comma and fills the first exponent field. The end
  // call then adds the next comma, giving 15 + 1 + 15 + 1 characters before the CR LF.
  textio::write_fixed_field_items(2, values, sizeof(float));
  textio::end_fixed_field_write();
  textio::close_unit(kFileUnit, false);
  EXPECT_EQ(read_file(path), "     1.00000000, 0.20000000E+01,\r\n");
}

// Reads names from standard input in a child process, `reads` times, and returns for each read
// the 30-byte item followed by the status of its end call ('0' or '-').
std::string read_names(const std::string& input, int reads) {
  // The child writes the raw bytes straight to its standard output, so zero bytes in a name come
  // back unchanged and nothing waits in a stream buffer.
  const ProcessResult r = run_in_child([reads] {
    for (int i = 0; i < reads; ++i) {
      char name[30];
      // The item is longer than the twenty-character field, and its tail must come back as blanks.
      // Any byte the read leaves alone would show as '#'.
      std::memset(name, '#', sizeof name);
      textio::begin_fixed_field_read(textio::kInputUnit, kNameLayout);
      textio::read_fixed_field_items(1, name, sizeof name);
      const int status = textio::end_fixed_field_read();
      (void)!write(1, name, sizeof name);
      (void)!write(1, status == 0 ? "0" : "-", 1);
    }
  }, {.input = input});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return r.out;
}

// The text may have at most 30 characters, because the subtraction is unsigned and would wrap
// round for a longer one.
std::string item(const std::string& text) { return text + std::string(30 - text.size(), ' '); }

TEST(NameRead, FirstTwentyCharactersOfTheLine) {
  struct Case {
    const char* what;
    std::string input;
    std::vector<std::string> items;  // expected, each followed by its end status
  };
  const std::string twenty = "abcdefghijklmnopqrst";
  // An end of line inside the field pads the item with blanks, and the end call skips whatever
  // follows the twentieth character. If the input stops before a line end is found, the item is
  // still delivered whole and only the end status changes to '-'. The case with other bytes gives
  // its lengths explicitly, since a zero byte would otherwise end the string early.
  const Case cases[] = {
      {"short line", "abcde\nsecond\n", {item("abcde") + "0", item("second") + "0"}},
      {"longer line", twenty + "uvwxy\nnext\n", {item(twenty) + "0", item("next") + "0"}},
      {"exactly twenty", twenty + "\nnext\n", {item(twenty) + "0", item("next") + "0"}},
      {"empty line", "\nname\n", {item("") + "0", item("name") + "0"}},
      {"blanks and tabs kept", "  a\tb c \n", {item("  a\tb c ") + "0"}},
      {"CR LF line end", "abc\r\nxyz\r\n", {item("abc") + "0", item("xyz") + "0"}},
      {"lone CR is a character", "ab\rcd\n", {item("ab\rcd") + "0"}},
      {"CR LF after twenty", twenty + "\r\nx\n", {item(twenty) + "0", item("x") + "0"}},
      {"other bytes", std::string("a\0b\xe9\x01\n", 6), {item(std::string("a\0b\xe9\x01", 5)) + "0"}},
      {"input ends after twenty", twenty + "uv", {item(twenty) + "-"}},
      {"input ends right at twenty", twenty, {item(twenty) + "-"}},
  };
  for (const Case& c : cases) {
    std::string expected;
    for (const std::string& i : c.items) expected += i;
    EXPECT_EQ(read_names(c.input, static_cast<int>(c.items.size())), expected) << c.what;
  }
}

TEST(NameRead, StateWhileUnderWayAndAfter) {
  // The checks run in the child, where a failed expectation would not reach the parent's result,
  // so the verdict travels as the exit code.
  const ProcessResult r = run_in_child([] {
    const textio::IoState& state = textio::io_state();
    char name[30];
    textio::begin_fixed_field_read(textio::kInputUnit, kNameLayout);
    // Evaluated after the begin call and before any item, while the transfer is open.
    const bool during = std::string(state.format, state.format_length) == "(A20)" &&
                        state.reading && state.sequential && state.formatted && state.external &&
                        state.current_unit == textio::kInputUnit;
    textio::read_fixed_field_items(1, name, sizeof name);
    textio::end_fixed_field_read();
    const bool after = state.format == nullptr && state.state_word == textio::kUnitsInitialised;
    _exit(during && after ? 0 : 1);
  }, {.input = "name\n"});
  EXPECT_EQ(r.exit_code, 0);
}


// The statuses are ignored: the callers expect the run to end inside one of these calls.
void read_one_name() {
  char name[30];
  textio::begin_fixed_field_read(textio::kInputUnit, kNameLayout);
  textio::read_fixed_field_items(1, name, sizeof name);
  textio::end_fixed_field_read();
}

TEST(NameRead, InputEndingEndsTheRun) {
  struct Case {
    const char* what;
    std::string input;
    int reads;
    std::string context;
  };
  const std::string name_on_console = testing_support::unnamed_unit(5);
  // The context tells which call met the end. After "abc\n" the first read has consumed the line
  // feed, so the second one begins normally and fails in its field. With 21 characters the first
  // end call runs into the end of the input while skipping the 'u', and the next read is refused
  // as it begins.
  const Case cases[] = {
      {"nothing typed", "", 1, "fmt"},
      {"ends inside the field", "abc", 1, "fmt"},
      {"ends at a later read", "abc\n", 2, "fmt"},
      {"already ended at the previous read", "abcdefghijklmnopqrstu", 2, "read start"},
  };
  for (const Case& c : cases) {
    const ProcessResult r = run_in_child([&c] {
      for (int i = 0; i < c.reads; ++i) read_one_name();
    }, {.input = c.input});
    EXPECT_EQ(r.signal, SIGABRT) << c.what;
    EXPECT_EQ(r.err,
              expected_report(c.context + ": end of file", name_on_console, "(A20)", kLatelyReading))
        << c.what;
  }
}

TEST(NameRead, InputFailingWhileTheLineIsSkippedEndsLaterReadsAtTheirStart) {
  // The line runs past the first read-ahead, so the end call must read again to skip it; a
  // folder behind the console's descriptor makes that read fail.
  TempDir dir;
  const ProcessResult r = run_in_child([&dir] {
    char name[30];
    textio::begin_fixed_field_read(textio::kInputUnit, kNameLayout);
    textio::read_fixed_field_items(1, name, sizeof name);
    // The swap comes after the item has been read, so the name is taken from the real input and
    // only the skipping of the line meets the folder. Reading a directory through its descriptor
    // gives an error, which the end call returns as kEndOfFile.
    const int folder = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    // If the setup fails, the child exits normally with 4, and the checks for the output and for
    // SIGABRT below then fail.
    if (folder < 0 || dup2(folder, 0) < 0) _exit(4);
    (void)!write(1, textio::end_fixed_field_read() == textio::kEndOfFile ? "-" : "0", 1);
    read_one_name();
  }, {.input = std::string(20, 'n') + std::string(20000, 'x') + "\nnext\n"});
  EXPECT_EQ(r.out, "-");
  EXPECT_EQ(r.signal, SIGABRT);
  EXPECT_EQ(r.err, expected_report("read start: end of file", testing_support::unnamed_unit(5),
                                   "(A20)", kLatelyReading));
}

TEST(FixedFieldFailures, DirectionSwitchRefused) {
  TempDir dir;
  const std::string readonly = (dir / "readonly.csv").string();
  write_file(readonly, "old content\n");
  chmod(readonly.c_str(), 0444);
  const std::string created = (dir / "created.txt").string();

  // Permission bits do not stop a privileged user, for whom the opens below would succeed.
  SKIP_UNLESS_PERMISSION_BITS_BIND();
  ChildOptions bound;
  bound.bound_by_permissions = true;

  // A row on a file that could only be opened for reading.
  ProcessResult r = run_in_child([&] {
    // Opening the read-only file succeeds, as the helper checks; the refusal comes only when the
    // row begins.
    open_file_unit(readonly);
    write_row({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  }, bound);
  EXPECT_EQ(r.signal, SIGABRT);
  EXPECT_EQ(r.err, expected_report("write start: can't write file", named_unit(kFileUnit, readonly),
                          kRowLayoutText, kLatelyWriting));
  EXPECT_EQ(read_file(readonly), "old content\n");

  // A name read on a file created by the open, which may no longer be read when it is reopened.
  r = run_in_child([&] {
    open_file_unit(created);
    // Only write permission is left, so the file is still open but cannot be opened afresh for
    // reading.
    chmod(created.c_str(), 0200);
    char name[30];
    textio::begin_fixed_field_read(kFileUnit, kNameLayout);
    textio::read_fixed_field_items(1, name, sizeof name);
  }, bound);
  EXPECT_EQ(r.signal, SIGABRT);
  EXPECT_EQ(r.err, expected_report("read start: can't read file", named_unit(kFileUnit, created),
                                   "(A20)", kLatelyReading));
}

TEST(FixedFieldFailures, UnusableUnits) {
  struct Case {
    int unit;
    std::string first_line;
  };
  // 100 and -1 are rejected as numbers, while 12 is accepted as a number and fails because nothing
  // was opened on it.
  const Case cases[] = {
      {100, "startio: illegal unit number"},
      {-1, "startio: illegal unit number"},
      {12, "sfe: unit not connected"},
  };
  for (const Case& c : cases) {
    const ProcessResult r = run_in_child([&c] {
      textio::begin_fixed_field_write(c.unit, kRowLayout);
    });
    EXPECT_EQ(r.signal, SIGABRT) << c.unit;
    // Only the text before the first carriage return is compared; the rest of the report is not
    // checked here.
    EXPECT_EQ(r.err.substr(0, r.err.find('\r')), c.first_line) << c.unit;
  }
}

}  // namespace
