#include "report/report.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <map>
#include <span>
#include <string_view>

#include "report/embedded.h"

namespace report {
namespace {

// Where the page's template takes the charting library, the data and its own script.
constexpr std::string_view kChartMark = "/*@chart-library@*/";
constexpr std::string_view kDataMark = "/*@report-data@*/";
constexpr std::string_view kScriptMark = "/*@page-script@*/";

// `text` as a JSON string. '<' is written \u003c, so that no text closes the script element the
// data stands in ("</script>") or opens a comment in it.
void append_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (const char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (byte < 0x20 || ch == '<') {
      out += "\\u00";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      out += ch;
    }
  }
  out += '"';
}

// A double as the shortest text that reads back as it; JSON has no not-a-number nor infinity,
// so those are null (the page draws no point there).
void append_number(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  char buffer[32];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  out.append(buffer, end);
}

void append_numbers(std::string& out, std::span<const double> values) {
  out += '[';
  for (std::size_t k = 0; k < values.size(); ++k) {
    if (k > 0) out += ',';
    append_number(out, values[k]);
  }
  out += ']';
}

void append_strings(std::string& out, std::span<const std::string> values) {
  out += '[';
  for (std::size_t k = 0; k < values.size(); ++k) {
    if (k > 0) out += ',';
    append_string(out, values[k]);
  }
  out += ']';
}

// `bytes` as a base64 JSON string.
void append_base64(std::string& out, const std::string& bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  out += '"';
  std::size_t k = 0;
  for (; k + 3 <= bytes.size(); k += 3) {
    const std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k])) << 16 |
                                static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k + 1])) << 8 |
                                static_cast<unsigned char>(bytes[k + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) out += kAlphabet[(group >> shift) & 63];
  }
  const std::size_t left = bytes.size() - k;
  if (left > 0) {
    std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k])) << 16;
    if (left == 2) group |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k + 1])) << 8;
    out += kAlphabet[(group >> 18) & 63];
    out += kAlphabet[(group >> 12) & 63];
    out += left == 2 ? kAlphabet[(group >> 6) & 63] : '=';
    out += '=';
  }
  out += '"';
}

// The IEEE-754 bytes of `value` in little-endian order, appended to `bytes`.
template <class Bits, class Value>
void append_bytes(std::string& bytes, Value value) {
  const auto bits = std::bit_cast<Bits>(value);
  for (std::size_t shift = 0; shift < 8 * sizeof(Bits); shift += 8) {
    bytes += static_cast<char>((bits >> shift) & 255);
  }
}

// The floats of the arrays one after another, as the base64 text of their bytes (what the
// page's DataView reads): exact and about 5.3 characters a value, where the shortest decimal
// texts take about 10.
void append_float_bytes(std::string& out, std::initializer_list<std::span<const float>> arrays) {
  std::string bytes;
  for (const std::span<const float> values : arrays) {
    for (const float value : values) append_bytes<std::uint32_t>(bytes, value);
  }
  append_base64(out, bytes);
}

// The same of doubles: about 10.7 characters a value, where the shortest texts take about 19.
void append_double_bytes(std::string& out, std::span<const double> values) {
  std::string bytes;
  for (const double value : values) append_bytes<std::uint64_t>(bytes, value);
  append_base64(out, bytes);
}

// `"name":` after the first member of an object.
void append_key(std::string& out, std::string_view name, bool first = false) {
  if (!first) out += ',';
  append_string(out, name);
  out += ':';
}

// The records in the order they first appear, each one index.
class RecordNames {
 public:
  std::size_t index(const std::string& name) {
    const auto [found, added] = indices_.emplace(name, names_.size());
    if (added) names_.push_back(name);
    return found->second;
  }
  const std::vector<std::string>& names() const { return names_; }

 private:
  std::map<std::string, std::size_t> indices_;
  std::vector<std::string> names_;
};

