/*
 * Turns the bytes of a COSMOS file into channels, one for each acceleration block. A file is a run
 * of sections, and a section is read in a fixed order: title, text header, integer header, real
 * header, comments, data blocks. The steps share one line cursor, so none can be skipped or moved:
 * each starts at the line where the one before it stopped. A section ends when the data step meets
 * the next title, which it leaves as look-ahead for the outer loop, or at the end of the file.
 * What the headers say about name, unknown value and sampling interval waits in a per-section
 * record until an acceleration block needs it. The first problem found ends the reading, and no
 * channels are returned.
 */
#include "formats/cosmos.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "formats/format_table.h"
#include "formats/descriptor_fields.h"
#include "formats/text.h"
#include "formats/units.h"

namespace formats {
namespace {

const char kGiveAcceleration[] =
    "give the record's acceleration file (COSMOS V1 or V2, .v1 or .v2)";
const char kLayoutHint[] =
    "the values do not line up with the format their count line states; correct the file";

// Upper limits handed to read_count for the counts a file states. kMaxHeaderValues serves twice:
// for the number of values of a header and for the number of lines it says they fill.
constexpr long kMaxTextLines = 10'000;
constexpr long kMaxHeaderValues = 100'000;
constexpr long kMaxComments = 10'000'000;
// The real header's value holding the sampling interval in milliseconds (the 62nd).
constexpr long kIntervalIndex = 61;
// The unit codes of the data header read.
constexpr long kCodeG = 2;
// Stands for an acceleration in cm/s2, not for a length: unit() maps it to kUnitCentimetre.
constexpr long kCodeCentimetre = 4;
// Known so that unit() can refuse it as raw counts, rather than as an unknown code.
constexpr long kCodeCounts = 50;

// A problem with no other hint than that the file may not be COSMOS at all.
base::Problem cosmos_problem(const std::string& file, long line, std::string message) {
  return base::problem_at(file, line, std::move(message), format_hint(Format::cosmos));
}

// What a section's line 1 names.
enum class Kind { acceleration, velocity_or_displacement, raw_counts, spectra, unknown };

// Expects upper case and looks for parts of words, so "ACCEL" also finds "ACCELERATION". The order
// of the tests decides mixed titles: "RAW ACCELERATION COUNTS" is raw counts and "ACCELERATION
// SPECTRA" is spectra. With the ACCEL test first, both would be taken for accelerations.
Kind kind_of(std::string_view words_upper) {
  auto has = [&](const char* word) { return words_upper.find(word) != std::string_view::npos; };
  if (has("RAW") || has("COUNT")) return Kind::raw_counts;
  if (has("SPECTR") || has("FOURIER")) return Kind::spectra;
  if (has("ACCEL")) return Kind::acceleration;
  if (has("VELOC") || has("DISPL")) return Kind::velocity_or_displacement;
  return Kind::unknown;
}

// A section's line 1: "Corrected acceleration    (Format v01.20 with 13 text lines) ...".
struct Title {
  Kind kind = Kind::unknown;
  // Counts the title line itself: with 13, text_header reads 12 more.
  long text_lines = 0;
  std::string words;  // what the line says before its '(', for messages
};

// Serves two ends: it reads a title, and its nullopt tells data() that a line is not the start of
// a section. The words "text lines", a "with" before them and a count of at least 1 between the
// two make a title; the words in front play no part in that test.
std::optional<Title> read_title(std::string_view line) {
  const std::string line_upper = upper(line);
  const std::size_t at = line_upper.find("TEXT LINES");
  const std::size_t with = line_upper.rfind("WITH", at);
  if (at == std::string::npos || with == std::string::npos) return std::nullopt;
  long count = 0;
  // Positions found in the upper-case copy are used on the line itself, so upper must keep every
  // character in its place. "WITH" and "TEXT LINES" cannot overlap, so at - with - 4 does not fall
  // below 0. For "(Format v01.20 with 13 text lines)" the piece cut out is " 13 ", trimmed to
  // "13".
  if (!read_count(trim(std::string_view(line).substr(with + 4, at - with - 4)), kMaxTextLines,
                  count) ||
      count < 1) {
    return std::nullopt;
  }
  Title title;
  title.text_lines = count;
  const std::size_t open = line.find('(');
  // Without a '(' open is npos, and the minimum then cuts the words at "with".
  title.words = std::string(trim(line.substr(0, std::min(open, with))));
  title.kind = kind_of(upper(title.words));
  return title;
}

// The text after "KEY=" (blanks allowed around '='), from `line` with `line_upper` its upper case;
// nullopt when the key is not there.
std::optional<std::string_view> after_key(std::string_view line, const std::string& line_upper,
                                          const char* key) {
  // The key must be given in upper case, and its first occurrence decides: if no '=' follows
  // there, the result is nullopt.
  const std::size_t at = line_upper.find(key);
  if (at == std::string::npos) return std::nullopt;
  std::size_t k = at + std::string_view(key).size();
  while (k < line.size() && is_blank(line[k])) ++k;
  if (k == line.size() || line[k] != '=') return std::nullopt;
  ++k;
  while (k < line.size() && is_blank(line[k])) ++k;
  return line.substr(k);
}

// The format after "Format=": from its '(' to the ')' that closes it.
std::optional<std::string_view> format_text(std::string_view line, const std::string& line_upper) {
  const std::optional<std::string_view> rest = after_key(line, line_upper, "FORMAT");
  if (!rest || rest->empty() || rest->front() != '(') return std::nullopt;
  // Counting the depth keeps a format with groups whole: in "(2(F8.3,I2))" the depth runs 1, 2, 1,
  // 0 and the text ends at the last ')'. Stopping at the first ')' would cut it short. A format
  // that is not closed gives nullopt.
  long depth = 0;
  for (std::size_t k = 0; k < rest->size(); ++k) {
    if ((*rest)[k] == '(') ++depth;
    if ((*rest)[k] == ')' && --depth == 0) return rest->substr(0, k + 1);
  }
  return std::nullopt;
}

// The count a line starts with.
std::optional<long> leading_count(std::string_view line, long limit) {
  // The count must be a word of its own, with a blank or the end of the line after it. A line
  // without words gives nullopt.
  const std::vector<std::string_view> words = split_blanks(line);
  long count = 0;
  if (words.empty() || !read_count(words[0], limit, count)) return std::nullopt;
  return count;
}

// A data header: "7000  acceleration pts, approx   70 secs, units=cm/sec2(04),Format=(8F10.5)".
struct DataHeader {
  long count = 0;
  std::string kind_words;        // between the count and "pts" ("points"), upper case
  // A view into the line, as format is: the two must not be used once that line's text is gone.
  std::string_view units;        // after "units=", up to a comma
  std::string_view format;       // "(8F10.5)"
};

// Decides whether a line is a data header as well as reading it: it needs a leading count, "pts"
// or "points", and a closed Format=(...). The unit is not required here; block() asks for it when
// the series is an acceleration, so a velocity header without one still passes.
std::optional<DataHeader> read_data_header(std::string_view line) {
  const std::string line_upper = upper(line);
  std::size_t pts = line_upper.find("PTS");
  if (pts == std::string::npos) pts = line_upper.find("POINTS");
  const std::optional<long> count = leading_count(line, kCosmosMaxPoints);
  const std::optional<std::string_view> format = format_text(line, line_upper);
  if (pts == std::string::npos || !count || !format) return std::nullopt;
  DataHeader header;
  header.count = *count;
  const std::size_t first = line_upper.find_first_not_of(" \t");
  const std::size_t words = line_upper.find_first_of(" \t", first);
  // The words start at the first blank after the count: "7000  acceleration pts" gives
  // "ACCELERATION". The comparison keeps pts - words from wrapping below 0.
  if (words < pts) header.kind_words = std::string(trim(line_upper.substr(words, pts - words)));
  if (const std::optional<std::string_view> units = after_key(line, line_upper, "UNITS")) {
    // Cut at the comma, "cm/sec2(04),Format=(8F10.5)" leaves "cm/sec2(04)". Without a comma the
    // rest of the line is taken.
    header.units = trim(units->substr(0, units->find(',')));
  }
  header.format = *format;
  return header;
}

// The unit a name without code means, blanks within it ignored ("CM / SEC2"); "" when it
// means none the readers know (units.h: acceleration_unit).
std::string unit_named(std::string_view name) {
  std::string compact;
  for (char c : name) {
    if (!is_blank(c)) compact += c;
  }
  return std::string(acceleration_unit(compact));
}

}  // namespace

namespace {

// Reads one file: the sections in order, with one line of look-ahead between them.
class Reader {
 public:
  Reader(const std::string& file, std::string_view bytes, bool wide)
      : file_(file), lines_(bytes), wide_(wide) {
    // Bounds the memory reserved for a block, since the count in a header may be far larger than
    // the file can hold. A file of 1000 bytes reserves room for at most 501 samples, whatever it
    // announces. It limits the reservation alone, not the number of samples read.
    samples_limit_ = bytes.size() / 2 + 1;
  }

