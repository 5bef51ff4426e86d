/*
 * Reads an SMC file into one channel per component. A single forward-only line cursor drives the
 * whole parse: each component is taken as title, text lines, integer header, real header, comment
 * lines and samples, in that order, and the two headers supply the comment count, sample count and
 * rate that the later steps need. After the samples, the next filled line must be the title of
 * another component, or the read fails. Any failure is returned as a problem at a line of the
 * file, and the channels read so far are dropped.
 */
#include "formats/smc.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "formats/format_table.h"
#include "formats/descriptor_fields.h"
#include "formats/text.h"

namespace formats {
namespace {

const char kGiveAcceleration[] = "give the record's corrected accelerogram (2 CORRECTED ACCELEROGRAM)";

// The fixed layout of a component: its text lines, then blocks of fixed-width fields.
constexpr long kTextLines = 11;
// With the constants below, the integers take 48 / 8 = 6 lines and the reals 50 / 5 = 10. The
// samples carry a count of 0 because theirs comes from the integer header.
struct FieldBlock {
  long count;  // fields in the block (the samples: as the header says)
  std::size_t per_line;
  std::size_t width;
  DescriptorField::Kind kind;
};
constexpr FieldBlock kIntegerHeader{48, 8, 10, DescriptorField::Kind::integer};
constexpr FieldBlock kRealHeader{50, 5, 15, DescriptorField::Kind::real};
constexpr FieldBlock kSampleFields{0, 8, 10, DescriptorField::Kind::real};

LineLayout fields_of(const FieldBlock& fields) {
  return fixed_fields(fields.per_line, fields.width, fields.kind);
}
// Where the header gives what the reader needs (0-based).
constexpr long kCommentCountIndex = 15;
// Index 16 at eight fields a line is the first field of the third integer line; index 15 is the
// last field of the second.
constexpr long kSampleCountIndex = 16;
constexpr long kRateIndex = 1;
// The values that mean "unknown".
constexpr std::int64_t kUnknownInteger = -32768;
// Compared for equality in step(), so only a field that converts to this very double counts as
// unknown.
constexpr double kUnknownReal = 1.7e38;
constexpr long kMaxComments = 10'000'000;

// A problem with no other hint than that the file may not be SMC at all.
base::Problem smc_problem(const std::string& file, long line, std::string message) {
  return base::problem_at(file, line, std::move(message), format_hint(Format::smc));
}

enum class Kind { corrected, uncorrected, raw, other_series, spectra, unknown };

// What line 1 names: "2 CORRECTED ACCELEROGRAM", "1 UNCORRECTED ACCELEROGRAM", ...
Kind kind_of(std::string_view line) {
  const std::string words = upper(line);
  auto has = [&](const char* word) { return words.find(word) != std::string::npos; };
  // The order of the tests matters. Spectra and velocity or displacement are settled before the
  // word ACCELEROGRAM is required, and UNCORRECTED is looked for before CORRECTED because it
  // contains it: "1 UNCORRECTED ACCELEROGRAM" would otherwise pass as corrected.
  if (has("SPECTR")) return Kind::spectra;
  if (has("VELOCITY") || has("DISPLACEMENT")) return Kind::other_series;
  if (!has("ACCELEROGRAM")) return Kind::unknown;
  if (has("UNCORRECTED")) return Kind::uncorrected;
  if (has("CORRECTED")) return Kind::corrected;
  if (has("RAW") || has("COUNT")) return Kind::raw;
  return Kind::unknown;
}

// Whether `line` starts a component: a kind code, then the kind's words.
bool is_title(std::string_view line) {
  const std::vector<std::string_view> words = split_blanks(line);
  long code = 0;
  // Asked only about lines that follow a component's samples. The first line of the file goes
  // straight to component(), which judges it by kind_of alone and so does not insist on the code.
  return words.size() >= 2 && read_count(words[0], 99, code) && kind_of(line) != Kind::unknown;
}

// "... component=   up": the word after "component=", or "" when there is none.
std::string component_name(std::string_view line) {
  const std::size_t at = upper(line).find("COMPONENT");
  if (at == std::string::npos) return "";
  // 9 is the length of COMPONENT. The position comes from the capitalised copy but cuts the line
  // as written, so the name keeps its own case: "component=   up" leaves "=   up" and gives "up".
  std::string_view rest = line.substr(at + 9);
  rest = trim(rest);
  if (!rest.starts_with('=')) return "";
  const std::vector<std::string_view> words = split_blanks(rest.substr(1));
  if (words.empty()) return "";
  // A word with control or non-ASCII characters is not taken as a name, and the caller goes on to
  // the next text line.
  const bool printable = std::all_of(words[0].begin(), words[0].end(),
                                     [](char c) { return c >= 0x20 && c < 0x7f; });
  return printable ? std::string(words[0]) : "";
}

// A header value as read: a number (or none, for a blank field) and its line.
struct HeaderValue {
  std::optional<FieldNumber> number;
  long line = 0;
};

// Good for one read(): the cursor only moves forward, and the channels are moved out at the end.
// The file name is held by reference and must outlive the reader.
class Reader {
 public:
  Reader(const std::string& file, std::string_view bytes, bool wide)
      : file_(file), lines_(bytes), samples_limit_(bytes.size() / kSampleFields.width + 1),
        wide_(wide) {}

