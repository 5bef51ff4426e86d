/*
 * Collects report data in two stages. The add_report functions append one record's spectra, RotD,
 * measures and source to a piece, touching nothing but that piece; whole_report then moves the
 * pieces' contents into one report and adds the title, the periods, the dampings and the list of
 * options. Spectra refer to their damping by index, so the indices given to the pieces must count
 * in the order of options.dampings.
 */
#include "batch/report_pieces.h"

#include "batch/long_form.h"
#include "formats/text.h"

namespace batch {
namespace {

// Appends the items in their order after what `to` already holds, moving them to spare copies of
// long series. `from` is cleared because moved-from items have no dependable content.
template <class T>
void move_all(std::vector<T>& from, std::vector<T>& to) {
  for (T& item : from) to.push_back(std::move(item));
  from.clear();
}

// An empty list gives an empty string, which whole_report's `add` then leaves out.
std::string joined(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& text : texts) out += (out.empty() ? "" : ",") + text;
  return out;
}

}  // namespace

// Turns the sweep round: a row holds all components at one period, a report spectrum one component
// over all periods. Each row must therefore have a value for every component of the record.
void add_report_spectra(report::Report& piece, const std::string& stem,
                        const formats::Record& record, std::size_t damping,
                        std::span<const engine::SpectrumRow<float>> rows) {
  for (std::size_t c = 0; c < record.components.size(); ++c) {
    report::Spectrum& s = piece.spectra.emplace_back();
    s.record = stem;
    s.component = record.components[c].name;
    s.damping = damping;
    s.unit = record.unit;
    for (const engine::SpectrumRow<float>& row : rows) {
      s.sa.push_back(row.sa[c]);
      s.sv.push_back(row.sv[c]);
      s.sd.push_back(row.sd[c]);
      s.psa.push_back(engine::pseudo_spectral_acceleration(row.period, row.sd[c]));
    }
  }
}

void add_report_rotd(report::Report& piece, const std::string& stem, const formats::Record& record,
                     const Options& options, const std::vector<std::vector<float>>& psa) {
  const std::size_t periods = options.periods.periods.size();
  for (std::size_t q = 0; q < options.rotd.size(); ++q) {
    for (std::size_t d = 0; d < psa.size(); ++d) {
      report::Spectrum& s = piece.rotd.emplace_back();
      s.record = stem;
      s.component = "RotD" + options.rotd[q].text;
      s.damping = d;
      s.unit = record.unit;
      // Cuts percentile q's run out of the flat array: with 100 periods, q = 1 takes the values
      // 100 to 199. psa[d] must hold at least percentiles times periods values. Only psa is filled
      // for RotD.
      s.psa.assign(psa[d].begin() + static_cast<std::ptrdiff_t>(q * periods),
                   psa[d].begin() + static_cast<std::ptrdiff_t>((q + 1) * periods));
    }
  }
}

void add_report_measures(report::Report& piece, const std::string& stem,
                         const std::string& component, const measures::IntensityMeasures& values,
                         const std::string& unit) {
  for (const measures::Measure measure : measures::kMeasures) {
    // Tests whether there is a value, not whether it is nonzero, so a measure of 0 is still
    // reported.
    if (const std::optional<double> value = measures::measure_value(values, measure)) {
      piece.measures.push_back({stem, component, std::string(measures::measure_name(measure)),
                                measures::measure_unit(measure, unit), *value});
    }
  }
}

void add_report_source(report::Report& piece, const std::string& stem,
                       const formats::Record& record, const std::vector<std::string>& files,
                       const std::vector<std::string>& digests) {
  report::Source& source = piece.sources.emplace_back();
  source.record = stem;
  source.format = formats::format_name(record.format);
  source.unit = record.unit;
  source.dt = record.dt;
  for (const formats::Component& component : record.components) {
    // Counts what the record holds at the time of the call; if its samples were replaced by
    // corrected ones with pads, the pads count too.
    source.samples.push_back(component.samples.size());
  }
  source.files = files;
  source.sha256 = digests;
}

// The pieces stay in the vector but lose their contents, so a second call on them would give the
// same title over an empty report.
report::Report whole_report(std::vector<report::Report>& pieces, const Options& options) {
  report::Report whole;
  whole.title = "Response spectra of " + std::to_string(pieces.size()) +
                (pieces.size() == 1 ? " record" : " records");
  whole.nominal = options.periods.nominal;
  whole.periods = options.periods.periods;
  std::vector<std::string> percentiles;
  // Kept in the options' order, since the spectra's damping indices point into this list.
  for (const Damping& damping : options.dampings) whole.dampings.push_back(damping.text);
  for (const RotdPercentile& p : options.rotd) percentiles.push_back(p.text);
  for (report::Report& piece : pieces) {
    move_all(piece.spectra, whole.spectra);
    move_all(piece.rotd, whole.rotd);
    move_all(piece.measures, whole.measures);
    move_all(piece.fourier, whole.fourier);
    move_all(piece.sources, whole.sources);
    move_all(piece.usable, whole.usable);
  }
  // Leaves out options with an empty value, so text options need no test of their own. Numbers and
  // flags are tested before the call, because their text is never empty.
  auto add = [&](const char* name, const std::string& value) {
    if (!value.empty()) whole.options.emplace_back(name, value);
  };
  add("--damping", joined(whole.dampings));
  // Needs at least one period, for the first and last nominal texts. The result reads like "100
  // periods, 0.01 s ... 10 s", with a note when the periods were not given by the user.
  add("--periods", std::to_string(whole.periods.size()) + " periods, " + whole.nominal.front() +
                       " s ... " + whole.nominal.back() + " s" +
                       (options.periods_given ? "" : " (the tables' periods)"));
  add("--format", std::string(formats::format_name(options.format)));
  // A step of 0 counts as not given and is not listed.
  if (options.dt > 0) add("--dt", formats::float_text(options.dt));
  if (options.unit != nullptr) add("--unit", std::string(options.unit->name));
  if (options.in_unit != nullptr) add("--in-unit", std::string(options.in_unit->name));
  add("--rotd", joined(percentiles));
  add("--out", options.out_dir);
  add("--long-form", options.long_form);
  add("--measures", options.measures);
  add("--fas", options.fas);
  // The processing options are listed only when processing was asked for; the order, which has a
  // value even when nobody set it, would otherwise appear in every report.
  if (options.process) {
    const processing::Options& p = options.processing;
    add("--process", "yes");
    // The test is for presence, so a corner given as 0 would still be listed.
    if (p.highpass) add("--highpass", double_text(*p.highpass) + " Hz");
    if (p.lowpass) add("--lowpass", double_text(*p.lowpass) + " Hz");
    if (p.pre_event) add("--pre-event", double_text(*p.pre_event) + " s");
    add("--order", std::to_string(p.order));
    if (p.causal) add("--causal", "yes");
    add("--write-processed", options.write_processed);
  }
  add("--numerics", "program");
  return whole;
}

}  // namespace batch