  // Good for one call: it uses up the lines and moves the channels out. At the top of the loop
  // `line` is the line that must be a title, either the first filled line or the one data() left
  // in ahead_.
  base::Result<std::vector<Channel>> read() {
    std::string_view line;
    if (!lines_.next_filled(line)) {
      return cosmos_problem(file_, 0, "the file holds no text header: it is empty");
    }
    // Kept now because the cursor stands at the end of the file when a lack of acceleration shows.
    const long first_title = lines_.number();
    for (;;) {
      const std::optional<Title> title = read_title(line);
      if (!title) {
        return cosmos_problem(file_, lines_.number(),
                              "expected a COSMOS text header ('Corrected acceleration (Format "
                              "v01.20 with 13 text lines)'), found " +
                                  quoted(trim(line)));
      }
      // The title is still the last line the cursor read, also when it came as look-ahead, so
      // number() gives the title's own line.
      if (base::Status s = section(*title, lines_.number()); !s) return s.problem();
      // No look-ahead after a good section means that the file has ended.
      if (!has_ahead_) break;
      line = ahead_;
      has_ahead_ = false;
    }
    if (channels_.empty()) {
      return base::problem_at(file_, first_title, "velocity or displacement only, no acceleration",
                              kGiveAcceleration);
    }
    // The move is written out because a member, unlike a local variable, is not moved from on
    // return by itself.
    return std::move(channels_);
  }

