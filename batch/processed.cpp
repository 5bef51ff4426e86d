/*
 * Runs a record's components through the processing library, puts the corrected accelerations back
 * into the record, and writes the results out as text. The vector correct_record returns has its
 * entries in the order of the record's components, and columns_text and processing_fields rely on
 * that order. Neither of them changes the record or the results.
 */
#include "batch/processed.h"

#include "batch/long_form.h"

namespace batch {

base::Result<std::vector<processing::Processed>> correct_record(
    formats::Record& record, const processing::Options& options) {
  // The nearest doubles of the samples' texts where the reader gave them (double numerics), else
  // the floats; the step as the file states it where it does.
  std::vector<std::vector<double>> samples;
  for (const formats::Component& component : record.components) samples.push_back(component.doubles());
  // The spans only view the vectors in `samples`, which must stay alive and unchanged until
  // process_record returns.
  std::vector<std::span<const double>> components(samples.begin(), samples.end());
  const double dt = record.double_step();
  base::Result<std::vector<processing::Processed>> out =
      processing::process_record(components, dt, options);
  if (!out) {
    base::Problem problem = std::move(out).problem();
    problem.file = record.files.empty() ? std::string() : record.files[0];
    return problem;
  }
  for (std::size_t c = 0; c < record.components.size(); ++c) {
    formats::Component& component = record.components[c];
    const std::vector<double>& acc = out->at(c).acc;
    // Noted before `wide` is cleared: a record that held doubles gets the corrected ones, one that
    // held only floats stays without.
    const bool wide = !component.wide.empty();
    component.samples.assign(acc.begin(), acc.end());
    component.wide.clear();
    if (wide) component.wide = acc;
  }
  return out;
}

std::string columns_text(const formats::Record& record,
                         const std::vector<processing::Processed>& processed, Series series) {
  std::string out = "time";
  for (const formats::Component& component : record.components) {
    out += ',' + csv_field(component.name);
  }
  out += '\n';
  // The first component sets the number of lines; the others' series must be at least as long, as
  // values[k] is not checked. With no results only the header is written.
  const std::size_t n = processed.empty() ? 0 : processed[0].acc.size();
  for (std::size_t k = 0; k < n; ++k) {
    // Multiplied rather than summed, so rounding errors do not build up from line to line.
    out += double_text(static_cast<double>(k) * processed[0].dt);
    for (const processing::Processed& p : processed) {
      const std::vector<double>& values =
          series == Series::acc ? p.acc : series == Series::vel ? p.vel : p.disp;
      out += ',' + double_text(values[k]);
    }
    out += '\n';
  }
  return out;
}

// Needs at least one component. The first one's provenance and step stand for the whole record;
// only the final fractions are gathered from each, with ';' between them so that they stay one
// field of the comma-separated line.
std::string processing_fields(const std::vector<processing::Processed>& processed) {
  const processing::Provenance& p = processed.front().provenance;
  const double dt = processed.front().dt;
  std::string velocity, displacement;
  for (const processing::Processed& each : processed) {
    velocity += (velocity.empty() ? "" : ";") + double_text(each.provenance.final_velocity_fraction);
    displacement +=
        (displacement.empty() ? "" : ";") + double_text(each.provenance.final_displacement_fraction);
  }
  // The order must match kProcessingFields, name for name. The pad is turned from samples into
  // seconds: 500 samples at a step of 0.01 come out as 5.
  return double_text(p.highpass) + ',' + double_text(p.lowpass) + ',' + std::to_string(p.order) +
         ',' + (p.causal ? "causal" : "acausal") + ',' +
         double_text(static_cast<double>(p.pad_samples) * dt) + ',' + (p.pads_kept ? "kept" : "cut") + ',' +
         double_text(p.taper) + ',' + (p.baseline ? "poly6" : "none") + ',' +
         (p.corners_chosen ? "pre-event noise" : "given") + ',' +
         double_text(p.lowest_usable_frequency) + ',' + velocity + ',' + displacement;
}

double longest_usable_period(const processing::Provenance& provenance) {
  return 1 / provenance.lowest_usable_frequency;
}

}  // namespace batch
