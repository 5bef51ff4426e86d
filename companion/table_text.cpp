#include "companion/table_text.h"

#include <cassert>
#include <string_view>

#include "run/table_file.h"
#include "textio/fixed_field.h"
#include "textio/free_form_write.h"

namespace companion {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
// Characters of one row record: the period's field and nine times a comma and a value's field.
constexpr std::size_t kRowLength = 15 + 9 * 16;

// The header is one free-form text item, which is written after one blank and, being shorter
// than a line, alone on its record.
static_assert(run::kTableHeader.size() + 1 < textio::kLineWidth);

}  // namespace

std::string table_text(std::span<const engine::SpectrumRow<float>> rows) {
  std::string out;
  out.reserve(run::kTableHeader.size() + 3 + rows.size() * (kRowLength + kLineEnd.size()));
  out += ' ';
  out += run::kTableHeader;
  out += kLineEnd;
  for (const engine::SpectrumRow<float>& row : rows) {
    const run::TableColumns columns = run::table_columns(row);
    [[maybe_unused]] const bool numeric =
        textio::append_fixed_field_record(run::kRowLayout, columns, out);
    assert(numeric);  // the row layout holds numeric fields only
    out += kLineEnd;
  }
  return out;
}

}  // namespace companion