 private:
  // A channel as its section gives it, before its acceleration block.
  struct Section {
    std::string name;
    std::optional<double> unknown_real;  // the value the file writes for an unknown real
    // Stays empty when the real header has too few values or the field there holds no number;
    // step() then refuses the channel.
    std::optional<FieldNumber> interval;
    long interval_line = 0;
    // Allows one acceleration block per section: a second would make two channels of the same
    // name.
    bool acceleration_read = false;
  };



  // Raw counts, spectra and unknown titles are refused before any of their headers is read. A
  // velocity or displacement section is read to its end, because the next title lies behind it.
  // The title does not settle what becomes a channel: the data headers do, in block().
  base::Status section(const Title& title, long title_line) {
    switch (title.kind) {
      case Kind::raw_counts:
        return base::problem_at(
            file_, title_line,
            quoted(title.words) +
                ": raw counts (a COSMOS V0 file), not an "
                "acceleration",
            "give the record's corrected (V2) or uncorrected (V1) acceleration file");
      case Kind::spectra:
        return base::problem_at(file_, title_line,
                                quoted(title.words) + ": spectra (a COSMOS V3 file), not a record",
                                kGiveAcceleration);
      case Kind::unknown:
        return cosmos_problem(file_, title_line,
                              quoted(title.words) +
                                  " names no data this reader reads (acceleration, "
                                  "velocity, displacement)");
      case Kind::acceleration:
      case Kind::velocity_or_displacement:
        break;
    }
    Section s;
    // Numbers the channels found so far, not the sections: with acceleration, velocity,
    // acceleration, the fallback names of the two channels are "channel 1" and "channel 2".
    s.name = "channel " + std::to_string(channels_.size() + 1);
    if (base::Status st = text_header(title, title_line, s); !st) return st;
    if (base::Status st = integer_header(); !st) return st;
    if (base::Status st = real_header(s); !st) return st;
    if (base::Status st = comments(); !st) return st;
    return data(s);
  }

