#include "formats/detect.h"

#include "formats/text.h"

namespace formats {
namespace {

// The first lines of the head: a line cut off at the end of a long head is left out.
std::vector<std::string_view> head_lines(std::string_view head) {
  const bool cut = head.size() >= kDetectBytes;
  if (cut) {
    head = head.substr(0, kDetectBytes);
    const std::size_t end = head.find_last_of("\r\n");
    head = end == std::string_view::npos ? std::string_view() : head.substr(0, end + 1);
  }
  std::vector<std::string_view> lines;
  Lines reader(head);
  std::string_view line;
  while (reader.next(line)) lines.push_back(line);
  return lines;
}

// The header words as the agency writes them, in capitals: a title line of a columns file
// saying "time series" is no AT2 header.
bool looks_at2(const std::vector<std::string_view>& lines) {
  if (lines.size() >= 3 && lines[2].find("TIME SERIES") != std::string_view::npos) return true;
  if (lines.size() < 4) return false;
  return lines[3].find("NPTS") != std::string_view::npos &&
         lines[3].find("DT") != std::string_view::npos;
}

bool looks_knet(const std::vector<std::string_view>& lines) {
  if (lines.empty() || !lines[0].starts_with("Origin Time")) return false;
  for (std::size_t k = 1; k < lines.size() && k < 17; ++k) {
    if (lines[k].starts_with("Scale Factor")) return true;
  }
  return false;
}

Format by_name(std::string_view path) {
  const std::string_view name = base_name(path);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return Format::automatic;
  const std::string extension = upper(name.substr(dot + 1));
  if (extension == "AT2") return Format::at2;
  for (const char* knet : {"NS", "EW", "UD", "NS1", "EW1", "UD1", "NS2", "EW2", "UD2"}) {
    if (extension == knet) return Format::knet;
  }
  return Format::automatic;
}

// The titles of a header line as the program's reader takes them: separated by blanks and/or a
// comma; a title in quotes is one title whatever it holds.
std::vector<std::string_view> header_titles(std::string_view line) {
  std::vector<std::string_view> titles;
  std::size_t k = 0;
  const std::size_t n = line.size();
  while (k < n) {
    if (is_blank(line[k]) || line[k] == ',') {
      ++k;
      continue;
    }
    const std::size_t start = k;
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

bool looks_table(const std::vector<std::string_view>& lines) {
  if (lines.empty()) return false;
  const std::vector<std::string_view> titles = header_titles(lines[0]);
  if (titles.size() != 4) return false;
  for (std::string_view title : titles) {
    if (is_number(title)) return false;
  }
  std::size_t samples = 0;
  for (std::size_t k = 1; k < lines.size(); ++k) {
    if (is_blank_line(lines[k])) continue;
    const std::vector<std::string_view> fields = split_fields(lines[k]);
    if (fields.size() != 4) return false;
    for (std::string_view field : fields) {
      if (!is_number(field)) return false;
    }
    ++samples;
  }
  return samples > 0;
}

}  // namespace

Format detect_format(const std::string& path, std::string_view head) {
  const std::vector<std::string_view> lines = head_lines(head);
  if (looks_at2(lines)) return Format::at2;
  if (looks_knet(lines)) return Format::knet;
  const Format named = by_name(path);
  if (named != Format::automatic) return named;
  if (looks_table(lines)) return Format::table;
  return Format::columns;
}

}  // namespace formats