  base::Result<std::vector<Channel>> read() {
    std::string_view line;
    if (!lines_.next_filled(line)) return smc_problem(file_, 0, "the file is empty");
    for (;;) {
      // On success component() leaves the cursor on the last line it used, so the next filled line
      // is either another title or something that does not belong there.
      if (base::Status st = component(line, lines_.number()); !st) return st.problem();
      if (!lines_.next_filled(line)) break;
      if (!is_title(line)) return after_samples(line);
    }
    return std::move(channels_);
  }

 private:


  // What follows the samples: a value too many, or text.
  base::Problem after_samples(std::string_view line) const {
    // The first sample-wide field of the line decides: if it reads as a number, the announced
    // count was too small for the data; otherwise the line is treated as stray text.
    const LineLayout format = fields_of(kSampleFields);
    FieldNumber number;
    if (read_descriptor_field(field_text(line, format.fields[0]), format.fields[0], number) ==
        FieldState::number) {
      return base::problem_at(file_, lines_.number(),
                              "more than the " + std::to_string(last_count_) +
                                  " samples announced on line " + std::to_string(last_count_line_),
                              "correct the count or remove the extra values");
    }
    return smc_problem(file_, lines_.number(),
                       "after the " + std::to_string(last_count_) + " samples, " +
                           quoted(trim(line)) + " is not the header of another component");
  }

  base::Status component(std::string_view title, long title_line) {
    const Kind kind = kind_of(title);
    if (base::Status st = refuse_kind(kind, title, title_line); !st) return st;
    Channel channel;
    channel.wants_wide = wide_;
    std::string_view line;
    for (long k = 2; k <= kTextLines; ++k) {
      if (base::Status st = next_needed(lines_, file_, line, "the 11 text lines starting on line " +
                                            std::to_string(title_line));
          !st) {
        return st;
      }
      if (channel.name.empty()) channel.name = component_name(line);
    }
    if (channel.name.empty()) channel.name = std::string(base_name(file_));
    std::vector<HeaderValue> integers, reals;
    if (base::Status st = header(kIntegerHeader, "header integers", integers); !st) return st;
    if (base::Status st = header(kRealHeader, "header reals", reals); !st) return st;
    long comment_count = 0, sample_count = 0;
    if (base::Status st = count(integers[kCommentCountIndex], "number of comment lines (integer 16)",
                          kMaxComments, comment_count);
        !st) {
      return st;
    }
    if (base::Status st = count(integers[kSampleCountIndex], "number of samples (integer 17)",
                          kSmcMaxPoints, sample_count);
        !st) {
      return st;
    }
    // Checked before the comments and samples are read, so a record without a usable rate is
    // refused before its data are parsed.
    if (base::Status st = step(kind, reals[kRateIndex], channel); !st) return st;
    if (base::Status st = comments(comment_count); !st) return st;
    channel.unit = kUnitCentimetre;
    // Set before samples(), which cites the line of the count, and kept after this component ends,
    // because after_samples() reports both values.
    last_count_ = sample_count;
    last_count_line_ = integers[kSampleCountIndex].line;
    if (base::Status st = samples(sample_count, channel); !st) return st;
    channels_.push_back(std::move(channel));
    return {};
  }

  // Kinds that are recognised but hold no acceleration are told which file to give instead; an
  // unknown kind gets the format hint, since the file may not be SMC.
  base::Status refuse_kind(Kind kind, std::string_view title, long line) const {
    switch (kind) {
      case Kind::corrected:
      case Kind::uncorrected:
        return {};
      case Kind::raw:
        return base::problem_at(file_, line,
                                quoted(trim(title)) + ": raw counts, not an acceleration",
                                kGiveAcceleration);
      case Kind::other_series:
        return base::problem_at(
            file_, line, quoted(trim(title)) + ": a velocity or displacement, not an acceleration",
            kGiveAcceleration);
      case Kind::spectra:
        return base::problem_at(file_, line, quoted(trim(title)) + ": spectra, not a record",
                                kGiveAcceleration);
      case Kind::unknown:
        break;
    }
    return smc_problem(file_, line,
                       "expected an SMC kind on line 1 ('2 CORRECTED ACCELEROGRAM'), found " +
                           quoted(trim(title)));
  }