  base::Status text_header(const Title& title, long title_line, Section& s) {
    const std::string what = std::to_string(title.text_lines) + " text lines announced on line " +
                             std::to_string(title_line);
    std::string_view line;
    for (long k = 2; k <= title.text_lines; ++k) {
      if (base::Status st = next_needed(lines_, file_, line, "the " + what); !st) return st;
      // The prefix covers both "Sta Cha:" and "Sta Chan 3:".
      if (upper(trim(line)).starts_with("STA CHA")) s.name = channel_name(line, s.name);
      // The values for unknown data are looked for on the last text line alone.
      if (k == title.text_lines) s.unknown_real = unknown_real(line);
    }
    return {};
  }

  // "Sta Cha:  1: 340 deg (Rcrdr Chan  1) Location: ..." gives "340"; "Sta Chan 3: Up" "Up".
  static std::string channel_name(std::string_view line, const std::string& fallback) {
    // The name follows the second colon when there is one, else the first, and ends before a '('.
    // So " 340 deg (Rcrdr Chan  1)..." is cut to "340 deg", and the four characters of " deg" then
    // go too.
    const std::size_t first = line.find(':');
    if (first == std::string_view::npos) return fallback;
    const std::size_t second = line.find(':', first + 1);
    std::string_view name = line.substr(second == std::string_view::npos ? first + 1 : second + 1);
    name = trim(name.substr(0, name.find('(')));
    if (upper(name).ends_with(" DEG")) name = trim(name.substr(0, name.size() - 4));
    // The test works whether char is signed or not: a byte of 0x80 or more is either negative or
    // above 0x7f, and fails both ways. A name with such a byte, or an empty one, gives way to the
    // fallback.
    const bool printable = std::all_of(name.begin(), name.end(),
                                       [](char c) { return c >= 0x20 && c < 0x7f; });
    return name.empty() || !printable ? fallback : std::string(name);
  }

  // "... unknown/unspecified:   -999, -999.0": the real.
  static std::optional<double> unknown_real(std::string_view line) {
    // Takes what follows the last colon and then the first comma: "-999, -999.0" gives "-999.0". A
    // nullopt is no error: step() then leaves out its test for an unknown interval.
    const std::size_t colon = line.rfind(':');
    if (upper(line).find("UNKNOWN") == std::string::npos || colon == std::string_view::npos) {
      return std::nullopt;
    }
    const std::string_view values = line.substr(colon + 1);
    const std::size_t comma = values.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    DescriptorField field;
    // The widest field allowed, so that the text is read by the same number rule as the header
    // values step() compares it with.
    field.width = kMaxDescriptorFieldWidth;
    FieldNumber number;
    double value = 0;
    if (read_descriptor_field(trim(values.substr(comma + 1)), field, number) != FieldState::number ||
        !to_double(number, value)) {
      return std::nullopt;
    }
    return value;
  }

  // A header's count line: "100 Integer-header values follow on  10 lines, Format= (10I8)".
  struct CountLine {
    long count = 0;
    long line = 0;
    LineLayout format;
  };

