// The spectrum table file: one header record naming the ten columns, then one row per period,
// written on the file unit after the run driver has opened it.
#pragma once

#include <string_view>

#include "engine/spectrum_sweep.h"
#include "textio/units.h"

namespace run {

// The column titles of the header record; free-form writing puts one blank before them.
inline constexpr std::string_view kTableHeader =
    "period(s), acc 1, acc 2, acc 3, vel 1, vel 2, vel 3, dis 1, dis 2, dis 3";

// Writes the header record (the blank, the 72 characters, CR LF) on `unit`, which is connected.
// A file that may not be written ends the run with the fatal report (127 "list output start").
void write_table_header(int unit = textio::kFileUnit);

// Writes each row it is handed as one record through the row layout: the period, then the
// peaks sa1 sa2 sa3 sv1 sv2 sv3 sd1 sd2 sd3, 159 characters and CR LF.
class TableFile : public engine::RowSink {
 public:
  explicit TableFile(int unit = textio::kFileUnit) : unit_(unit) {}
  void write_row(const engine::SpectrumRow& row) override;

 private:
  int unit_;
};

}  // namespace run
