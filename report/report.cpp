#include "report/report.h"

#include <algorithm>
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

// A JSON array of `items`, each written by `write(out, item)`.
template <class Item, class Write>
void append_array(std::string& out, std::span<const Item> items, Write write) {
  out += '[';
  for (std::size_t k = 0; k < items.size(); ++k) {
    if (k > 0) out += ',';
    write(out, items[k]);
  }
  out += ']';
}

void append_numbers(std::string& out, std::span<const double> values) {
  append_array(out, values, [](std::string& o, double v) { append_number(o, v); });
}

void append_strings(std::string& out, std::span<const std::string> values) {
  append_array(out, values, [](std::string& o, const std::string& v) { append_string(o, v); });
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

// One JSON value of each kind the page reads.
void append_value(std::string& out, const std::string& text) { append_string(out, text); }
void append_value(std::string& out, double value) { append_number(out, value); }
void append_value(std::string& out, std::size_t value) { out += std::to_string(value); }
void append_value(std::string& out, std::span<const double> values) { append_numbers(out, values); }
void append_value(std::string& out, std::span<const std::string> values) {
  append_strings(out, values);
}
void append_value(std::string& out, std::span<const std::size_t> values) {
  append_array(out, values, [](std::string& o, std::size_t v) { o += std::to_string(v); });
}

// The members of one JSON object, written in turn: {"name":value,...}.
class Members {
 public:
  explicit Members(std::string& out) : out_(out) { out_ += '{'; }
  ~Members() { out_ += '}'; }
  Members(const Members&) = delete;
  Members& operator=(const Members&) = delete;

  template <class Value>
  Members& add(std::string_view name, const Value& value) {
    key(name);
    append_value(out_, value);
    return *this;
  }
  // A member whose value the caller writes into the text next.
  std::string& key(std::string_view name) {
    if (!first_) out_ += ',';
    first_ = false;
    append_string(out_, name);
    out_ += ':';
    return out_;
  }

 private:
  std::string& out_;
  bool first_ = true;
};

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

// The spectra as objects {r: record, c: component, d: damping, u: unit, v: the values' bytes:
// sa, sv, sd and psa one after another, or a RotD's psa alone}.
void append_spectra(Members& data, std::string_view key, std::span<const Spectrum> spectra,
                    RecordNames& records, bool rotd) {
  append_array(data.key(key), spectra, [&](std::string& out, const Spectrum& s) {
    Members m(out);
    m.add("r", records.index(s.record)).add("c", s.component).add("d", s.damping).add("u", s.unit);
    if (rotd) {
      append_float_bytes(m.key("v"), {s.psa});
    } else {
      append_float_bytes(m.key("v"), {s.sa, s.sv, s.sd, s.psa});
    }
  });
}

// The problem of a report that is not whole, if any.
base::Status check(const Report& report) {
  const std::size_t periods = report.periods.size();
  if (periods == 0 || report.nominal.size() != periods) {
    return base::problem_of("a report needs its periods, each with its nominal text");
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
        return base::problem_of("the spectrum of " + s.record + " " + s.component + " has " + why);
      }
    }
  }
  for (const Curve& curve : report.curves) {
    if (curve.periods.size() != curve.psa.size()) {
      return base::problem_of("the curve " + curve.name + " has not one value per period");
    }
  }
  for (const FourierSpectrum& f : report.fourier) {
    if (f.frequencies.size() != f.amplitudes.size()) {
      return base::problem_of("the Fourier spectrum of " + f.record + " " + f.component +
                              " has not one amplitude per frequency");
    }
  }
  return {};
}