  // Fills `out` from a count line, which must start with a count, hold the label and give a format
  // that parses. Where the line also says how many lines the values fill, that number is checked
  // here, so that a wrong count or format is reported at its own line before any value is read by
  // it.
  base::Status count_line(const char* label, const char* example, CountLine& out) {
    std::string_view line;
    if (base::Status st = next_needed(lines_, file_, line, std::string("the ") + label + " header"); !st) return st;
    out.line = lines_.number();
    const std::string line_upper = upper(line);
    const std::optional<long> count = leading_count(line, kMaxHeaderValues);
    const std::optional<std::string_view> text = format_text(line, line_upper);
    if (!count || !text || line_upper.find(upper(label)) == std::string::npos) {
      return cosmos_problem(file_, out.line,
                            std::string("expected the ") + label + " header's count line ('" +
                                example + "'), found " + quoted(trim(line)));
    }
    base::Result<LineLayout> format = parse_descriptor(*text);
    if (!format) {
      return cosmos_problem(
          file_, out.line,
          "Format=" + quoted(*text) + " does not read: " + format.problem().message);
    }
    out.count = *count;
    out.format = std::move(format.value());
    const std::size_t on = line_upper.find(" ON ");
    long stated = 0;
    const long per_line = static_cast<long>(out.format.fields.size());
    // Division rounded up, as the last line may be partly filled: 100 values at 6 per line give
    // (100 + 5) / 6 = 17 lines, and at 10 per line (100 + 9) / 10 = 10. The format must have at
    // least one field, or this divides by 0.
    const long needed = (out.count + per_line - 1) / per_line;
    if (on != std::string::npos) {
      const std::vector<std::string_view> words = split_blanks(line.substr(on + 4));
      // A line without " on ", or with no number after it, is accepted without this check.
      if (!words.empty() && read_count(words[0], kMaxHeaderValues, stated) && stated != needed) {
        return cosmos_problem(file_, out.line,
                              "Format=" + out.format.text + " puts " + std::to_string(out.count) +
                                  " values on " + std::to_string(needed) + " lines, not " +
                                  std::to_string(stated));
      }
    }
    return {};
  }

  Block header_block(const CountLine& count, const std::string& label) const {
    Block block;
    block.what = label + "-header values";
    block.count = count.count;
    block.announced_line = count.line;
    // Header fields may be left blank; block() does not set this for the series of data.
    block.blanks_allowed = true;
    block.layout_hint = kLayoutHint;
    return block;
  }

  // A header of values: its count line (`label`, `example` for the message), the number of
  // which goes to `count_line`, then its values, each handed to `visit` as read_block does.
  template <class Visit>
  base::Status header(const char* label, const char* example, long& count_line_number, Visit visit) {
    CountLine count;
    if (base::Status st = count_line(label, example, count); !st) return st;
    // Set before the values are read, since `visit` may replace it: real_header passes
    // s.interval_line here and overwrites it with the line of the interval itself. Set afterwards,
    // it would undo that.
    count_line_number = count.line;
    std::string word(label);  // "Integer" in the file, "integer-header values" in messages
    // Works for a label that starts with a capital from A to Z.
    word[0] = static_cast<char>(word[0] - 'A' + 'a');
    return read_block(lines_, file_, count.format, header_block(count, word), visit);
  }

  // None of these values is kept. They are read so that the cursor reaches the real header and the
  // block is held to its stated count and format.
  base::Status integer_header() {
    long ignored = 0;
    return header("Integer", "100 Integer-header values follow on 10 lines, Format= (10I8)",
                  ignored, [](FieldState, const FieldNumber&, long, std::string_view) {
                    return base::Status{};
                  });
  }

