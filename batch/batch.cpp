#include "batch/batch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "batch/cleanup.h"
#include "batch/console.h"
#include "batch/long_form.h"
#include "batch/manifest.h"
#include "batch/processed.h"
#include "batch/report_pieces.h"
#include "companion/computation.h"
#include "companion/output_files.h"
#include "companion/program_record.h"
#include "companion/rows.h"
#include "companion/table_text.h"
#include "engine/rotd.h"
#include "engine/spectrum_sweep.h"
#include "formats/input.h"
#include "formats/precision.h"
#include "formats/text.h"
#include "measures/fourier.h"
#include "measures/intensity.h"
#include "measures/units.h"
#include "textio/decimal.h"

namespace batch {
namespace {

using companion::Folder;
using companion::Target;
using companion::TempFile;
using companion::same_file;
using companion::target_of;

// Records read ahead wait for a worker while their samples take at most this many bytes in all;
// a record larger than that alone waits when no other does, so that it runs too.
constexpr std::size_t kQueuedBytes = std::size_t{64} << 20;
// The bytes a record holds besides its samples: its names, its checksums, the job itself.
constexpr std::size_t kRecordOverheadBytes = 1024;
// A long form's lines of a record are handed to its writer in pieces of about this size.
constexpr std::size_t kLongFormPieceBytes = std::size_t{1} << 20;
// The lines a long form keeps of the records after the one being written, in all; a worker whose
// record would keep more waits until its record's turn.
constexpr std::size_t kLongFormKeptBytes = std::size_t{32} << 20;
// How often the progress line is brought up to date while nothing else happens.
constexpr auto kRefreshInterval = std::chrono::milliseconds(250);

struct Input {
  std::size_t index = 0;
  std::string argument;
  std::vector<std::string> files;       // empty when the argument could not be resolved
  std::optional<base::Problem> unresolved;
  std::string stem;
  std::vector<std::string> tables;      // one name per damping
};

struct InputFile {
  std::string name;
  dev_t device;
  ino_t inode;
};

struct RecordJob {
  const Input* input = nullptr;
  formats::Record record;
  std::vector<std::string> digests;  // of each file's bytes as they were read
  std::size_t held_bytes = 0;        // what it holds while it waits (held_bytes_of)
};

// What a record read takes no more once its checks are done: the line of each sample and the
// times (the spectra use the step alone); the samples' spare capacity.
void keep_samples_only(formats::Record& record) {
  std::vector<long>().swap(record.sample_lines);
  std::vector<float>().swap(record.time);
  for (formats::Component& component : record.components) {
    component.samples.shrink_to_fit();
    component.wide.shrink_to_fit();
    std::vector<long>().swap(component.lines);
  }
}

// The memory a record read holds while it waits for a worker.
std::size_t held_bytes_of(const RecordJob& job) {
  std::size_t bytes = kRecordOverheadBytes;
  for (const formats::Component& component : job.record.components) {
    bytes += component.samples.capacity() * sizeof(float);
    bytes += component.wide.capacity() * sizeof(double);
  }
  bytes += job.record.time.capacity() * sizeof(float);
  bytes += job.record.sample_lines.capacity() * sizeof(long);
  return bytes;
}

// The name a record's tables are named by: its first file's name without the extension.
std::string stem_of(const std::string& file) {
  std::string name(formats::base_name(file));
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

std::string plural(std::size_t count, const char* noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// A path made absolute and normal, its existing part with symbolic links resolved, for telling
// whether two names are one file before either exists.
// Both sides are made absolute first: a relative name whose first folder does not exist yet
// would otherwise stay relative, and never equal the absolute name of the same file.
std::string canonical_path(const std::string& path) {
  std::error_code code;
  const std::filesystem::path absolute = std::filesystem::absolute(path, code).lexically_normal();
  std::filesystem::path canonical = std::filesystem::weakly_canonical(absolute, code);
  if (code) canonical = absolute;
  return canonical.lexically_normal().string();
}

std::string parent_folder(const std::string& path) {
  const std::string parent = std::filesystem::path(path).parent_path().string();
  return parent.empty() ? "." : parent;
}


// A long form, written in the order of the inputs while the records are computed in any order.
// The record whose turn it is writes its lines straight into the file as they come; the records
// after it keep theirs until their turn, at most kLongFormKeptBytes in all: a worker whose
// record would keep more waits. No worker waits for ever: the earliest record any worker holds
// is the turn of every long form it has lines for (the records are taken in order, and every
// earlier one is done). The header is written with the first lines: a batch in which every
// record failed leaves an older long form as it is.
class LongFormWriter {
 public:
  LongFormWriter(const Folder& folder, std::size_t slot, std::size_t records,
                 std::string_view header)
      : file_(folder, cleanup_in(slot)), records_(records), header_(header) {}

  // Makes the file, or opens the pipe or device `stream` (empty: none) to write directly.
  base::Status start(const std::string& stream) {
    return stream.empty() ? file_.create() : file_.open_stream(stream);
  }

  // The next lines of record `index`, in their order; waits while they cannot be kept.
  void append(std::size_t index, std::string lines) {
    if (lines.empty()) return;
    std::unique_lock lock(mutex_);
    turn_.wait(lock, [&] { return index == next_ || kept_ + lines.size() <= kLongFormKeptBytes; });
    if (index == next_) {
      write(lines);
      return;
    }
    kept_ += lines.size();
    waiting_[index].pieces.push_back(std::move(lines));
  }

  // Record `index` has given all its lines (none for a failed record): the records whose turn
  // follows and that are done are written.
  void end(std::size_t index) {
    std::lock_guard lock(mutex_);
    waiting_[index].ended = true;
    while (next_ < records_) {
      auto found = waiting_.find(next_);
      if (found == waiting_.end()) break;  // not begun: its lines go straight in
      for (std::string& piece : found->second.pieces) {
        write(piece);
        kept_ -= piece.size();
      }
      found->second.pieces.clear();
      if (!found->second.ended) break;  // now its turn: its further lines go straight in
      waiting_.erase(found);
      ++next_;
    }
    turn_.notify_all();
  }

  // Puts the whole file into place (leaves an older one when no record gave lines). Else the
  // system's message.
  base::Status finish(const std::string& name) {
    std::lock_guard lock(mutex_);
    if (!written_ok_ || !written_) {
      file_.discard();
      return written_ok_;
    }
    return file_.commit(name);
  }

 private:
  // The lines of a record whose turn has not come.
  struct Waiting {
    std::vector<std::string> pieces;
    bool ended = false;
  };

  // Writes `lines` into the file (the header first); after a failure, nothing more.
  void write(std::string_view lines) {
    if (!written_ok_ || lines.empty()) return;
    if (!written_) {
      written_ok_ = file_.write(header_);
      if (!written_ok_) return;
      written_ = true;
    }
    written_ok_ = file_.write(lines);
  }

  std::mutex mutex_;
  std::condition_variable turn_;
  TempFile file_;
  std::size_t records_;
  std::map<std::size_t, Waiting> waiting_;
  std::size_t kept_ = 0;  // the bytes of the pieces in waiting_
  std::size_t next_ = 0;  // the record whose turn it is
  bool written_ = false;
  base::Status written_ok_;  // the first failed write's problem, if any
  std::string_view header_;
};

// The lines of one record for one long form, handed to its writer in pieces as they are made
// (none when the long form is not asked for).
class RecordLines {
 public:
  RecordLines(LongFormWriter* writer, std::size_t index) : writer_(writer), index_(index) {}
  RecordLines(const RecordLines&) = delete;
  RecordLines& operator=(const RecordLines&) = delete;
  // Hands over what is left and tells the writer the record is done.
  ~RecordLines() {
    if (writer_ == nullptr) return;
    writer_->append(index_, std::move(text_));
    writer_->end(index_);
  }

  // The text the append_*_long_form functions add lines to; hand_over() after each.
  std::string& text() { return text_; }
  // Hands the lines made so far to the writer once they make a piece.
  void hand_over() {
    if (writer_ == nullptr || text_.size() < kLongFormPieceBytes) return;
    writer_->append(index_, std::move(text_));
    text_ = std::string();
  }

 private:
  LongFormWriter* writer_;
  std::size_t index_;
  std::string text_;
};

// The lines a record adds to each long form.
struct LongFormLines {
  RecordLines spectra, measures, fas;
};

// The samples of the horizontal pair (components 1 and 2) RotD takes: the shorter length of the
// two. `note` says so when their lengths differ (else it is left empty).
std::size_t rotd_length(const formats::Record& record, std::string& note) {
  const std::size_t first = record.components[0].samples.size();
  const std::size_t second = record.components[1].samples.size();
  const std::size_t shorter = std::min(first, second);
  if (first != second) {
    note = record.files[0] + ": RotD of components " + formats::quoted(record.components[0].name) +
           " (" + std::to_string(first) + " samples) and " +
           formats::quoted(record.components[1].name) + " (" + std::to_string(second) +
           " samples) over the first " + std::to_string(shorter) + " samples of each";
  }
  return shorter;
}

// Component c of a record as one series of its first `samples` samples, in precision T.
template <class T>
companion::Series<T> series_of(std::span<const T> samples, std::size_t count) {
  return {samples.first(count), 1, count};
}
companion::Series<float> pair_of(const formats::Record& record, std::size_t c,
                                 std::size_t samples) {
  return series_of<float>(record.components[c].samples, samples);
}

// The RotD of the pseudo-spectral acceleration of components 1 and 2 of a record over their
// first `pair` samples at every period of the long form: for each damping, the percentiles'
// values one after another (on this thread: records are computed in parallel already).
std::vector<std::vector<float>> rotd_psa(const formats::Record& record, std::size_t pair,
                                         const Options& options) {
  std::vector<float> percentiles;
  for (const RotdPercentile& percentile : options.rotd) percentiles.push_back(percentile.p);
  const std::span<const float> periods = options.periods.periods;
  std::vector<std::vector<float>> psa(options.dampings.size());
  for (std::size_t d = 0; d < options.dampings.size(); ++d) {
    psa[d].resize(percentiles.size() * periods.size());
    // Every argument is checked before: the percentiles by the options, the components hold
    // `pair` samples at least.
    static_cast<void>(companion::rotd_spectra<float>(
        {pair_of(record, 0, pair), pair_of(record, 1, pair), pair, record.dt,
         options.dampings[d].h, periods, percentiles, engine::kRotdAngles, false,
         engine::Oversampling::none, 1},
        {psa[d], {}}));
  }
  return psa;
}

// The long form's RotD lines of a record: for each percentile and damping, rotd_psa's values.
void append_rotd(RecordLines& out, const std::string& stem,
                 const std::vector<std::vector<float>>& psa, const Options& options,
                 std::string_view unit, Usable usable) {
  const std::size_t periods = options.periods.periods.size();
  for (std::size_t q = 0; q < options.rotd.size(); ++q) {
    for (std::size_t d = 0; d < options.dampings.size(); ++d) {
      append_rotd_long_form(out.text(), stem, "RotD" + options.rotd[q].text,
                            options.dampings[d].text, options.periods.nominal,
                            std::span<const float>(psa[d]).subspan(q * periods, periods), unit,
                            usable);
      out.hand_over();
    }
  }
}

// ---- --numerics double ----------------------------------------------------------------------

// A number as typed, read to the nearest double (the options checked it already).
double decimal_of(std::string_view text) {
  double value = 0;
  textio::parse_number_text(text, value);
  return value;
}

// The numbers of the options as the decimals typed: dampings, the long form's periods (their
// nominal texts) and the RotD percentiles.
struct DecimalOptions {
  std::vector<double> dampings, periods, percentiles;

  explicit DecimalOptions(const Options& options) {
    for (const Damping& damping : options.dampings) dampings.push_back(decimal_of(damping.text));
    for (const std::string& nominal : options.periods.nominal) {
      periods.push_back(decimal_of(nominal));
    }
    for (const RotdPercentile& p : options.rotd) percentiles.push_back(decimal_of(p.text));
  }
};

// The long-form lines of one record in double precision: the samples as read (the nearest double
// of each sample's text where the reader gives it, else its float widened exactly), the step as
// the file states it (Record::stated_dt). Each component is swept
// alone over all of its own samples at each damping (its peaks do not depend on the others), so
// that the rows of one component and damping are held at a time. `note` says when RotD takes
// the shorter of two lengths.
void append_double_long_form(RecordLines& out, const std::string& stem,
                             const formats::Record& record, const Options& options,
                             const DecimalOptions& numbers, std::string& note, Usable usable) {
  std::vector<std::vector<double>> samples;
  const double dt = record.double_step();
  for (const formats::Component& component : record.components) samples.push_back(component.doubles());
  const engine::Oversampling oversampling =
      options.oversample ? engine::Oversampling::automatic : engine::Oversampling::none;
  const std::size_t periods = numbers.periods.size();
  const std::size_t dampings = numbers.dampings.size();
  // Every argument is checked before (the options), so that no computation here has a problem.
  for (std::size_t c = 0; c < samples.size(); ++c) {
    std::vector<double> sa(dampings * periods), sv(sa.size()), sd(sa.size()), psa(sa.size()),
        psv(sa.size());
    static_cast<void>(companion::response_spectra<double>(
        {series_of<double>(samples[c], samples[c].size()), dt, numbers.dampings, numbers.periods,
         oversampling, 1},
        {sa, sv, sd, psa, psv}));
    std::vector<engine::SpectrumRow<double>> rows(periods);
    for (std::size_t d = 0; d < dampings; ++d) {
      for (std::size_t i = 0; i < periods; ++i) {
        rows[i].period = numbers.periods[i];
        rows[i].sa[c] = sa[d * periods + i];
        rows[i].sv[c] = sv[d * periods + i];
        rows[i].sd[c] = sd[d * periods + i];
      }
      append_long_form(out.text(), stem, record.components[c].name, options.dampings[d].text,
                       options.periods.nominal, rows, static_cast<int>(c), record.unit, usable);
      out.hand_over();
    }
  }
  if (samples.size() < 2 || options.rotd.empty()) return;
  const std::size_t pair = rotd_length(record, note);
  std::vector<std::vector<double>> psa(dampings);
  for (std::size_t d = 0; d < dampings; ++d) {
    psa[d].resize(numbers.percentiles.size() * periods);
    static_cast<void>(companion::rotd_spectra<double>(
        {series_of<double>(samples[0], pair), series_of<double>(samples[1], pair), pair, dt,
         numbers.dampings[d], numbers.periods, numbers.percentiles, engine::kRotdAngles, false,
         oversampling, 1},
        {psa[d], {}}));
  }
  for (std::size_t q = 0; q < numbers.percentiles.size(); ++q) {
    for (std::size_t d = 0; d < dampings; ++d) {
      append_rotd_long_form(out.text(), stem, "RotD" + options.rotd[q].text,
                            options.dampings[d].text, options.periods.nominal,
                            std::span<const double>(psa[d]).subspan(q * periods, periods),
                            record.unit, usable);
      out.hand_over();
    }
  }
}

// A component's samples as doubles, for the measures.
std::vector<double> doubles_of(const formats::Component& component) {
  return std::vector<double>(component.samples.begin(), component.samples.end());
}

// The measures' long-form lines of every component of a record (none when `out` is null), and
// the report's rows of them (none when `piece` is null).
void append_measures(RecordLines* out, report::Report* piece, const std::string& stem,
                     const formats::Record& record) {
  const double si = measures::metres_per_second_squared(record.unit);
  for (const formats::Component& component : record.components) {
    const std::vector<double> samples = doubles_of(component);
    measures::IntensityMeasures values;
    static_cast<void>(companion::intensity_measures(
        {series_of<double>(samples, samples.size()), record.dt, si, 1}, {&values, 1}));
    if (out != nullptr) {
      append_measures_long_form(out->text(), stem, component.name, values, record.unit);
      out->hand_over();
    }
    if (piece != nullptr) add_report_measures(*piece, stem, component.name, values, record.unit);
  }
}

// The Fourier spectra of a record's components, smoothed with the default bandwidth at the
// default frequencies.
struct FourierSpectra {
  std::vector<double> frequencies;
  std::vector<std::vector<double>> smoothed;  // per component
};

// The memory the Fourier spectrum of `n` samples takes at once: the transform's plan and work,
// the samples as doubles, the raw amplitudes and the window's five arrays of them.
std::size_t fourier_bytes(std::size_t n) {
  return measures::RealDft::bytes_needed(n) + n * sizeof(double) + 6 * (n / 2) * sizeof(double);
}

// The Fourier spectra of every component of `record` (read from `file`), each over all of its
// own samples (a transform and window per length); or the problem: a default frequency the
// record has no amplitude at, or memory that could not be had for a transform (naming how much
// it asks for). Made before any line of the record is handed on, so that a record that fails
// here leaves none.
base::Result<FourierSpectra> fourier_of(const std::string& file, const formats::Record& record) {
  const double dt = record.dt;
  // At the frequencies of the shortest component, which every component has amplitudes at.
  FourierSpectra out{measures::default_smoothing_frequencies(record.shortest(), dt), {}};
  // The components of one length in one request, which makes the transform's plan and the window
  // once for them all; else each component in its own.
  std::vector<std::vector<double>> series;
  if (record.one_length()) {
    std::vector<double>& all = series.emplace_back();
    for (const formats::Component& component : record.components) {
      all.insert(all.end(), component.samples.begin(), component.samples.end());
    }
  } else {
    for (const formats::Component& component : record.components) {
      series.push_back(doubles_of(component));
    }
  }
  for (const formats::Component& component : record.components) {
    if (const std::string why =
            measures::frequency_problem(out.frequencies, component.samples.size(), dt);
        !why.empty()) {
      return base::problem_at(file, 0, "component " + formats::quoted(component.name) + ": " + why,
                              "--fas needs a record whose Nyquist frequency is above 0.1 Hz");
    }
  }
  const std::size_t per_series = record.one_length() ? record.components.size() : 1;
  for (std::size_t s = 0; s < series.size(); ++s) {
    const formats::Component& first = record.components[s];
    const std::size_t n = first.samples.size();
    std::vector<double> smoothed(per_series * out.frequencies.size());
    try {
      static_cast<void>(companion::fourier_spectra(
          {{series[s], per_series, n}, dt, measures::kDefaultBandwidth, out.frequencies, 1},
          smoothed));
    } catch (const std::bad_alloc&) {
      std::string which = "component " + formats::quoted(first.name);
      if (per_series > 1) {
        which = "components";
        for (const formats::Component& component : record.components) {
          which += which == "components" ? " " : ", ";
          which += formats::quoted(component.name);
        }
      }
      return base::problem_at(
          file, 0,
          "the Fourier spectrum of " + which + " (" + std::to_string(n) + " samples) asks for " +
              std::to_string(fourier_bytes(n) >> 20) + " MiB, more memory than could be had",
          "run it with fewer jobs (-j) or more memory, or leave out --fas");
    }
    for (std::size_t c = 0; c < per_series; ++c) {
      out.smoothed.emplace_back(smoothed.begin() + c * out.frequencies.size(),
                                smoothed.begin() + (c + 1) * out.frequencies.size());
    }
  }
  return out;
}

// The Fourier spectra's long-form lines of every component of a record.
void append_fourier(RecordLines& out, const std::string& stem, const formats::Record& record,
                    const FourierSpectra& fas) {
  for (std::size_t c = 0; c < record.components.size(); ++c) {
    append_fas_long_form(out.text(), stem, record.components[c].name, fas.frequencies,
                         fas.smoothed[c], measures::velocity_unit(record.unit));
    out.hand_over();
  }
}

// One long form the options ask for: its file, the option that names it, and its writer.
struct LongForm {
  const std::string* file;
  const char* option;
  std::string_view header;
  Folder folder;
  std::unique_ptr<LongFormWriter> writer;
};

class Batch {
 public:
  explicit Batch(const Options& options)
      : options_(options),
        decimals_(options),
        console_(isatty(STDERR_FILENO) == 1 && !options.quiet, options.inputs.size()) {}

  int run();

 private:
  base::Status plan();
  base::Status check_outputs();
  base::Status open_outputs();
  void read_records();
  void work(std::size_t worker);
  void add_measures_and_fas(const Input& input, const formats::Record& record,
                            const std::optional<FourierSpectra>& fas, LongFormLines& lines,
                            report::Report* piece);
  bool compute(RecordJob& job, std::size_t worker, std::vector<ManifestEntry>& entries,
               LongFormLines& lines, report::Report& piece);
  bool write_report();
  bool correct(RecordJob& job, std::size_t worker, Usable& usable, std::string& processing);
  base::Status open_long_form(LongForm& form, std::size_t slot);
  LongFormLines lines_of(std::size_t index);
  std::string cannot_write(const std::string& shown, const base::Status& failed) const;
  int finish();

  const Options& options_;
  const DecimalOptions decimals_;  // the numbers of --numerics double
  Console console_;
  std::vector<Input> inputs_;
  std::vector<InputFile> input_files_;
  std::size_t resolved_ = 0;

  Folder out_;
  std::unique_ptr<TempFile> manifest_file_;
  // --write-processed: its folder, and the first of its files' interrupt slots (three a worker).
  std::unique_ptr<Folder> processed_;
  std::size_t processed_slot_ = 0;
  // The long forms: the spectra's (--long-form), the measures' (--measures), the Fourier spectra's
  // (--fas); a writer for each one asked for.
  LongForm long_forms_[3] = {
      {&options_.long_form, "--long-form",
       options_.process ? kProcessedLongFormHeader : kLongFormHeader, {}, nullptr},
      {&options_.measures, "--measures", kMeasuresHeader, {}, nullptr},
      {&options_.fas, "--fas", kFasHeader, {}, nullptr},
  };
  const std::unique_ptr<LongFormWriter>& long_form_ = long_forms_[0].writer;
  std::size_t workers_ = 0;

  std::mutex mutex_;  // guards the queue, the outcomes and the counts below
  std::condition_variable changed_;
  std::deque<RecordJob> queue_;
  std::size_t queued_bytes_ = 0;  // what the records in the queue hold (held_bytes_of)
  bool reading_done_ = false;
  std::size_t records_queued_ = 0;
  std::size_t records_finished_ = 0;
  std::vector<std::vector<ManifestEntry>> entries_;  // per input, in input order
  // The report (--report): its folder and file, and each input's part of it, in input order.
  const bool reporting_ = !options_.report.empty();
  Folder report_folder_;
  std::unique_ptr<TempFile> report_file_;
  std::vector<report::Report> report_pieces_;
  std::size_t tables_written_ = 0;
};

base::Status Batch::plan() {
  std::map<std::string, const Input*> stems;
  for (std::size_t i = 0; i < options_.inputs.size(); ++i) {
    Input& input = inputs_.emplace_back();
    input.index = i;
    input.argument = options_.inputs[i];
    base::Result<std::vector<std::string>> files = formats::resolve_input(input.argument);
    if (!files) {
      input.unresolved = std::move(files).problem();
      continue;
    }
    input.files = std::move(files).value();
    ++resolved_;
    input.stem = stem_of(input.files[0]);
    for (const Damping& damping : options_.dampings) {
      input.tables.push_back(input.stem + "-h" + damping.text + ".csv");
    }
    for (const std::string& file : input.files) {
      struct stat info;
      if (stat(formats::file_of_name(file).c_str(), &info) == 0) {
        input_files_.push_back({file, info.st_dev, info.st_ino});
      }
    }
  }
  for (const Input& input : inputs_) {
    if (input.files.empty()) continue;
    auto [earlier, added] = stems.emplace(input.stem, &input);
    if (!added) {
      return base::problem_of(
          formats::quoted(earlier->second->argument) + " and " + formats::quoted(input.argument) +
          " would both write " + input.tables[0] +
          ": give records of one name in separate batches, each with its own -o folder");
    }
  }
  return {};
}

// No output may replace an input, nor another output.
base::Status Batch::check_outputs() {
  auto replaced_input = [&](const std::string& path) -> const InputFile* {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return nullptr;
    for (const InputFile& file : input_files_) {
      if (file.device == info.st_dev && file.inode == info.st_ino) return &file;
    }
    return nullptr;
  };
  const std::string out = options_.out_dir;
  auto in_out = [&](const std::string& name) {
    return out + (out.ends_with('/') ? "" : "/") + name;
  };
  std::vector<std::string> outputs;  // the tables, the manifest, the long form
  for (const Input& input : inputs_) {
    for (const std::string& table : input.tables) outputs.push_back(in_out(table));
  }
  outputs.push_back(in_out(std::string(kManifestName)));
  const std::size_t manifest = outputs.size() - 1;
  std::vector<const LongForm*> forms;
  for (const LongForm& form : long_forms_) {
    if (form.file->empty()) continue;
    forms.push_back(&form);
    outputs.push_back(*form.file);
  }
  for (std::size_t k = 0; k < outputs.size(); ++k) {
    if (const InputFile* input = replaced_input(outputs[k])) {
      return base::problem_of(
          "the output " + outputs[k] + " would replace the input " + input->name +
          ": write the outputs to another folder (-o) or file (" +
          (k <= manifest ? "--long-form" : forms[k - manifest - 1]->option) + ")");
    }
  }
  std::string what;
  const std::string& manifest_path = outputs[manifest];
  if (const Target target = target_of(AT_FDCWD, manifest_path, &what);
      target == Target::other || target == Target::stream) {
    return base::problem_of(
        "the manifest " + manifest_path + " is " + what +
        ", which the batch never replaces: remove it or write to another folder (-o)");
  }
  for (const LongForm* form : forms) {
    if (target_of(AT_FDCWD, *form->file, &what) == Target::other) {
      return base::problem_of("the long form " + *form->file + " is " + what +
                                 ", which the batch never replaces: give " + form->option +
                                 " a file, a pipe or a device");
    }
  }
  // A long form replaces no table, nor the manifest, nor an earlier long form.
  for (std::size_t f = 0; f < forms.size(); ++f) {
    const std::string& file = *forms[f]->file;
    const std::string path = canonical_path(file);
    for (std::size_t k = 0; k < manifest + 1 + f; ++k) {
      if (canonical_path(outputs[k]) != path) continue;
      const char* what = k < manifest ? "table " : k == manifest ? "manifest " : "long form ";
      return base::problem_of("the long form " + file + " would replace the " + what +
                                 outputs[k] + ": give " + forms[f]->option + " another name");
    }
  }
  if (reporting_) {
    if (const InputFile* input = replaced_input(options_.report)) {
      return base::problem_of("the report " + options_.report + " would replace the input " +
                              input->name + ": give --report another name");
    }
    const std::string path = canonical_path(options_.report);
    for (const std::string& output : outputs) {
      if (canonical_path(output) == path) {
        return base::problem_of("the report " + options_.report + " would replace " + output +
                                ": give --report another name");
      }
    }
    if (const Target target = target_of(AT_FDCWD, options_.report, &what);
        target == Target::other || target == Target::stream) {
      return base::problem_of("the report " + options_.report + " is " + what +
                              ", which the batch never replaces: give --report a file");
    }
  }
  return {};
}

// The folders and the files every batch writes, made before anything is computed, so that a
// folder that cannot be written is found at once.
base::Status Batch::open_outputs() {
  if (const base::Status opened = out_.open(options_.out_dir, true); !opened) {
    return base::problem_of("cannot make or open the folder " + options_.out_dir + " (" +
                            opened.problem().message + "): name a folder that can be written (-o)");
  }
  if (!out_.lock()) {
    return base::problem_of("another spectra-batch is writing into the folder " +
                               options_.out_dir +
                               ": wait for it to end, or write to another folder (-o)");
  }
  remove_stale_temporaries(out_.fd());
  workers_ = std::min<std::size_t>(static_cast<std::size_t>(options_.jobs),
                                   std::max<std::size_t>(resolved_, 1));
  const std::size_t dampings = options_.dampings.size();
  const std::size_t manifest_slot = workers_ * dampings;
  const std::size_t report_slot = manifest_slot + 1 + std::size(long_forms_);
  processed_slot_ = report_slot + 1;
  install_cleanup(processed_slot_ + (options_.write_processed.empty() ? 0 : 3 * workers_));
  manifest_file_ = std::make_unique<TempFile>(out_, cleanup_in(manifest_slot));
  if (const base::Status created = manifest_file_->create(); !created) {
    return base::problem_of("cannot write in the folder " + options_.out_dir + " (" +
                            created.problem().message +
                            "): name a folder that can be written (-o)");
  }
  for (std::size_t f = 0; f < std::size(long_forms_); ++f) {
    if (long_forms_[f].file->empty()) continue;
    if (base::Status opened = open_long_form(long_forms_[f], manifest_slot + 1 + f); !opened) {
      return opened;
    }
  }
  if (!options_.write_processed.empty()) {
    processed_ = std::make_unique<Folder>();
    if (const base::Status opened = processed_->open(options_.write_processed, true); !opened) {
      return base::problem_of("cannot make the folder " + options_.write_processed + " (" +
                              opened.problem().message +
                              "): give --write-processed a folder that can be written");
    }
    remove_stale_temporaries(processed_->fd());
  }
  if (reporting_) {
    const std::string folder = parent_folder(options_.report);
    if (const base::Status opened = report_folder_.open(folder, false); !opened) {
      return base::problem_of("cannot open the folder " + folder + " of the report (" +
                              opened.problem().message +
                              "): give --report a file in a folder that exists");
    }
    remove_stale_temporaries(report_folder_.fd());
    report_file_ = std::make_unique<TempFile>(report_folder_, cleanup_in(report_slot));
    if (const base::Status created = report_file_->create(); !created) {
      return base::problem_of("cannot write the report in " + folder + " (" +
                              created.problem().message +
                              "): give --report a file in a folder that can be written");
    }
  }
  return {};
}

// Opens the folder of a long form and starts its file, in the interrupt handlers' `slot`.
base::Status Batch::open_long_form(LongForm& form, std::size_t slot) {
  const std::string folder = parent_folder(*form.file);
  if (const base::Status opened = form.folder.open(folder, false); !opened) {
    return base::problem_of("cannot open the folder " + folder + " of the long form (" +
                            opened.problem().message + "): give " + form.option +
                            " a file in a folder that exists");
  }
  remove_stale_temporaries(form.folder.fd());
  const std::string name = std::filesystem::path(*form.file).filename().string();
  const bool stream = target_of(form.folder.fd(), name) == Target::stream;
  form.writer = std::make_unique<LongFormWriter>(form.folder, slot, inputs_.size(), form.header);
  if (const base::Status started = form.writer->start(stream ? name : std::string()); !started) {
    return base::problem_of("cannot write the long form in " + folder + " (" +
                            started.problem().message + "): give " + form.option +
                            " a file in a folder that can be written");
  }
  return {};
}

// The lines of record `index` for each long form (in the order of long_forms_), handed over as
// they are made and ended when they go (none for a failed record).
LongFormLines Batch::lines_of(std::size_t index) {
  return {{long_forms_[0].writer.get(), index},
          {long_forms_[1].writer.get(), index},
          {long_forms_[2].writer.get(), index}};
}

// The main thread's part: every record read in the order of the inputs and handed to the
// workers.
void Batch::read_records() {
  for (const Input& input : inputs_) {
    RecordJob job{&input, {}, {}};
    const base::Status read = [&]() -> base::Status {
      if (input.unresolved) return *input.unresolved;
      if (base::Status regular = formats::check_regular_files(input.files); !regular) {
        return regular;
      }
      try {
        base::Result<formats::Record> record = formats::read_record(
            input.files, options_.format, options_.dt, companion::read_program_record,
            [&job](const std::string&, std::string_view bytes) {
              job.digests.push_back(sha256_of(bytes));
            },
            formats::UnitRequest{options_.unit, options_.in_unit}, options_.in_double);
        if (!record) return std::move(record).problem();
        job.record = std::move(record).value();
      } catch (const std::exception& error) {
        // Whatever the standard library throws while reading (memory above all) fails this
        // record.
        job.record = formats::Record{};
        return base::problem_at(input.argument, 0,
                                std::string("the record could not be read (") + error.what() +
                                    "): run it with more memory");
      }
      if (std::ranges::find(job.digests, std::string()) != job.digests.end()) {
        return base::problem_at(input.files[0], 0,
                                "the checksum could not be computed (out of memory)");
      }
      return {};
    }();
    if (!read) {
      console_.problem(read.problem());
      console_.record_done(true);
      lines_of(input.index);  // none: its turn passes
      continue;
    }
    keep_samples_only(job.record);
    job.held_bytes = held_bytes_of(job);
    std::unique_lock lock(mutex_);
    while (!queue_.empty() && queued_bytes_ + job.held_bytes > kQueuedBytes) {
      if (changed_.wait_for(lock, kRefreshInterval) == std::cv_status::timeout) {
        console_.refresh();
      }
    }
    queued_bytes_ += job.held_bytes;
    queue_.push_back(std::move(job));
    ++records_queued_;
    changed_.notify_all();
    lock.unlock();
    console_.refresh();
  }
  std::unique_lock lock(mutex_);
  reading_done_ = true;
  changed_.notify_all();
  while (records_finished_ < records_queued_) {
    if (changed_.wait_for(lock, kRefreshInterval) == std::cv_status::timeout) {
      console_.refresh();
    }
  }
}

void Batch::work(std::size_t worker) {
  for (;;) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !queue_.empty() || reading_done_; });
    if (queue_.empty()) return;
    RecordJob job = std::move(queue_.front());
    queue_.pop_front();
    queued_bytes_ -= job.held_bytes;
    changed_.notify_all();
    lock.unlock();

    std::vector<ManifestEntry> entries;
    report::Report piece;
    bool done = false;
    {
      // A record fails before its first long-form line, if at all: once given, its lines are
      // whole.
      LongFormLines lines = lines_of(job.input->index);
      try {
        done = compute(job, worker, entries, lines, piece);
      } catch (const std::exception& error) {
        // Whatever the standard library throws (memory above all) fails this record alone.
        console_.say(job.input->files[0] + ": the record could not be computed (" +
                     error.what() + "): run it with fewer jobs (-j) or more memory");
      }
    }
    console_.record_done(!done);

    lock.lock();
    tables_written_ += entries.size();
    entries_[job.input->index] = std::move(entries);
    if (done && reporting_) report_pieces_[job.input->index] = std::move(piece);
    ++records_finished_;
    changed_.notify_all();
  }
}

std::string Batch::cannot_write(const std::string& shown, const base::Status& failed) const {
  return shown + ": cannot be written (" + failed.problem().message +
         "): make room (free space, a higher size limit) or write to another folder (-o)";
}

// The record's tables, each rendered and written whole as a temporary file, then all put into
// place once every name is found free or a regular file; the manifest's entries of the tables put
// in place (also when a later one fails), and the long form's lines of the record.
bool Batch::compute(RecordJob& job, std::size_t worker, std::vector<ManifestEntry>& entries,
                    LongFormLines& lines, report::Report& piece) {
  const Input& input = *job.input;
  Usable usable;
  std::string processing;
  if (options_.process) {
    if (!correct(job, worker, usable, processing)) return false;
  }
  const formats::Record& record = job.record;
  std::optional<FourierSpectra> fas;
  if (!options_.fas.empty()) {
    base::Result<FourierSpectra> made = fourier_of(input.files[0], record);
    if (!made) {
      console_.problem(made.problem());
      return false;
    }
    fas = std::move(made).value();
  }
  if (options_.in_double) {  // the long forms alone: the tables hold the program's numbers
    std::string note;
    append_double_long_form(lines.spectra, input.stem, record, options_, decimals_, note, usable);
    if (!note.empty()) console_.say(note);
    add_measures_and_fas(input, record, fas, lines, nullptr);
    return true;
  }
  if ((long_form_ || reporting_) && options_.periods_given) {
    for (const float period : options_.periods.periods) {
      if (const std::string why = formats::period_problem(period, record.dt); !why.empty()) {
        console_.say(input.files[0] + ": " + why +
                     ": give --periods within that range for this record");
        return false;
      }
    }
  }
  const std::size_t dampings = options_.dampings.size();
  std::vector<std::unique_ptr<TempFile>> tables;
  // The long form's rows at the tables' periods, when it has those.
  std::vector<std::vector<engine::SpectrumRow<float>>> table_rows(dampings);
  for (std::size_t d = 0; d < dampings; ++d) {
    const float h = options_.dampings[d].h;
    std::vector<engine::SpectrumRow<float>> rows =
        companion::sweep_components(h, record, engine::program_periods());
    const std::string bytes = companion::table_text(rows);
    auto& table = tables.emplace_back(std::make_unique<TempFile>(out_, cleanup_in(worker * dampings + d)));
    base::Status written = table->create();
    if (written) written = table->write(bytes);
    if (!written) {
      console_.say(cannot_write(out_.shown(input.tables[d]), written));
      return false;
    }
    if ((long_form_ || reporting_) && !options_.periods_given) table_rows[d] = std::move(rows);
  }

  for (std::size_t d = 0; d < dampings; ++d) {
    for (const InputFile& file : input_files_) {
      if (same_file(out_, input.tables[d], file.device, file.inode)) {
        console_.say("the table " + out_.shown(input.tables[d]) + " would replace the input " +
                     file.name + ": write the tables to another folder (-o)");
        return false;
      }
    }
  }
  for (std::size_t d = 0; d < dampings; ++d) {
    std::string what;
    if (const Target target = target_of(out_.fd(), input.tables[d], &what);
        target == Target::other || target == Target::stream) {
      console_.say(out_.shown(input.tables[d]) + " is " + what +
                   ", which the batch never replaces: remove it or write the tables to another "
                   "folder (-o)");
      return false;
    }
  }
  // From here each table in place is in the manifest and counted, even when a later one fails.
  for (std::size_t d = 0; d < dampings; ++d) {
    if (const base::Status placed = tables[d]->commit(input.tables[d]); !placed) {
      console_.say(cannot_write(out_.shown(input.tables[d]), placed));
      return false;
    }
    std::vector<std::size_t> samples;
    for (const formats::Component& component : record.components) {
      samples.push_back(component.samples.size());
    }
    entries.push_back({input.tables[d], options_.dampings[d].text,
                       std::string(formats::format_name(record.format)), std::move(samples),
                       record.dt, input.files, job.digests, record.unit, processing});
  }

  if (long_form_) {
    // At periods of its own, each component is swept alone at each damping, so that the rows of
    // one component and damping are held at a time.
    for (std::size_t c = 0; c < record.components.size(); ++c) {
      for (std::size_t d = 0; d < dampings; ++d) {
        std::vector<engine::SpectrumRow<float>> rows;
        if (options_.periods_given) {
          rows = companion::sweep_component(options_.dampings[d].h, record, c,
                                            options_.periods.periods);
        }
        append_long_form(lines.spectra.text(), input.stem, record.components[c].name,
                         options_.dampings[d].text, options_.periods.nominal,
                         options_.periods_given ? rows : table_rows[d], static_cast<int>(c),
                         record.unit, usable);
        lines.spectra.hand_over();
      }
    }
  }
  if (record.components.size() >= 2 && !options_.rotd.empty()) {
    std::string note;
    const std::size_t pair = rotd_length(record, note);
    if (!note.empty()) console_.say(note);
    const std::vector<std::vector<float>> psa = rotd_psa(record, pair, options_);
    if (long_form_) append_rotd(lines.spectra, input.stem, psa, options_, record.unit, usable);
    if (reporting_) add_report_rotd(piece, input.stem, record, options_, psa);
  }
  if (reporting_) {
    add_report_source(piece, input.stem, record, input.files, job.digests);
    // A processed record's spectra are usable up to its longest usable period.
    if (usable.longest > 0) piece.usable.push_back({input.stem, 0, usable.longest});
    for (std::size_t d = 0; d < dampings; ++d) {
      add_report_spectra(piece, input.stem, record, d,
                         options_.periods_given
                             ? companion::sweep_components(options_.dampings[d].h, record,
                                                           options_.periods.periods)
                             : table_rows[d]);
    }
  }
  add_measures_and_fas(input, record, fas, lines, reporting_ ? &piece : nullptr);
  return true;
}

// Corrects the record of `job` in place (--process): its samples become the corrected
// acceleration; `usable` and `processing` receive the long form's usable periods and the
// manifest's fields; with --write-processed, the corrected record's acceleration, velocity and
// displacement are written as columns files. False, said on the console, when it cannot be done.
bool Batch::correct(RecordJob& job, std::size_t worker, Usable& usable, std::string& processing) {
  base::Result<std::vector<processing::Processed>> corrected =
      correct_record(job.record, options_.processing);
  if (!corrected) {
    console_.say(corrected.problem().text());
    return false;
  }
  usable.longest = longest_usable_period(corrected->front().provenance);
  processing = processing_fields(*corrected);
  if (!processed_) return true;
  const std::string& stem = job.input->stem;
  constexpr std::pair<Series, const char*> kFiles[] = {
      {Series::acc, ".csv"}, {Series::vel, ".vel.csv"}, {Series::disp, ".disp.csv"}};
  for (std::size_t f = 0; f < std::size(kFiles); ++f) {
    const std::string name = stem + kFiles[f].second;
    TempFile file(*processed_, cleanup_in(processed_slot_ + worker * std::size(kFiles) + f));
    base::Status written = file.create();
    if (written) written = file.write(columns_text(job.record, *corrected, kFiles[f].first));
    if (written) written = file.commit(name);
    if (!written) {
      console_.say(cannot_write(processed_->shown(name), written));
      return false;
    }
  }
  return true;
}

// The record's lines of the measures' and the Fourier spectra's long forms, when asked for.
void Batch::add_measures_and_fas(const Input& input, const formats::Record& record,
                                 const std::optional<FourierSpectra>& fas, LongFormLines& lines,
                                 report::Report* piece) {
  const bool long_form = !options_.measures.empty();
  if (long_form || piece != nullptr) {
    append_measures(long_form ? &lines.measures : nullptr, piece, input.stem, record);
  }
  if (long_form) {
    if (measures::metres_per_second_squared(record.unit) == 0) {
      console_.say(input.files[0] + ": the record's unit of acceleration is not known, so its "
                   "Arias intensity is left out of " + options_.measures);
    }
  }
  if (!fas) return;
  append_fourier(lines.fas, input.stem, record, *fas);
  if (piece == nullptr) return;
  for (std::size_t c = 0; c < record.components.size(); ++c) {
    piece->fourier.push_back({input.stem, record.components[c].name,
                              measures::velocity_unit(record.unit), fas->frequencies,
                              fas->smoothed[c]});
  }
}

int Batch::finish() {
  console_.finish();
  bool outputs_failed = false;
  for (LongForm& form : long_forms_) {
    if (!form.writer) continue;
    const std::string name(std::filesystem::path(*form.file).filename().string());
    if (const base::Status finished = form.writer->finish(name); !finished) {
      console_.say(cannot_write(*form.file, finished));
      outputs_failed = true;
    }
  }
  std::vector<ManifestEntry> all;
  for (auto& entries : entries_) {
    for (auto& entry : entries) all.push_back(std::move(entry));
  }
  if (all.empty()) {
    manifest_file_->discard();
  } else {
    base::Status written = manifest_file_->write(manifest_text(all));
    if (written) written = manifest_file_->commit(std::string(kManifestName));
    if (!written) {
      console_.say(cannot_write(out_.shown(kManifestName), written));
      outputs_failed = true;
    }
  }
  if (reporting_ && !write_report()) outputs_failed = true;
  const std::size_t failed = console_.failed();
  if (failed == 0 && !outputs_failed) return kAllDone;
  console_.say(std::to_string(failed) + " of " + plural(inputs_.size(), "record") + " failed; " +
               plural(tables_written_, "table") + " written" +
               (outputs_failed ? "; the long form, the manifest or the report could not be written"
                               : ""));
  return kSomeFailed;
}

// The report of the records computed, put into place (none, an older one left, when no record
// was). False, said on standard error, when it cannot be written.
bool Batch::write_report() {
  std::vector<report::Report> pieces;
  for (report::Report& piece : report_pieces_) {
    if (!piece.sources.empty()) pieces.push_back(std::move(piece));
  }
  if (pieces.empty()) {
    report_file_->discard();
    return true;
  }
  const base::Result<std::string> page = report::report_html(whole_report(pieces, options_));
  if (!page) {
    console_.say(options_.report + ": " + page.problem().text());
    report_file_->discard();
    return false;
  }
  base::Status written = report_file_->write(*page);
  if (written) {
    written = report_file_->commit(std::filesystem::path(options_.report).filename().string());
  }
  if (!written) {
    console_.say(cannot_write(options_.report, written));
    return false;
  }
  return true;
}

int Batch::run() {
  base::Status started = plan();
  if (started) started = check_outputs();
  if (started) started = open_outputs();
  if (!started) {
    console_.say(started.problem().text());
    return kUsageError;
  }
  entries_.resize(inputs_.size());
  if (reporting_) report_pieces_.resize(inputs_.size());
  std::vector<std::thread> workers;
  if (resolved_ > 0) {
    for (std::size_t w = 0; w < workers_; ++w) workers.emplace_back(&Batch::work, this, w);
  }
  read_records();
  for (std::thread& worker : workers) worker.join();
  return finish();
}

}  // namespace

int run_batch(const Options& options) {
  Batch batch(options);
  return batch.run();
}

}  // namespace batch
