/*
 * Turns sweep results into text records on a connected unit: free-form titles, then fixed-layout
 * rows.
 */
#include "run/table_file.h"

#include "textio/free_form_write.h"

namespace run {

void write_table_header(int unit) {
  textio::begin_free_form_write(unit);
  textio::write_text(kTableHeader);
  textio::end_free_form_write();
}

void TableFile::write_row(const engine::SpectrumRow<float>& row) {
  const TableColumns columns = table_columns(row);
  textio::begin_fixed_field_write(unit_, kRowLayout);
  // The ten values fill the layout exactly: 1 period field + 9 group repeats.
  textio::write_fixed_field_reals(columns);
  textio::end_fixed_field_write();
}

}  // namespace run