  // The step is the real header's value kIntervalIndex; its line the count line's until the
  // value itself is found.
  base::Status real_header(Section& s) {
    long index = 0;
    return header("Real", "100 Real-header values follow on 17 lines, Format= (6F13.6)",
                  s.interval_line,
                  [&](FieldState state, const FieldNumber& number, long line, std::string_view) {
                    // The increment comes first in the condition so that it runs for every field
                    // handed over, whatever its state; behind the state test, blank fields would
                    // shift the count. The index runs from 0, so 61 is the value the messages call
                    // 62: at six per line, the second on the eleventh line (61 = 10 * 6 + 1).
                    if (index++ == kIntervalIndex && state == FieldState::number) {
                      s.interval = number;
                      s.interval_line = line;
                    }
                    return base::Status{};
                  });
  }

  // The text of the comments is dropped; reading them brings the cursor to the data header. The
  // count line must start with a number and hold the word "comment", so that a data header, which
  // starts with a number too, is not taken for it.
  base::Status comments() {
    std::string_view line;
    if (base::Status st = next_needed(lines_, file_, line, "the comments' count line"); !st) return st;
    const long count_line = lines_.number();
    const std::optional<long> count = leading_count(line, kMaxComments);
    if (!count || upper(line).find("COMMENT") == std::string::npos) {
      return cosmos_problem(file_, count_line,
                            "expected the comments' count line ('2 Comment line(s) follow, each "
                            "starting with a \"|\":'), found " +
                                quoted(trim(line)));
    }
    const std::string where = std::to_string(count_line);
    return read_comment_lines(lines_, file_, *count, "the " + std::to_string(*count) +
                              " comment lines announced on line " + where,
                              "announced on line " + where,
                              "correct the count of comment lines on line " + where);
  }

  // The data blocks after the comments, up to the next section or the end of the file; one
  // end-of-data line after a block is read past.
  base::Status data(Section& s) {
    // At the top of the loop `line` is read but not yet dealt with. A data header starts a block,
    // and a title ends the section, also when no block came before it.
    std::string_view line;
    if (base::Status st = next_needed(lines_, file_, line, "the channel: its data header is missing"); !st) return st;
    bool after_block = false;
    for (;;) {
      if (std::optional<DataHeader> header = read_data_header(line)) {
        const long header_line = lines_.number();
        base::Result<LineLayout> format = parse_descriptor(header->format);
        if (!format) {
          return cosmos_problem(
              file_, header_line,
              "Format=" + quoted(header->format) + " does not read: " + format.problem().message);
        }
        if (base::Status st = block(s, *header, header_line, *format); !st) return st;
        after_block = true;
        // The end of the file right after a block is a good end: the end-of-data line is not
        // required.
        if (!lines_.next_filled(line)) return {};
        // Titles and data headers are ruled out before the test for a surplus value. A data header
        // starts with its count, which a narrow first field would read as a number: five columns
        // of "7000  velocity pts" hold "7000 ".
        if (read_title(line)) return look_ahead(line);
        if (read_data_header(line)) continue;
        // The end-of-data line: it must not be a value too many.
        FieldNumber number;
        // The line is cut by the block's own format and its first field alone is judged: a number
        // there is a value beyond the count, other text passes as the end-of-data line.
        if (read_descriptor_field(field_text(line, format->fields[0]), format->fields[0], number) ==
            FieldState::number) {
          return base::problem_at(file_, lines_.number(),
                                  "more than the " + std::to_string(header->count) +
                                      " values announced on line " + std::to_string(header_line),
                                  "correct the count or remove the extra values");
        }
        after_block = false;
      } else if (read_title(line)) {
        return look_ahead(line);
      } else if (after_block) {
        after_block = false;
      } else {
        // Reached by a first line after the comments, or a line after the end-of-data line, that
        // is neither a data header nor a title.
        return cosmos_problem(file_, lines_.number(),
                              "expected a data header ('7000  acceleration pts, approx 70 secs, "
                              "units=cm/sec2(04),Format=(8F10.5)') or the next channel's text "
                              "header, found " +
                                  quoted(trim(line)));
      }
      if (!lines_.next_filled(line)) return {};
    }
  }