void append_spectra(std::string& out, std::string_view key, std::span<const Spectrum> spectra,
                    RecordNames& records, bool rotd) {
  append_key(out, key);
  out += '[';
  for (std::size_t k = 0; k < spectra.size(); ++k) {
    const Spectrum& s = spectra[k];
    out += k > 0 ? ",{" : "{";
    append_key(out, "r", true);
    out += std::to_string(records.index(s.record));
    append_key(out, "c");
    append_string(out, s.component);
    append_key(out, "d");
    out += std::to_string(s.damping);
    append_key(out, "u");
    append_string(out, s.unit);
    append_key(out, "v");
    if (rotd) {
      append_float_bytes(out, {s.psa});
    } else {
      append_float_bytes(out, {s.sa, s.sv, s.sd, s.psa});
    }
    out += '}';
  }
  out += ']';
}

// The problem of a report that is not whole, if any.
formats::Status check(const Report& report) {
  const std::size_t periods = report.periods.size();
  if (periods == 0 || report.nominal.size() != periods) {
    return formats::problem_of("a report needs its periods, each with its nominal text");
  }
  auto spectrum_problem = [&](const Spectrum& s, bool rotd) -> std::string {
    if (s.damping >= report.dampings.size()) return "a damping the report does not list";
    if (s.psa.size() != periods) return "not one value per period";
    if (rotd) return {};
    if (s.sa.size() != periods || s.sv.size() != periods || s.sd.size() != periods) {
      return "not one value per period";
    }
    return {};
  };
  for (const bool rotd : {false, true}) {
    for (const Spectrum& s : rotd ? report.rotd : report.spectra) {
      if (const std::string why = spectrum_problem(s, rotd); !why.empty()) {
        return formats::problem_of("the spectrum of " + s.record + " " + s.component + " has " +
                                   why);
      }
    }
  }
  for (const Curve& curve : report.curves) {
    if (curve.periods.size() != curve.psa.size()) {
      return formats::problem_of("the curve " + curve.name + " has not one value per period");
    }
  }
  for (const FourierSpectrum& f : report.fourier) {
    if (f.frequencies.size() != f.amplitudes.size()) {
      return formats::problem_of("the Fourier spectrum of " + f.record + " " + f.component +
                                 " has not one amplitude per frequency");
    }
  }
  return {};
}

