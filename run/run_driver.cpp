// The run driver: the console dialogue and the order of work of one run.
#include "run/run_driver.h"

#include <cstring>
#include <string_view>

#include "engine/spectrum_sweep.h"
#include "run/record_file.h"
#include "run/table_file.h"
#include "textio/fixed_field.h"
#include "textio/free_form_write.h"
#include "textio/units.h"

namespace run {
namespace {

using textio::ItemKind;

// Static storage: zero-filled at program start, like every array of the run.
RunData g_run;

// The shipped program sweeps with the fast batched sweep; a build for comparison selects the
// reference sweep, which calls resp three times per period. Both give the same bits.
void sweep(const RunData& d, engine::RowSink& table) {
  const engine::Record record{d.dt, d.nn, {d.ddy1, d.ddy2, d.ddy3}};
#ifdef SPECTRA_REFERENCE_SWEEP
  engine::sweep_spectra(d.h, record, table);
#else
  engine::sweep_spectra_fast(d.h, record, table);
#endif
}

void write_empty_record() {
  textio::begin_free_form_write(textio::kOutputUnit);
  textio::end_free_form_write();
}

void write_prompt(std::string_view text) {
  textio::begin_free_form_write(textio::kOutputUnit);
  textio::write_free_form_items(ItemKind::text, 1, text.data(), text.size());
  textio::end_free_form_write();
}

// One line of the console through the 20-character name field.
void read_file_name(char (&name)[kFileNameLength]) {
  textio::begin_fixed_field_read(textio::kInputUnit, textio::kNameLayout);
  textio::read_fixed_field_items(1, name, sizeof name);
  textio::end_fixed_field_read();
}

void echo_samples(std::int32_t nn, float dt) {
  static constexpr std::string_view kEcho = "nn and DT=";
  textio::begin_free_form_write(textio::kOutputUnit);
  textio::write_free_form_items(ItemKind::text, 1, kEcho.data(), kEcho.size());
  textio::write_free_form_items(ItemKind::integer, 1, &nn, sizeof nn);
  textio::write_free_form_items(ItemKind::real, 1, &dt, sizeof dt);
  textio::end_free_form_write();
}

}  // namespace

void run_driver() {
  RunData& d = g_run;

  write_empty_record();
  write_prompt("Enter File Name for Ground Motion Acceleraration:");
  read_file_name(d.infile);
  textio::open_unit(textio::kFileUnit, d.infile, sizeof d.infile, false);
  RecordRead record = read_record_file(d.time, d.ddy1, d.ddy2, d.ddy3);
  d.nn = record.nn;
  d.dt = record.dt;
  echo_samples(d.nn, d.dt);

  write_empty_record();
  write_prompt("Enter Damping Factor");
  d.h = read_damping_factor(d.h);

  write_empty_record();
  write_prompt("Enter Output File Name (*.csv)");
  read_file_name(d.otfile);
  textio::open_unit(textio::kFileUnit, d.otfile, sizeof d.otfile, false);
  write_table_header();

  TableFile table;
  sweep(d, table);
  textio::close_unit(textio::kFileUnit, false);
  textio::stop_run();
}

}  // namespace run