  // Keeps the next section's title for read(), since the cursor has already gone past it.
  // has_ahead_ left false tells read() that there is no further section.
  base::Status look_ahead(std::string_view line) {
    ahead_ = line;
    has_ahead_ = true;
    return {};
  }

  // One data block: an acceleration's samples become a channel; any other series is read past.
  base::Status block(Section& s, const DataHeader& header, long header_line,
               const LineLayout& format) {
    // The words of the data header decide, not the section's title, so an acceleration block under
    // a velocity title becomes a channel too.
    const Kind kind = kind_of(header.kind_words);
    const std::string units_upper = upper(header.units);
    if (kind == Kind::raw_counts || units_upper.starts_with("COUNT")) {
      return base::problem_at(
          file_, header_line,
          "raw counts (units " + quoted(header.units) + "), not an acceleration",
          "give the record's corrected (V2) or uncorrected (V1) acceleration file");
    }
    Block block;
    block.count = header.count;
    block.announced_line = header_line;
    block.layout_hint = kLayoutHint;
    if (kind == Kind::velocity_or_displacement) {
      block.what = upper(header.kind_words).find("VELOC") != std::string::npos
                       ? "velocity values"
                       : "displacement values";
      // The values are dropped but still read by the format, which takes the cursor past them and
      // checks the block. Neither the unit nor the sampling interval is asked for.
      return read_block(lines_, file_, format, block,
                        [](FieldState, const FieldNumber&, long, std::string_view) {
                          return base::Status{};
                        });
    }
    if (kind != Kind::acceleration) {
      return cosmos_problem(file_, header_line,
                            "the data header names no series this reader reads (acceleration, "
                            "velocity, displacement): " +
                                quoted(header.kind_words));
    }
    if (s.acceleration_read) {
      return cosmos_problem(file_, header_line, "a second acceleration block in one channel");
    }
    s.acceleration_read = true;
    Channel channel;
    channel.name = s.name;
    channel.wants_wide = wide_;
    // Unit and step are settled before the samples, so a bad header is reported without reading
    // the block. They are asked for here and not with the headers, so that a section without
    // acceleration needs neither.
    if (base::Status st = unit(header, header_line, channel.unit); !st) return st;
    if (base::Status st = step(s, channel); !st) return st;
    block.what = "acceleration values";
    const std::size_t expected = std::min(static_cast<std::size_t>(header.count), samples_limit_);
    channel.samples.reserve(expected);
    channel.lines.reserve(expected);
    if (base::Status st = read_block(lines_, file_, format, block,
                               [&](FieldState, const FieldNumber& number, long line,
                                   std::string_view text) -> base::Status {
                                 float value = 0;
                                 if (!to_float(number, value)) {
                                   return base::problem_at(
                                       file_, line,
                                       quoted(trim(text)) + " lies beyond the range of floats",
                                       "correct the value");
                                 }
                                 channel.samples.push_back(value);
                                 channel.lines.push_back(line);
                                 // One double for each sample, so that wide, samples and lines
                                 // share their indices.
                                 if (channel.wants_wide) {
                                   to_double(number, channel.wide.emplace_back());
                                 }
                                 return {};
                               });
        !st) {
      return st;
    }
    // Added once the whole block is read, so channels_ holds complete channels only.
    channels_.push_back(std::move(channel));
    return {};
  }

