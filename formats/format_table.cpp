/*
 * Ties each record format to the tests that recognise it and the reader that loads it, in one
 * constant table. Detection walks the rows and calls their tests on a file's first lines; the
 * readers then give the differing parsers one common signature, so a caller can use a row without
 * knowing the format. Parsers that yield channels go through a shared template, which makes a
 * record of them. Row order carries meaning: an earlier row's test is asked first, and the names
 * are listed in the same order.
 */
#include "formats/format_table.h"

#include <cassert>

#include "formats/at2.h"
#include "formats/channel_record.h"
#include "formats/columns.h"
#include "formats/cosmos.h"
#include "formats/esm.h"
#include "formats/geonet.h"
#include "formats/knet.h"
#include "formats/smc.h"
#include "formats/text.h"

namespace formats {
namespace {

// ---- How each format's content is told ----

// The header words as the agency writes them, in capitals: a title line of a columns file
// saying "time series" is no AT2 header.
bool looks_at2(const HeadLines& lines) {
  if (lines.size() >= 3 && lines[2].find("TIME SERIES") != std::string_view::npos) return true;
  if (lines.size() < 4) return false;
  // Both words are asked for because find also matches inside a word: "WIDTH" holds "DT".
  return lines[3].find("NPTS") != std::string_view::npos &&
         lines[3].find("DT") != std::string_view::npos;
}

bool looks_esm(const HeadLines& lines) {
  // Stricter than parse_esm, which trims the key: with a blank before it or before the colon, the
  // file is left to the later tests and its extension.
  return !lines.empty() && lines[0].starts_with("EVENT_NAME:");
}

bool looks_geonet(const HeadLines& lines) {
  return !lines.empty() && lines[0].find("GNS Science") != std::string_view::npos;
}

// "Corrected acceleration    (Format v01.20 with 13 text lines)".
bool looks_cosmos(const HeadLines& lines) {
  return !lines.empty() && upper(lines[0]).find("TEXT LINES") != std::string::npos;
}

// "2 CORRECTED ACCELEROGRAM", "1 UNCORRECTED ACCELEROGRAM", and the velocity, displacement and
// spectrum files' kinds alike: a digit, then the kind in capitals.
bool looks_smc(const HeadLines& lines) {
  if (lines.empty()) return false;
  const std::string_view line = trim(lines[0]);
  // The size test comes first, since it guards line[1]. "12 VELOCITY" fails here, its second
  // character being no blank.
  if (line.size() < 3 || line[0] < '0' || line[0] > '9' || !is_blank(line[1])) return false;
  // SPECTR is the stem of both SPECTRUM and SPECTRA.
  for (std::string_view kind : {"ACCELEROGRAM", "VELOCITY", "DISPLACEMENT", "SPECTR"}) {
    if (line.find(kind) != std::string_view::npos) return true;
  }
  return false;
}

// The titles of a header line as the program's reader takes them: separated by blanks and/or a
// comma; a title in quotes is one title whatever it holds.
std::vector<std::string_view> header_titles(std::string_view line) {
  std::vector<std::string_view> titles;
  std::size_t k = 0;
  const std::size_t n = line.size();
  while (k < n) {
    // A run of separators makes no empty title: "a, ,b" holds two.
    if (is_blank(line[k]) || line[k] == ',') {
      ++k;
      continue;
    }
    const std::size_t start = k;
    // Only the same quote closes the title, and one left open takes the rest of the line. A quote
    // counts only at a title's start, so Time "N S" EW UD has four titles.
    if (line[k] == '\'' || line[k] == '"') {
      const std::size_t close = line.find(line[k], k + 1);
      k = close == std::string_view::npos ? n : close + 1;
    } else {
      while (k < n && !is_blank(line[k]) && line[k] != ',') ++k;
    }
    titles.push_back(line.substr(start, k - start));
  }
  return titles;
}

bool is_number(std::string_view text) {
  float ignored = 0;
  return read_float(text, ignored);
}

// Exactly four titles that are not numbers, then lines of exactly four numbers, one at least.
bool looks_program(const HeadLines& lines) {
  if (lines.empty()) return false;
  const std::vector<std::string_view> titles = header_titles(lines[0]);
  if (titles.size() != 4) return false;
  for (std::string_view title : titles) {
    if (is_number(title)) return false;
  }
  std::size_t samples = 0;
  for (std::size_t k = 1; k < lines.size(); ++k) {
    // Blank lines neither refuse the shape nor count as samples; four titles alone are not enough.
    if (is_blank_line(lines[k])) continue;
    if (!is_program_sample_line(lines[k])) return false;
    ++samples;
  }
  return samples > 0;
}

// Matches even an empty head, so a shape test in a row below the one that uses it would not be
// asked.
bool anything(const HeadLines&) { return true; }

// ---- The readers, each giving a record ----

base::Result<Record> read_at2(const std::string& file, std::string_view bytes,
                              const ReadRequest& request) {
  return parse_at2(file, bytes, request.wide);
}

base::Result<Record> read_knet(const std::string& file, std::string_view bytes,
                               const ReadRequest& request) {
  return parse_knet(file, bytes, request.wide);
}

// The only reader here that takes the caller's step.
base::Result<Record> read_columns(const std::string& file, std::string_view bytes,
                                  const ReadRequest& request) {
  return parse_columns(file, bytes, request.given_dt, request.wide);
}

// The parser is a template argument, so each instance is a plain function that fits RecordReader.
template <Format format, base::Result<std::vector<Channel>> (*parse)(const std::string&,
                                                                     std::string_view, bool)>
base::Result<Record> read_channels(const std::string& file, std::string_view bytes,
                                   const ReadRequest& request) {
  // The parser is not told which channels are picked: a fault it reports in one nobody picked
  // still fails the file.
  base::Result<std::vector<Channel>> channels = parse(file, bytes, request.wide);
  if (!channels) return std::move(channels).problem();
  return record_of_channels(file, format, std::move(channels).value(), request.picked);
}

// The extensions are compared whole with a name's extension in capitals, so "V1" does not take
// "V1A". The rows hold spans on these arrays, which therefore need static storage.
constexpr std::string_view kAt2Extensions[] = {"AT2"};
constexpr std::string_view kEsmExtensions[] = {"ASC"};
constexpr std::string_view kGeonetExtensions[] = {"V1A", "V2A"};
constexpr std::string_view kCosmosExtensions[] = {"V0",  "V1",  "V2",  "V3",
                                                  "V0C", "V1C", "V2C", "V3C"};
constexpr std::string_view kSmcExtensions[] = {"SMC"};

// The program row comes before columns because the columns shape matches everything. The program
// row has no reader, so a caller must test read before calling it. Values are positional: a field
// added in the middle of FormatRow shifts those after it.
const FormatRow kRows[] = {
    {Format::program, "program", "table",
     "this program's record format: four titles, then time and three components per line (read "
     "by the interactive program's own reader)",
     "", nullptr, std::span<const std::string_view>(), looks_program, nullptr, false,
     "check that this is a record in this program's format", "", ""},
    {Format::at2, "at2", "", "PEER NGA acceleration file, one component, either header form",
     "*.AT2", looks_at2, kAt2Extensions, nullptr, read_at2, false,
     "check that this is a PEER NGA acceleration file (.AT2)", "correct DT in the header",
     "correct DT in the header (in s)"},
    {Format::knet, "knet", "", "K-NET / KiK-net ASCII file, one component, in gal",
     "*.NS *.EW *.UD, *.NS1 ... *.UD2", looks_knet, kKnetExtensions, nullptr, read_knet, false,
     "check that this is a K-NET or KiK-net ASCII file",
     "correct the sampling frequency in the header",
     "correct the sampling frequency in the header"},
    {Format::columns, "columns", "",
     "numbers in columns: a time column and one to three components, or the components alone "
     "with --dt; optional title lines on top",
     "", nullptr, std::span<const std::string_view>(), anything, read_columns, false,
     "give --format with the file's format when it is an agency's file", "", ""},
    {Format::cosmos, "cosmos", "",
     "COSMOS V1 / V2 file, one or several channels, in the unit its data headers state",
     "*.V1 *.V2, *.V1C *.V2C", looks_cosmos, kCosmosExtensions, nullptr,
     read_channels<Format::cosmos, parse_cosmos>, true,
     "check that this is a COSMOS V1 or V2 file",
     "correct the sampling interval in the real header (its value 62, in ms)",
     "correct the sampling interval in the real header (its value 62, in ms)"},
    {Format::esm, "esm", "", "ESM ASCII file, one component; join the three with +", "*.ASC",
     looks_esm, kEsmExtensions, nullptr, read_channels<Format::esm, parse_esm>, true,
     "check that this is an ESM ASCII file (*.ASC)",
     "correct SAMPLING_INTERVAL_S in the header",
     "correct SAMPLING_INTERVAL_S in the header (in s)"},
    {Format::geonet, "geonet", "", "GeoNet V1A / V2A file, three components, in mm/s2",
     "*.V1A *.V2A", looks_geonet, kGeonetExtensions, nullptr,
     read_channels<Format::geonet, parse_geonet>, true,
     "check that this is a GeoNet V1A or V2A file",
     "correct the step on the text header's line 11 ('at intervals of 0.005 s')",
     "correct the step on the text header's line 11 ('at intervals of 0.005 s')"},
    {Format::smc, "smc", "", "USGS SMC corrected accelerogram, one component, in cm/s2", "*.smc",
     looks_smc, kSmcExtensions, nullptr, read_channels<Format::smc, parse_smc>, true,
     "check that this is a USGS SMC file",
     "correct the sampling rate in the real header (its value 2, in samples per second)",
     "correct the sampling rate in the real header (its value 2, in samples per second)"},
};

}  // namespace

bool is_program_sample_line(std::string_view line) {
  const std::vector<std::string_view> fields = split_fields(line);
  if (fields.size() != 4) return false;
  for (std::string_view field : fields) {
    if (!is_number(field)) return false;
  }
  return true;
}

// The table has static storage, so the span stays valid for the whole run.
std::span<const FormatRow> format_rows() { return kRows; }

const FormatRow& format_row(Format format) {
  for (const FormatRow& row : kRows) {
    if (row.format == format) return row;
  }
  // Format::automatic ends up here; with NDEBUG the assertion vanishes and the first row is
  // returned.
  assert(false && "every format has a row");
  return kRows[0];
}

std::string format_hint(Format format) { return std::string(format_row(format).hint); }

std::string format_names(std::string_view separator) {
  std::string out;
  for (const FormatRow& row : kRows) {
    // No name is empty, so an empty out marks the first name: ", " gives "program, at2, knet" and
    // so on.
    if (!out.empty()) out += separator;
    out += row.name;
  }
  return out;
}

}  // namespace formats
