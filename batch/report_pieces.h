// The batch's part of the report page (report/report.h): each record's pieces, made from what
// the batch computed for its tables and long forms, and the whole report put together from them
// in the order of the inputs.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "batch/options.h"
#include "engine/spectrum_sweep.h"
#include "formats/record.h"
#include "measures/intensity.h"
#include "report/report.h"

namespace batch {

// Adds the spectra of every component of `record` at the damping of index `damping`: `rows` are
// its sweep at the options' periods (companion::sweep_components), psa from sd by the engine.
void add_report_spectra(report::Report& piece, const std::string& stem,
                        const formats::Record& record, std::size_t damping,
                        std::span<const engine::SpectrumRow<float>> rows);

// Adds the record's RotD: psa[d] holds, for damping d, the percentiles' values one after
// another (options.rotd's order) at the options' periods.
void add_report_rotd(report::Report& piece, const std::string& stem, const formats::Record& record,
                     const Options& options, const std::vector<std::vector<float>>& psa);

// Adds the measures of one component, each one given (Arias intensity only when it is).
void add_report_measures(report::Report& piece, const std::string& stem,
                         const std::string& component, const measures::IntensityMeasures& values,
                         const std::string& unit);

// Adds where the record came from: its files as named, their checksums, format, unit, samples.
void add_report_source(report::Report& piece, const std::string& stem,
                       const formats::Record& record, const std::vector<std::string>& files,
                       const std::vector<std::string>& digests);

// The report of the batch: the records' pieces in order (emptied), the options' periods and
// dampings, and the options that made it.
report::Report whole_report(std::vector<report::Report>& pieces, const Options& options);

}  // namespace batch