  // A unit may come as a name, as a code, or as both. A name alone must be one the readers know,
  // "(04)" alone is enough, and for "cm/sec2(04)" the two must agree.
  base::Status unit(const DataHeader& header, long line, std::string& unit) {
    const std::string_view units = header.units;
    if (units.empty()) {
      return cosmos_problem(file_, line, "the data header names no unit (units=...)");
    }
    const std::size_t open = units.find('(');
    const std::string_view name = trim(units.substr(0, open));
    const std::string named = unit_named(name);
    if (open == std::string_view::npos) {
      if (!named.empty()) {
        unit = named;
        return {};
      }
      return base::problem_at(
          file_, line, "unknown unit " + quoted(units),
          "the readers take g, m/s2, cm/s2 and mm/s2; convert the record to one");
    }
    const std::size_t close = units.find(')', open);
    long code = 0;
    if (close == std::string_view::npos ||
        !read_count(trim(units.substr(open + 1, close - open - 1)), 999, code)) {
      return cosmos_problem(file_, line, "the unit code in " + quoted(units) + " is not a number");
    }
    if (code == kCodeCounts) {
      return base::problem_at(
          file_, line, "raw counts (units " + quoted(units) + "), not an acceleration",
          "give the record's corrected (V2) or uncorrected (V1) acceleration file");
    }
    const char* coded = code == kCodeG ? kUnitG : code == kCodeCentimetre ? kUnitCentimetre : "";
    if (*coded == '\0') {
      return base::problem_at(
          file_, line, "unknown unit code " + std::to_string(code) + " in " + quoted(units),
          "the COSMOS codes read are 02 (g) and 04 (cm/s2); convert the record to "
          "one of them");
    }
    // Compares the text of the two units. A name the readers do not know fails here even beside a
    // good code, as unit_named gives an empty string for it.
    if (!name.empty() && named != coded) {
      return base::problem_at(file_, line,
                              "the unit name " + quoted(name) + " does not match its code " +
                                  std::to_string(code) + " (" + coded + ")",
                              "correct the data header's unit");
    }
    unit = coded;
    return {};
  }

  // Gives the channel its step in seconds from the interval in milliseconds. Three cases are told
  // apart: no value at all, the file's own mark for an unknown value, and a number that cannot be
  // a step.
  base::Status step(const Section& s, Channel& channel) {
    if (!s.interval) {
      return base::problem_at(file_, s.interval_line,
                              "the real header gives no sampling interval (its value 62)",
                              "the record cannot be read without its step; get a complete file");
    }
    double interval = 0;
    const bool finite = to_double(*s.interval, interval);
    // Exact equality is enough here: "-999.0" and "-999.000000" are read to the same double. The
    // test precedes the one for a positive number, which would report -999 as a wrong interval
    // instead of an unknown one.
    if (finite && s.unknown_real && interval == *s.unknown_real) {
      return base::problem_at(file_, s.interval_line,
                              "the sampling interval (real header value 62) is unknown in the file",
                              "the record cannot be read without its step; get a complete file");
    }
    FieldNumber seconds = *s.interval;
    // Milliseconds become seconds by moving the decimal exponent, not by dividing: 5 becomes 5e-3
    // and is rounded once, to the float nearest 0.005. A division of an already rounded value
    // could round a second time.
    if (!seconds.digits.empty()) seconds.exponent -= 3;
    // Written as !(x > 0) so that a value that is not a number fails as well. The test of
    // channel.dt catches an interval above 0 that becomes 0 as a float.
    if (!finite || !(interval > 0) || !to_float(seconds, channel.dt) || !(channel.dt > 0)) {
      return base::problem_at(
          file_, s.interval_line,
          "the sampling interval (real header value 62) is not a positive number "
          "of milliseconds",
          "correct the interval");
    }
    channel.dt_line = s.interval_line;
    // The same decimal value as dt, converted straight to double and not by way of the float.
    to_double(seconds, channel.stated_dt);
    return {};
  }

  // A reference, not a copy: the name passed in must outlive the Reader.
  const std::string& file_;
  Lines lines_;
  bool wide_;
  std::vector<Channel> channels_;
  std::size_t samples_limit_ = 0;
  // Has a meaning only while has_ahead_ is true.
  std::string_view ahead_;
  bool has_ahead_ = false;
};

}  // namespace

// Builds a new Reader for each call, so nothing carries over from one file to the next.
base::Result<std::vector<Channel>> parse_cosmos(const std::string& file, std::string_view bytes,
                                                bool wide) {
  return Reader(file, bytes, wide).read();
}

}  // namespace formats
