#include "formats/detect.h"

#include "formats/format_table.h"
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

// The extension of the file's name in capitals, without the dot ("" when none).
std::string extension_of(std::string_view path) {
  const std::string_view name = base_name(path);
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string() : upper(name.substr(dot + 1));
}

}  // namespace

Format detect_format(const std::string& path, std::string_view head) {
  const HeadLines lines = head_lines(head);
  for (const FormatRow& row : format_rows()) {
    if (row.by_content != nullptr && row.by_content(lines)) return row.format;
  }
  const std::string extension = extension_of(path);
  for (const FormatRow& row : format_rows()) {
    for (std::string_view listed : row.extension_list) {
      if (!extension.empty() && extension == listed) return row.format;
    }
  }
  for (const FormatRow& row : format_rows()) {
    if (row.by_shape != nullptr && row.by_shape(lines)) return row.format;
  }
  return Format::columns;
}

}  // namespace formats
