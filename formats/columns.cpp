#include "formats/columns.h"

#include <algorithm>

#include "formats/text.h"
#include "textio/decimal.h"

namespace formats {
namespace {

// Whether a line at the top is a line of titles: one whose fields hold no number, nor only the
// characters numbers and their separators are written with. Any other line is a line of
// numbers, well written or not (a field that is no number, "NaN", is refused at its line), and
// ends the titles: a sample line never becomes titles.
bool title_line(std::string_view line, const std::vector<std::string_view>& fields) {
  if (line.find_first_not_of("0123456789+-.,;eEdD \t") == std::string_view::npos) return false;
  float ignored = 0;
  return std::ranges::none_of(fields, [&](std::string_view field) {
    return read_float(trim(field), ignored);
  });
}

// The titles of a header line: split at commas and tabs when it holds any (a title may then
// hold blanks, "Time (s)"), else at blanks; quotes around a title dropped.
std::vector<std::string> titles_of(std::string_view line) {
  std::vector<std::string> titles;
  auto add = [&](std::string_view title) {
    title = trim(title);
    // The size test keeps a title that is one lone quote from being cut as if it were a pair.
    if (title.size() >= 2 && (title[0] == '"' || title[0] == '\'') && title.back() == title[0]) {
      title = title.substr(1, title.size() - 2);
    }
    titles.emplace_back(title);
  };
  if (line.find_first_of(",\t") == std::string_view::npos) {
    for (std::string_view title : split_blanks(line)) add(title);
    return titles;
  }
  // A comma after the last title leaves an empty entry that would upset the comparison with the
  // column count, so empty titles are dropped from the end: "time,H1," gives two. One in the
  // middle stays and holds its column's place.
  for (std::string_view title : split_at(line, ",\t")) add(title);
  while (!titles.empty() && titles.back().empty()) titles.pop_back();
  return titles;
}

// Checks the number of values on the first line of numbers.
base::Status check_width(const std::string& file, long line, std::size_t width, bool has_time) {
  const std::string values = std::to_string(width) + (width == 1 ? " value" : " values");
  if (has_time && width < 2) {
    return base::problem_at(
        file, line,
        "one value per line and no step given: give the step (--dt) when the file holds "
        "accelerations only");
  }
  if (has_time && width > kMaxComponents + 1) {
    return base::problem_at(
        file, line,
        values +
            " per line: a record holds a time and at most three components; cut "
            "the other columns");
  }
  if (!has_time && width > kMaxComponents) {
    return base::problem_at(
        file, line,
        values +
            " per line with the step given: every column is then an acceleration, "
            "at most three; leave out the step (--dt) when the first column is the "
            "time");
  }
  return {};
}

}  // namespace

base::Result<Record> parse_columns(const std::string& file, std::string_view bytes,
                                   float given_dt, bool wide) {
  Record record;
  record.files = {file};
  record.format = Format::columns;
  const bool has_time = given_dt == 0;
  std::vector<std::string> titles;
  std::size_t width = 0;
  long first_data_line = 0;
  Lines lines(bytes);
  std::string_view line;
  while (lines.next(line)) {
    if (is_blank_line(line)) continue;
    const long number = lines.number();
    const std::vector<std::string_view> fields = split_fields(line);
    if (width == 0 && title_line(line, fields)) {
      titles = titles_of(line);
      continue;
    }
    if (base::Status checked = check_separators(file, number, line); !checked) {
      return std::move(checked).problem();
    }
    if (width == 0) {
      if (base::Status checked = check_width(file, number, fields.size(), has_time); !checked) {
        return std::move(checked).problem();
      }
      width = fields.size();
      first_data_line = number;
      const std::size_t first = has_time ? 1 : 0;
      const bool named = titles.size() == width;
      for (std::size_t k = first; k < width; ++k) {
        Component component;
        component.name = named && !titles[k].empty() ? titles[k] : std::to_string(k - first + 1);
        component.file = file;
        record.components.push_back(std::move(component));
      }
    }
    if (fields.size() != width) {
      return base::problem_at(
          file, number,
          std::to_string(fields.size()) + " values, but line " + std::to_string(first_data_line) +
              " holds " + std::to_string(width) + ": every line must hold a value in each column");
    }
    for (std::size_t k = 0; k < width; ++k) {
      float value = 0;
      if (fields[k].empty()) {
        return base::problem_at(
            file, number,
            "a value is missing between commas: every line must hold a value in each "
            "column");
      }
      if (!read_float(fields[k], value))
        return base::problem_at(file, number, not_a_number(fields[k]));
      if (has_time && k == 0) {
        record.time.push_back(value);
      } else {
        Component& component = record.components[k - (has_time ? 1 : 0)];
        component.samples.push_back(value);
        if (wide) read_double(fields[k], component.wide.emplace_back());
      }
    }
    record.sample_lines.push_back(number);
  }
  if (width == 0) {
    return base::problem_at(
        file, 0,
        "no line of numbers: give a file with one sample per line (a time and one to "
        "three accelerations, or the accelerations and --dt)");
  }
  if (!has_time) {
    record.dt = given_dt;
  } else if (record.time.size() >= 2) {
    record.dt = textio::double_to_float(static_cast<double>(record.time[1]) -
                                        static_cast<double>(record.time[0]));
    record.dt_line = record.sample_lines[1];
  }
  return record;
}

base::Result<Record> read_columns(const std::string& path, float given_dt) {
  const auto parse = [](const std::string& file, std::string_view bytes, float dt) {
    return parse_columns(file, bytes, dt);
  };
  return read_and_parse(path, parse, given_dt);
}

}  // namespace formats