// The report's data as the JSON the page reads (page.js names each member).
std::string data_json(const Report& report) {
  RecordNames records;
  for (const Source& source : report.sources) records.index(source.record);
  std::string out = "{";
  append_key(out, "title", true);
  append_string(out, report.title);
  append_key(out, "nominal");
  append_strings(out, report.nominal);
  append_key(out, "periods");
  out += '[';
  for (std::size_t k = 0; k < report.periods.size(); ++k) {
    if (k > 0) out += ',';
    char buffer[32];
    out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, report.periods[k]).ptr);
  }
  out += ']';
  append_key(out, "dampings");
  append_strings(out, report.dampings);
  append_spectra(out, "spectra", report.spectra, records, false);
  append_spectra(out, "rotd", report.rotd, records, true);
  append_key(out, "curves");
  out += '[';
  for (std::size_t k = 0; k < report.curves.size(); ++k) {
    const Curve& curve = report.curves[k];
    out += k > 0 ? ",{" : "{";
    append_key(out, "name", true);
    append_string(out, curve.name);
    append_key(out, "kind");
    append_string(out, curve.kind);
    append_key(out, "periods");
    append_numbers(out, curve.periods);
    append_key(out, "psa");
    append_numbers(out, curve.psa);
    out += '}';
  }
  out += ']';
  append_key(out, "usable");
  out += '[';
  for (std::size_t k = 0; k < report.usable.size(); ++k) {
    const UsableRange& range = report.usable[k];
    out += k > 0 ? ",{" : "{";
    append_key(out, "r", true);
    out += std::to_string(records.index(range.record));
    append_key(out, "low");
    append_number(out, range.low);
    append_key(out, "high");
    append_number(out, range.high);
    out += '}';
  }
  out += ']';
  // The measures as rows [record, component, measure, value, unit].
  append_key(out, "measures");
  out += '[';
  for (std::size_t k = 0; k < report.measures.size(); ++k) {
    const MeasureValue& m = report.measures[k];
    out += k > 0 ? ",[" : "[";
    out += std::to_string(records.index(m.record));
    out += ',';
    append_string(out, m.component);
    out += ',';
    append_string(out, m.measure);
    out += ',';
    append_number(out, m.value);
    out += ',';
    append_string(out, m.unit);
    out += ']';
  }
  out += ']';
  // The Fourier spectra's frequencies once for each step of the records (each component's
  // spectrum names its grid), the amplitudes as bytes.
  std::vector<const std::vector<double>*> grids;
  std::vector<std::size_t> grid_of;
  for (const FourierSpectrum& f : report.fourier) {
    std::size_t g = 0;
    while (g < grids.size() && *grids[g] != f.frequencies) ++g;
    if (g == grids.size()) grids.push_back(&f.frequencies);
    grid_of.push_back(g);
  }
  append_key(out, "frequencies");
  out += '[';
  for (std::size_t g = 0; g < grids.size(); ++g) {
    if (g > 0) out += ',';
    append_numbers(out, *grids[g]);
  }
  out += ']';
  append_key(out, "fourier");
  out += '[';
  for (std::size_t k = 0; k < report.fourier.size(); ++k) {
    const FourierSpectrum& f = report.fourier[k];
    out += k > 0 ? ",{" : "{";
    append_key(out, "r", true);
    out += std::to_string(records.index(f.record));
    append_key(out, "c");
    append_string(out, f.component);
    append_key(out, "u");
    append_string(out, f.unit);
    append_key(out, "g");
    out += std::to_string(grid_of[k]);
    append_key(out, "a");
    append_double_bytes(out, f.amplitudes);
    out += '}';
  }
  out += ']';
  append_key(out, "sources");
  out += '[';
  for (std::size_t k = 0; k < report.sources.size(); ++k) {
    const Source& s = report.sources[k];
    out += k > 0 ? ",{" : "{";
    append_key(out, "r", true);
    out += std::to_string(records.index(s.record));
    append_key(out, "format");
    append_string(out, s.format);
    append_key(out, "unit");
    append_string(out, s.unit);
    append_key(out, "dt");
    append_number(out, s.dt);
    append_key(out, "samples");
    out += '[';
    for (std::size_t c = 0; c < s.samples.size(); ++c) {
      if (c > 0) out += ',';
      out += std::to_string(s.samples[c]);
    }
    out += ']';
    append_key(out, "files");
    append_strings(out, s.files);
    append_key(out, "sha256");
    append_strings(out, s.sha256);
    out += '}';
  }
  out += ']';
  append_key(out, "options");
  out += '[';
  for (std::size_t k = 0; k < report.options.size(); ++k) {
    out += k > 0 ? ",[" : "[";
    append_string(out, report.options[k].first);
    out += ',';
    append_string(out, report.options[k].second);
    out += ']';
  }
  out += ']';
  // Last, once every member has named its records.
  append_key(out, "records");
  append_strings(out, records.names());
  out += '}';
  return out;
}

// `page` with the text at `mark` replaced by `text`.
void fill(std::string& page, std::string_view mark, std::string_view text) {
  const std::size_t at = page.find(mark);
  if (at != std::string::npos) page.replace(at, mark.size(), text);
}

}  // namespace

bool available() { return !embedded::chart_library().empty(); }

formats::Result<std::string> report_html(const Report& report) {
  if (!available()) {
    return formats::problem_of(
        "this build has no charting library for the report page",
        "install Debian's libjs-chart.js (scripts/setup test) and build again");
  }
  if (formats::Status whole = check(report); !whole) return std::move(whole).problem();
  std::string page(embedded::page_template());
  // The data last: the library and the script hold no mark, the data may.
  fill(page, kChartMark, embedded::chart_library());
  fill(page, kScriptMark, embedded::page_script());
  fill(page, kDataMark, data_json(report));
  return page;
}

}  // namespace report