// The report's data as the JSON the page reads (page.js names each member).
std::string data_json(const Report& report) {
  RecordNames records;
  for (const Source& source : report.sources) records.index(source.record);
  std::string out;
  {
    Members data(out);
    data.add("title", report.title).add("nominal", std::span(report.nominal));
    append_array(data.key("periods"), std::span(report.periods), [](std::string& o, float p) {
      char buffer[32];
      o.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, p).ptr);
    });
    data.add("dampings", std::span(report.dampings));
    append_spectra(data, "spectra", report.spectra, records, false);
    append_spectra(data, "rotd", report.rotd, records, true);
    append_array(data.key("curves"), std::span(report.curves), [](std::string& o, const Curve& c) {
      Members(o).add("name", c.name).add("kind", c.kind).add("periods", std::span(c.periods))
          .add("psa", std::span(c.psa));
    });
    append_array(data.key("usable"), std::span(report.usable),
                 [&](std::string& o, const UsableRange& u) {
                   Members(o).add("r", records.index(u.record)).add("low", u.low).add("high", u.high);
                 });
    // The measures as rows [record, component, measure, value, unit].
    append_array(data.key("measures"), std::span(report.measures),
                 [&](std::string& o, const MeasureValue& m) {
                   o += '[' + std::to_string(records.index(m.record)) + ',';
                   append_string(o, m.component);
                   o += ',';
                   append_string(o, m.measure);
                   o += ',';
                   append_number(o, m.value);
                   o += ',';
                   append_string(o, m.unit);
                   o += ']';
                 });
    // The Fourier spectra's frequencies once for each step of the records (each component's
    // spectrum names its grid), the amplitudes as bytes.
    std::vector<std::span<const double>> grids;
    std::vector<std::size_t> grid_of;
    for (const FourierSpectrum& f : report.fourier) {
      std::size_t g = 0;
      while (g < grids.size() && !std::ranges::equal(grids[g], f.frequencies)) ++g;
      if (g == grids.size()) grids.emplace_back(f.frequencies);
      grid_of.push_back(g);
    }
    append_array(data.key("frequencies"), std::span<const std::span<const double>>(grids),
                 [](std::string& o, std::span<const double> grid) { append_numbers(o, grid); });
    std::size_t k = 0;
    append_array(data.key("fourier"), std::span(report.fourier),
                 [&](std::string& o, const FourierSpectrum& f) {
                   Members m(o);
                   m.add("r", records.index(f.record)).add("c", f.component).add("u", f.unit)
                       .add("g", grid_of[k++]);
                   append_double_bytes(m.key("a"), f.amplitudes);
                 });
    append_array(data.key("sources"), std::span(report.sources), [&](std::string& o, const Source& s) {
      Members(o).add("r", records.index(s.record)).add("format", s.format).add("unit", s.unit)
          .add("dt", s.dt).add("samples", std::span(s.samples)).add("files", std::span(s.files))
          .add("sha256", std::span(s.sha256));
    });
    append_array(data.key("options"), std::span(report.options),
                 [](std::string& o, const std::pair<std::string, std::string>& option) {
                   const std::string pair[] = {option.first, option.second};
                   append_strings(o, pair);
                 });
    // Last, once every member has named its records.
    data.add("records", std::span(records.names()));
  }
  return out;
}

// `page` with the text at `mark` replaced by `text`.
void fill(std::string& page, std::string_view mark, std::string_view text) {
  const std::size_t at = page.find(mark);
  if (at != std::string::npos) page.replace(at, mark.size(), text);
}

}  // namespace

bool available() { return !embedded::chart_library().empty(); }

base::Result<std::string> report_html(const Report& report) {
  if (!available()) {
    return base::problem_of(
        "this build has no charting library for the report page",
        "install Debian's libjs-chart.js (scripts/setup test) and build again");
  }
  if (base::Status whole = check(report); !whole) return std::move(whole).problem();
  std::string page(embedded::page_template());
  // The data last: the library and the script hold no mark, the data may.
  fill(page, kChartMark, embedded::chart_library());
  fill(page, kScriptMark, embedded::page_script());
  fill(page, kDataMark, data_json(report));
  return page;
}

}  // namespace report
