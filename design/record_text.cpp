/*
 * Builds the columns text of a record in one string: a header line, then one line per sample with
 * its time and the value of each component.
 */
#include "design/record_text.h"

#include "formats/text.h"

namespace design {

std::string columns_text(double dt, const std::vector<std::string>& names,
                         const std::vector<std::span<const double>>& components) {
  std::string out = "time";
  for (const std::string& name : names) out += "," + name;
  out += '\n';
  const std::size_t n = components.empty() ? 0 : components[0].size();
  for (std::size_t k = 0; k < n; ++k) {
    // k dt is formed in double and rounded to float once, so rounding errors do not add up along
    // the record.
    out += formats::float_text(static_cast<float>(static_cast<double>(k) * dt));
    for (const std::span<const double> c : components) {
      out += ',';
      out += formats::float_text(static_cast<float>(c[k]));
    }
    out += '\n';
  }
  return out;
}

}  // namespace design
