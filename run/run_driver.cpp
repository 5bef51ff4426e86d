// The run driver: the console dialogue and the order of work of one run.
#include "run/run_driver.h"

#include <cstring>
#include <string_view>

#include "engine/spectrum_sweep.h"
#include "run/program.h"
#include "run/record_file.h"
#include "run/table_file.h"
#include "textio/fixed_field.h"
#include "textio/free_form_write.h"
#include "textio/units.h"

namespace run {
namespace {

// The name layout "(A20)": one text field of width 20, through which a file name is read.
constexpr textio::LayoutEntry kNameEntries[] = {textio::text_field(20)};
constexpr textio::Layout kNameLayout{"(A20)", kNameEntries};

// Static storage: zero-filled at program start, like every array of the run.
RunData g_run;

// The shipped program sweeps with the fast batched sweep; a build for comparison selects the
// reference sweep, which calls resp three times per period. Both give the same bits.
void sweep(const RunData& d, engine::RowSink<float>& table) {
  const engine::Record<float> record{d.dt, d.nn, {d.ddy1, d.ddy2, d.ddy3}};
#ifdef SPECTRA_REFERENCE_SWEEP
  engine::reference_sweep(d.h, record, table);
#else
  engine::sweep_spectra(d.h, record, table);
#endif
}

void write_empty_record() {
  textio::begin_free_form_write(textio::kOutputUnit);
  textio::end_free_form_write();
}

void write_prompt(std::string_view text) {
  textio::begin_free_form_write(textio::kOutputUnit);
  textio::write_text(text);
  textio::end_free_form_write();
}

void echo_samples(std::int32_t nn, float dt) {
  textio::begin_free_form_write(textio::kOutputUnit);
  textio::write_text("nn and DT=");
  textio::write_integer(nn);
  textio::write_real(dt);
  textio::end_free_form_write();
}

}  // namespace

int read_file_name(char (&name)[kFileNameLength]) {
  textio::begin_fixed_field_read(textio::kInputUnit, kNameLayout);
  textio::read_fixed_field_text(name);
  return textio::end_fixed_field_read();
}

void run_driver() {
  RunData& d = g_run;

  write_empty_record();
  write_prompt("Enter File Name for Ground Motion Acceleraration:");
  read_file_name(d.infile);
  textio::open_unit(kFileUnit, d.infile, sizeof d.infile, false);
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
  textio::open_unit(kFileUnit, d.otfile, sizeof d.otfile, false);
  write_table_header();

  TableFile table;
  sweep(d, table);
  textio::close_unit(kFileUnit, false);
  stop_run();
}

}  // namespace run
