#include "run/table_file.h"

#include "textio/fixed_field.h"
#include "textio/free_form_write.h"

namespace run {

void write_table_header(int unit) {
  textio::begin_free_form_write(unit);
  textio::write_free_form_items(textio::ItemKind::text, 1, kTableHeader.data(), kTableHeader.size());
  textio::end_free_form_write();
}

void TableFile::write_row(const engine::SpectrumRow& row) {
  const float* const columns[] = {&row.period, &row.sa[0], &row.sa[1], &row.sa[2], &row.sv[0],
                                  &row.sv[1],  &row.sv[2], &row.sd[0], &row.sd[1], &row.sd[2]};
  textio::begin_fixed_field_write(unit_, textio::kRowLayout);
  for (const float* value : columns) textio::write_fixed_field_items(1, value, sizeof *value);
  textio::end_fixed_field_write();
}

}  // namespace run
