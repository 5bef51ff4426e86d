// The spectrum table file: one header record naming the ten columns, then one row per period,
// written on the file unit after the run driver has opened it.
#pragma once

#include <array>
#include <string_view>

#include "engine/spectrum_sweep.h"
#include "run/program.h"
#include "textio/fixed_field.h"

namespace run {

// The column titles of the header record; free-form writing puts one blank before them.
inline constexpr std::string_view kTableHeader =
    "period(s), acc 1, acc 2, acc 3, vel 1, vel 2, vel 3, dis 1, dis 2, dis 3";

// The row layout: the period in F15.8, then nine times a comma and an E15.8 field. Its stored
// text delimits the comma literal with 0x02 bytes, which the fatal report shows as they are
// (20 bytes).
inline constexpr textio::LayoutEntry kRowEntries[] = {
    textio::fixed_point_field(15, 8), textio::group_begin(9), textio::literal(","),
    textio::exponent_field(15, 8),    textio::group_end(1),
};
inline constexpr textio::Layout kRowLayout{std::string_view("(F15.8,9(\x02,\x02,E15.8))", 20),
                                           kRowEntries};

// The ten values of a row as the row layout takes them: the period, then the peaks sa1 sa2 sa3
// sv1 sv2 sv3 sd1 sd2 sd3.
using TableColumns = std::array<float, 10>;
inline TableColumns table_columns(const engine::SpectrumRow<float>& row) {
  return {row.period, row.sa[0], row.sa[1], row.sa[2], row.sv[0],
          row.sv[1],  row.sv[2], row.sd[0], row.sd[1], row.sd[2]};
}

// Writes the header record (the blank, the 72 characters, CR LF) on `unit`, which is connected.
// A file that may not be written ends the run with the fatal report (127 "list output start").
void write_table_header(int unit = kFileUnit);

// Writes each row it is handed as one record through the row layout: the period, then the
// peaks sa1 sa2 sa3 sv1 sv2 sv3 sd1 sd2 sd3, 159 characters and CR LF.
class TableFile : public engine::RowSink<float> {
 public:
  explicit TableFile(int unit = kFileUnit) : unit_(unit) {}
  void write_row(const engine::SpectrumRow<float>& row) override;

 private:
  int unit_;
};

}  // namespace run
