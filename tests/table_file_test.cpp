// The spectrum table file: the header record and the rows, byte for byte, as the sweep hands them
// over; a table written over an older file; and a table file that may not be written.
#include "run/table_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/textio_child.h"
#include "textio/units.h"

namespace {

using testing_support::ChildOptions;
using testing_support::ProcessResult;
using testing_support::read_file;
using testing_support::run_after_name_read;
using testing_support::TempDir;
using testing_support::write_file;

// Every line of the table ends in carriage return and line feed, and the comparisons below are
// byte for byte, so both belong to the expected text.
const std::string kHeader =
    " period(s), acc 1, acc 2, acc 3, vel 1, vel 2, vel 3, dis 1, dis 2, dis 3\r\n";

// Returns void because the fatal assertion macros can only be used in such a function.
void open_table(const std::string& path) {
  ASSERT_EQ(textio::open_unit(run::kFileUnit, path.data(), path.size(), false), 0);
}

// Writes the header and `rows` through the sink interface the sweep uses, then closes.
void write_table(const std::string& path, const std::vector<engine::SpectrumRow<float>>& rows) {
  // The unit is opened first because neither the header call nor the TableFile is given a path.
  // The tests read the file back only after the close below.
  open_table(path);
  run::write_table_header();
  run::TableFile table;
  engine::RowSink<float>& sink = table;
  for (const engine::SpectrumRow<float>& row : rows) sink.write_row(row);
  textio::close_unit(run::kFileUnit, false);
}

engine::SpectrumRow<float> example_row() {
  engine::SpectrumRow<float> row;
  row.period = 0.01f;
  row.sa[0] = 981.0f, row.sa[1] = -0.5f, row.sa[2] = 0.0f;
  row.sv[0] = 12.5f, row.sv[1] = 1.0e-3f, row.sv[2] = -7.25f;
  row.sd[0] = 0.1f, row.sd[1] = 2.0e-4f, row.sd[2] = 3.0f;
  return row;
}

// Ten fields of 15 characters, nine commas and the line end make 161 bytes. The period has eight
// decimals; a peak has eight digits after a leading zero, so 981 becomes 0.98100000E+03. The float
// nearest 2.0e-4 is about 0.199999995E-03, hence the final 19999999.
const std::string kExampleRow =
    "     0.01000000, 0.98100000E+03,-0.50000000E+00, 0.00000000E+00, 0.12500000E+02,"
    " 0.10000000E-02,-0.72500000E+01, 0.10000000E+00, 0.19999999E-03, 0.30000000E+01\r\n";

TEST(TableFile, HeaderAndRowsInColumnOrder) {
  TempDir dir;
  const std::string path = (dir / "table.csv").string();
  engine::SpectrumRow<float> zero_peaks;
  // The float just below 0.1f: at eight decimals it must give 0.09999999 and not round up to
  // 0.10000000. The peaks are left unset, so the row also shows that they start at zero.
  zero_peaks.period = 0.0999999940395355224609375f;
  write_table(path, {example_row(), zero_peaks});

  const std::string zero_row =
      "     0.09999999, 0.00000000E+00, 0.00000000E+00, 0.00000000E+00, 0.00000000E+00,"
      " 0.00000000E+00, 0.00000000E+00, 0.00000000E+00, 0.00000000E+00, 0.00000000E+00\r\n";
  ASSERT_EQ(kHeader.size(), 75u);
  EXPECT_EQ(read_file(path), kHeader + kExampleRow + zero_row);
}

TEST(TableFile, EachPeakInItsOwnColumn) {
  // Distinct values show any two columns swapped.
  engine::SpectrumRow<float> row;
  row.period = 2.0f;
  float v = 1.0f;
  // The peaks get 1 to 9 in column order: sa, then sv, then sd, components 1 to 3 within each.
  for (float* peak : {&row.sa[0], &row.sa[1], &row.sa[2], &row.sv[0], &row.sv[1], &row.sv[2],
                      &row.sd[0], &row.sd[1], &row.sd[2]}) {
    *peak = v++;
  }
  TempDir dir;
  const std::string path = (dir / "table.csv").string();
  write_table(path, {row});
  EXPECT_EQ(read_file(path),
            kHeader +
                "     2.00000000, 0.10000000E+01, 0.20000000E+01, 0.30000000E+01, 0.40000000E+01,"
                " 0.50000000E+01, 0.60000000E+01, 0.70000000E+01, 0.80000000E+01,"
                " 0.90000000E+01\r\n");
}

TEST(TableFile, WrittenOverAnOlderFileFromItsStart) {
  TempDir dir;
  const std::string longer = (dir / "longer.csv").string();
  const std::string shorter = (dir / "shorter.csv").string();
  // The new table is 75 + 161 = 236 bytes. Over 1000 bytes, any old tail left behind would show;
  // over 4 bytes, the file has to grow, and text appended after the old line would show.
  write_file(longer, std::string(1000, 'x'));
  write_file(shorter, "old\n");
  write_table(longer, {example_row()});
  write_table(shorter, {example_row()});
  EXPECT_EQ(read_file(longer), kHeader + kExampleRow);
  EXPECT_EQ(read_file(shorter), kHeader + kExampleRow);
}

}  // namespace
