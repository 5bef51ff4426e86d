// Checks of a record before its spectra are computed, for the records of every format (the
// program's own format included, read by the program's reader into the same Record). Each
// check passes the record (an ok Status) or hands back the problem that says what is wrong
// at which line of files[0] and what to do.
#pragma once

#include <string>
#include <string_view>

#include "formats/record.h"

namespace formats {

// At least two samples in every component: the oscillator needs a step to move. The problem
// stands at the only sample's line, or at the step's line (the header's NPTS=0) or the file as a
// whole; for a component after the first, at the file as a whole, naming the component.
base::Status check_sample_count(const Record& record);

// A finite step above 0 (not DT=0, not decreasing times, not 1/0), within the range where
// single precision holds the spectra (precision.h: 5e-6 s ... 10 s). The problem stands at the
// step's line; with a time column it names the two times.
base::Status check_step(const Record& record);

// The time column, when there is one, and the step the spectra use (dt, from the first two
// times in single precision) agree with each other, so that the spectra are those of the file's
// samples at their times. Let u(x) be the spacing of floats at |x|:
//   1. Too large for single precision: refused when u(t) exceeds a tenth of the step for the
//      largest |t| of the record (43200 s at 0.01 s: floats there are 0.0039 s apart); the
//      problem stands at that time's line and asks to count the times from the start.
//   2. Uniform: sample k (from 0) must lie within a quarter step of time(1) + k * dt (computed
//      in double). The first sample off that grid is named by its line, as a step that is not
//      uniform -- unless the rounding of the times to floats alone could put it there (its
//      distance from the grid is within k * (u(time(1)) + u(time(2)) + u(dt)) / 2 +
//      (u(time(1)) + u(time(k))) / 2). Then the first two times, too far from 0, give the step
//      too coarsely for the record's length (from 100 s at 0.01 s, dt becomes 0.0100021 s and
//      the samples drift a quarter step off their times after 1170 of them; from -5 s at
//      0.005 s, after 10900), and the problem asks to count the times from 0. Counted from 0,
//      time(1) is exact and dt off by at most u(dt): no record of fewer than 2^21 samples drifts.
// Times written with too few digits for the step (0.3333 for a third of a second) drift alike
// and are refused as a step that is not uniform, with that remedy among the others.
// Passes a record without a time column. Expects check_sample_count and check_step to pass.
base::Status check_times(const Record& record);

// Every sample a finite number: a value beyond the range of single precision (1E39) was read as
// an infinity, which would make every value of its component's spectra not a number. The
// problem stands at the first such sample's line.
base::Status check_samples(const Record& record);

// The checks above in order, after the shape of the record: one to three components (of any
// lengths), a sample line for each sample of the first, and times for every sample or none (a
// record with times has components of one length).
base::Status check_record(const Record& record);

// A columns file read with a step given (--dt, the record's dt) holds accelerations only:
// refused when its first column increases by that step on every line (each difference within a
// thousandth of it, over three samples or more), as a column of times does, which would be read
// as a ramp of accelerations. The problem stands at the first sample's line.
base::Status check_not_times(const Record& record);

// The text of a file in the program's own format, before the program's reader takes it: that
// reader knows LF and CR LF line ends only and would read a file with CR alone as one line (no
// samples, a table of zero peaks), and takes values written for another locale apart at their
// commas. Refuses a CR alone as a line end (at the first line ending so), and lines after the
// first (the titles) holding semicolons or decimal commas.
base::Status check_table_text(const std::string& file, std::string_view bytes);

// A file taken for the program's own format by the shape of its first lines (--format auto;
// detect.h) has that shape to its end: after the titles, every line blank or a sample of
// exactly four numbers (format_table.h: is_program_sample_line). The program's reader would take
// the file by its own lenient rules -- a blank value as 0, a fifth value skipped, values after a
// slash left at 0, a repeat count (3*0.0) taken as values, a cut last line dropped -- without a
// word. Refuses the first such line, naming what is wrong with it and offering --format program
// for a file meant that way; a value that reader refuses itself ("0.0O1") is left to it.
base::Status check_program_shape(const std::string& file, std::string_view bytes);

}  // namespace formats
