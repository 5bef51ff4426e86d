// Free-form writing: the renderings of reals and integers against exact strings, and whole
// writes to a file unit compared byte for byte (records, CR LF, the width rule).
#include "textio/free_form_write.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <bit>
#include <csignal>
#include <cstdint>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "tests/support/float_text.h"
#include "tests/support/process.h"
#include "tests/support/report.h"
#include "tests/support/textio_child.h"
#include "textio/units.h"

namespace {

using testing_support::ChildOptions;
using testing_support::exact;
using testing_support::expected_report;
using testing_support::kFileUnit;
using testing_support::ProcessResult;
using testing_support::read_file;
using testing_support::run_in_child;
using testing_support::run_after_name_read;
using testing_support::TempDir;
using testing_support::write_file;

using textio::ItemKind;

// The string is built while buf is still alive, so the result stays valid after the return even if
// the rendering points into buf.
std::string real(float value) {
  char buf[textio::kRenderingBufferSize];
  return std::string(textio::render_real(value, buf));
}

std::string integer(std::int32_t value) {
  char buf[textio::kRenderingBufferSize];
  return std::string(textio::render_integer(value, buf));
}

// A rendering opens with a blank and then a sign column, which holds a second blank or the minus:
// 1.0f gives "  1." and -2.5f gives " -2.5". Trailing zeros are dropped, but the point stays.
TEST(RenderReal, NineSignificantDigitsOfTheStoredValue) {
  struct Case {
    float value;
    const char* rendering;
  };
  // The differences show that the stored value is rendered, not the decimal in the source. Near 10
  // adjacent floats are about 9.5e-7 apart, so 10.01f - 10.0f comes out as 0.0100002289. For the
  // same reason 1.0e-4f is scientific: its stored value lies just below 1e-4, which makes its
  // decimal exponent -5. In the halfway cases the tenth digit is an exact 5, so 0.1025390625 goes
  // down to ...062 and 0.1005859375 up to ...938.
  const Case cases[] = {
      {0.01f, "  0.00999999978"},
      {0.02f - 0.01f, "  0.00999999978"},
      {0.005f, "  0.00499999989"},
      {0.01f - 0.005f, "  0.00499999989"},
      {0.02f, "  0.0199999996"},
      {0.1f, "  0.100000001"},
      {0.2f - 0.1f, "  0.100000001"},
      {0.13f - 0.12f, "  0.00999999791"},
      {1.01f - 1.0f, "  0.00999999046"},
      {10.01f - 10.0f, "  0.0100002289"},
      {1.0f, "  1."},
      {12345.678f, "  12345.6777"},
      {-2.5f, " -2.5"},
      {-0.01f, " -0.00999999978"},
      {100.0f, "  100."},
      {123456789.0f, "  123456792."},
      // Fixed notation reaches decimal exponent 8 upwards and -4 downwards.
      {987654321.0f, "  987654336."},
      {0.00025f, "  0.000250000012"},
      // Beyond those: scientific, the point kept even with no digit after it.
      {1.0e9f, "  1.E+09"},
      {1.5e9f, "  1.5E+09"},
      {4294967296.0f, "  4.2949673E+09"},
      {1.0e-4f, "  9.99999975E-05"},
      {1.0e-5f, "  9.99999975E-06"},
      {-1.0e-5f, " -9.99999975E-06"},
      {std::numeric_limits<float>::max(), "  3.40282347E+38"},
      {std::numeric_limits<float>::denorm_min(), "  1.40129846E-45"},
      // Exactly halfway between two nine-digit results: the even one.
      {exact("0.1025390625"), "  0.102539062"},
      {exact("0.1005859375"), "  0.100585938"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(real(c.value), c.rendering) << "value " << c.value;
  }
}

// Negative zero loses its sign, while negative infinity keeps it.
TEST(RenderReal, ZeroAndNonFiniteValues) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(real(0.0f), "  0.");
  EXPECT_EQ(real(-0.0f), "  0.");
  EXPECT_EQ(real(inf), "  INF");
  EXPECT_EQ(real(-inf), " -INF");
  EXPECT_EQ(real(nan), "  NAN");
  EXPECT_EQ(real(-nan), "  NAN");  // a not-a-number value never gets a sign
  // A quiet NaN with the sign bit set and a nonzero payload; neither may show in the text.
  EXPECT_EQ(real(std::bit_cast<float>(0xFFC00001u)), "  NAN");
}

// Unlike a real, an integer has no sign column: one blank, then the minus if there is one, then
// the digits.
TEST(RenderInteger, BlankSignAndDigits) {
  EXPECT_EQ(integer(6000), " 6000");
  EXPECT_EQ(integer(0), " 0");
  EXPECT_EQ(integer(-42), " -42");
  EXPECT_EQ(integer(2147483647), " 2147483647");
  // The magnitude 2147483648 does not fit in an int32, so a rendering that simply negated the
  // value in that type would overflow here.
  EXPECT_EQ(integer(std::numeric_limits<std::int32_t>::min()), " -2147483648");
}

// ---- whole writes ----

using Item = std::variant<std::string, std::int32_t, float>;
using Write = std::vector<Item>;

// Makes one complete write: begin, one call per item, end. With no items only begin and end run,
// which leaves an empty record, a bare CR LF. Each item is passed by address from inside its
// variant, with its size in bytes.
void write_items(int unit, const Write& items) {
  textio::begin_free_form_write(unit);
  for (const Item& item : items) {
    if (const auto* text = std::get_if<std::string>(&item)) {
      textio::write_free_form_items(ItemKind::text, 1, text->data(), text->size());
    } else if (const auto* i = std::get_if<std::int32_t>(&item)) {
      textio::write_free_form_items(ItemKind::integer, 1, i, sizeof *i);
    } else {
      // Only float is left after the two tests above, so std::get cannot throw.
      textio::write_free_form_items(ItemKind::real, 1, &std::get<float>(item), sizeof(float));
    }
  }
  textio::end_free_form_write();
}

// The bytes that the writes leave in a file newly opened on the file unit.
std::string written(const std::vector<Write>& writes) {
  TempDir dir;
  const std::string path = (dir / "out.txt").string();
  // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot be
  // used in a function that returns a string.
  EXPECT_EQ(textio::open_unit(kFileUnit, path.data(), path.size(), false), 0);
  for (const Write& w : writes) write_items(kFileUnit, w);
  // The unit is closed before the file is read, so that output still buffered for it is not
  // missed. The folder lives until the function returns.
  textio::close_unit(kFileUnit, false);
  return read_file(path);
}

// Eight writes share one open unit, so this also checks that each starts a record of its own.
// Numbers bring their own leading blanks, hence "DT= 6000  0.00999999978" with one blank and then
// two.
TEST(FreeFormWrite, RecordsOfTheConsoleDialogue) {
  const std::vector<Write> dialogue = {
      {},
      {std::string("Enter File Name for Ground Motion Acceleraration:")},
      {std::string("nn and DT="), std::int32_t{6000}, 0.01f},
      {},
      {std::string("Enter Damping Factor")},
      {},
      {std::string("Enter Output File Name (*.csv)")},
      {std::string("nn and DT="), std::int32_t{2}, -0.5f},
  };
  EXPECT_EQ(written(dialogue),
            "\r\n"
            " Enter File Name for Ground Motion Acceleraration:\r\n"
            " nn and DT= 6000  0.00999999978\r\n"
            "\r\n"
            " Enter Damping Factor\r\n"
            "\r\n"
            " Enter Output File Name (*.csv)\r\n"
            " nn and DT= 2 -0.5\r\n");
}

// The expected bytes fit one rule: an item moves to a new record when the current length plus its
// counted width reaches 80. Texts count their length, reals their whole rendering, integers only
// their digits. After t70 the length is 71 with the leading blank, so nine digits give 80 and
// move, while eight give 79 and stay, although the blank makes that record 80 bytes long and a
// minus 81.
TEST(FreeFormWrite, WidthRule) {
  const std::string t70(70, 't');
  const std::string t100(100, 'h');
  // With its blank this takes 75 columns; "  1." adds 4, giving 79, just under the limit.
  const std::string r74(74, 'r');
  struct Case {
    const char* what;
    Write items;
    std::string bytes;
  };
  const Case cases[] = {
      {"text kept as stored", {std::string("it's  ")}, " it's  \r\n"},
      {"texts follow without a blank", {std::string("ab"), std::string("cd")}, " abcd\r\n"},
      {"NUL inside a text", {std::string("a\0b", 3)}, std::string(" a\0b\r\n", 6)},
      {"nine digits reach 80", {t70, std::int32_t{123456789}},
       " " + t70 + "\r\n 123456789\r\n"},
      {"eight digits stay at 80", {t70, std::int32_t{12345678}}, " " + t70 + " 12345678\r\n"},
      {"minus sign not counted", {t70, std::int32_t{-12345678}}, " " + t70 + " -12345678\r\n"},
      {"a text begins the new record with a blank", {t70, std::string("abcdefghi")},
       " " + t70 + "\r\n abcdefghi\r\n"},
      {"a text that stays at 79", {t70, std::string("abcdefgh")}, " " + t70 + "abcdefgh\r\n"},
      {"a real counts its two leading characters", {t70, 0.01f},
       " " + t70 + "\r\n  0.00999999978\r\n"},
      {"a short real stays", {r74, 1.0f}, " " + r74 + "  1.\r\n"},
      {"an item longer than the line is not split", {t100}, " " + t100 + "\r\n"},
      {"a long item after a short one", {std::string("a"), t100}, " a\r\n " + t100 + "\r\n"},
  };
  // Each case is a single write to a fresh file, so no column count carries over from the case
  // before.
  for (const Case& c : cases) EXPECT_EQ(written({c.items}), c.bytes) << c.what;
}

TEST(FreeFormWrite, StateAfterTheWrite) {
  TempDir dir;
  const std::string path = (dir / "out.txt").string();
  ASSERT_EQ(textio::open_unit(kFileUnit, path.data(), path.size(), false), 0);
  // Held by reference, so the checks below see the state change as the transfer begins and ends.
  const textio::IoState& state = textio::io_state();
  textio::begin_free_form_write(kFileUnit);
  // Compared for equality, so a stray extra flag would fail too.
  EXPECT_EQ(state.state_word, textio::kUnitsInitialised | textio::kTransferInProgress);
  EXPECT_EQ(state.current_unit, kFileUnit);
  EXPECT_FALSE(state.reading);
  EXPECT_TRUE(state.formatted && state.external);
  textio::end_free_form_write();
  // The format text stays after a free-form transfer.
  EXPECT_EQ(std::string(state.format, state.format_length), "list io");
  EXPECT_EQ(state.state_word, textio::kUnitsInitialised);
  textio::close_unit(kFileUnit, false);
}

TEST(FreeFormWrite, AFileThatMayNotBeWrittenEndsTheRunAndIsLeftAsItWas) {
  TempDir dir;
  const std::string path = (dir / "read-only.csv").string();
  // The content must be written before the mode is changed, since the file refuses writing
  // afterwards.
  write_file(path, "older content\n");
  chmod(path.c_str(), 0444);
  SKIP_UNLESS_PERMISSION_BITS_BIND();
  ChildOptions bound;
  bound.bound_by_permissions = true;
  // The write ends in SIGABRT, so it runs in a child process to keep the test program alive.
  const ProcessResult r = run_after_name_read([&path] {
    textio::open_unit(kFileUnit, path.data(), path.size(), false);
    write_items(kFileUnit, {std::string("header")});
  }, bound);
  EXPECT_EQ(r.signal, SIGABRT);
  EXPECT_EQ(r.err, expected_report("list output start: can't write file",
                                   testing_support::named_unit(kFileUnit, path), "list io",
                                   testing_support::kLatelyWriting));
  // The old content must survive: the failed attempt may neither truncate the file nor write to
  // it.
  EXPECT_EQ(read_file(path), "older content\n");
}

// No unit is opened first, so begin itself must turn these numbers down. Unit 12 is refused with a
// different message from 100 and -1.
TEST(FreeFormWrite, UnusableUnitsEndTheRun) {
  struct Case {
    int unit;
    std::string first_line;
  };
  const Case cases[] = {
      {100, "stler: illegal unit number"},
      {-1, "stler: illegal unit number"},
      {12, "lio: formatted io not allowed"},
  };
  for (const Case& c : cases) {
    const ProcessResult r = run_in_child([&c] { textio::begin_free_form_write(c.unit); });
    EXPECT_EQ(r.signal, SIGABRT) << c.unit;
    // Only the first line of the report is compared, up to its CR; without a CR the whole text
    // would be.
    EXPECT_EQ(r.err.substr(0, r.err.find('\r')), c.first_line) << c.unit;
  }
}

}  // namespace
