#include "run/table_file.h"

#include "textio/free_form_write.h"

namespace run {

void write_table_header(int unit) {
  textio::begin_free_form_write(unit);
  textio::write_text(kTableHeader);
  textio::end_free_form_write();
}

void TableFile::write_row(const engine::SpectrumRow& row) {
  const float columns[] = {row.period,   row.sa[0], row.sa[1], row.sa[2], row.sv[0],
                           row.sv[1],    row.sv[2], row.sd[0], row.sd[1], row.sd[2]};
  textio::begin_fixed_field_write(unit_, kRowLayout);
  textio::write_fixed_field_reals(columns);
  textio::end_fixed_field_write();
}

}  // namespace run