  base::Status header(const FieldBlock& fields, const char* what, std::vector<HeaderValue>& values) {
    const LineLayout format = fields_of(fields);
    Block block;
    block.what = what;
    block.count = fields.count;
    // Blank fields must still arrive as entries: values then holds one element per field, and the
    // fixed header indices stay right.
    block.blanks_allowed = true;
    block.layout_hint = "SMC writes them " + std::to_string(fields.per_line) + " a line in " +
                        std::to_string(fields.width) + "-character fields; correct the file";
    values.reserve(static_cast<std::size_t>(fields.count));
    return read_block(lines_, file_, format, block,
                      [&](FieldState state, const FieldNumber& number, long line,
                          std::string_view) {
                        HeaderValue value;
                        if (state == FieldState::number) value.number = number;
                        // Kept for a blank field too, so that a missing count or rate can be
                        // reported at its line.
                        value.line = line;
                        values.push_back(std::move(value));
                        return base::Status{};
                      });
  }

  base::Status count(const HeaderValue& value, const char* what, long limit, long& out) const {
    std::int64_t n = 0;
    // The unknown marker is tested before the range, so -32768 is reported as unknown while -5 is
    // reported as not a count. Zero passes.
    if (!value.number || !to_integer(*value.number, n) || n == kUnknownInteger) {
      return base::problem_at(file_, value.line, std::string("the ") + what + " is unknown",
                              "the file cannot be read without it; get a complete file");
    }
    if (n < 0 || n > limit) {
      return smc_problem(file_, value.line,
                         std::string("the ") + what + " " + std::to_string(n) + " is not a count");
    }
    out = static_cast<long>(n);
    return {};
  }

  base::Status step(Kind kind, const HeaderValue& rate, Channel& channel) const {
    double value = 0;
    const bool known = rate.number && to_double(*rate.number, value) && value != kUnknownReal;
    // Written as a negation so that a NaN is refused along with zero and negative rates.
    if (!known || !(value > 0)) {
      if (kind == Kind::uncorrected) {
        return base::problem_at(
            file_, rate.line,
            "an uncorrected record without a sampling rate (real 2): digitised "
            "from film and unevenly sampled, not a record to compute spectra from",
            "give the corrected accelerogram (2 CORRECTED ACCELEROGRAM) of this "
            "record, sampled at a constant rate");
      }
      return base::problem_at(file_, rate.line,
                              known ? "the sampling rate (real 2) is not above zero"
                                    : "the sampling rate (real 2) is unknown",
                              "the record cannot be read without its rate; get a complete file");
    }
    // The float step is derived from the field itself, not from the double above, and a reciprocal
    // that no float holds is refused.
    if (!reciprocal_to_float(*rate.number, channel.dt)) {
      return base::problem_at(file_, rate.line,
                              "the sampling rate (real 2) gives no step a float holds",
                              "correct the rate, in samples per second");
    }
    channel.dt_line = rate.line;
    double rate_value = 0;
    // The rate is above zero by now, so the division is defined: 200 samples per second give 0.005
    // s.
    if (to_double(*rate.number, rate_value)) channel.stated_dt = 1 / rate_value;
    return {};
  }

  base::Status comments(long count) {
    return read_comment_lines(lines_, file_, count, "the " + std::to_string(count) +
                              " comment lines starting on line " +
                              std::to_string(lines_.number() + 1),
                              "the header announces (integer 16)",
                              "correct the number of comment lines (integer 16)");
  }

  base::Status samples(long count, Channel& channel) {
    const LineLayout format =
        fields_of(kSampleFields);
    Block block;
    block.what = "samples";
    block.count = count;
    block.announced_line = last_count_line_;
    block.layout_hint = "SMC writes the samples 8 a line in 10-character fields; correct the file";
    // The announced count alone does not set the memory reserved: 5000 samples announced in a file
    // of 1000 bytes reserve 1000 / 10 + 1 = 101 entries.
    const std::size_t expected = std::min(static_cast<std::size_t>(count), samples_limit_);
    channel.samples.reserve(expected);
    channel.lines.reserve(expected);
    return read_block(lines_, file_, format, block,
                      [&](FieldState, const FieldNumber& number, long line,
                          std::string_view text) -> base::Status {
                        float value = 0;
                        if (!to_float(number, value)) {
                          return base::problem_at(
                              file_, line, quoted(trim(text)) + " lies beyond the range of floats",
                              "correct the value");
                        }
                        // Samples and lines grow together, so an index means the same sample in
                        // both.
                        channel.samples.push_back(value);
                        channel.lines.push_back(line);
                        // The element is added first and filled in place, which keeps wide as long
                        // as samples; Component::doubles() picks the wide values by that equality
                        // of sizes.
                        if (channel.wants_wide) to_double(number, channel.wide.emplace_back());
                        return {};
                      });
  }

  const std::string& file_;
  Lines lines_;
  std::size_t samples_limit_;
  bool wide_;
  std::vector<Channel> channels_;
  long last_count_ = 0;
  long last_count_line_ = 0;
};

}  // namespace

base::Result<std::vector<Channel>> parse_smc(const std::string& file, std::string_view bytes,
                                             bool wide) {
  return Reader(file, bytes, wide).read();
}

}  // namespace formats
