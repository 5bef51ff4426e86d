// Where the engine's single precision holds a spectrum within 1e-4 (relative) of the exact
// solution of the same method in double precision, as measured by tests/models/precision_limits.py
// on varied records: the error depends on the period in steps of the record, T/dt, alone (up to
// the range of floats). It stays below 5e-5 from 0.001 to 2000 steps per period, and grows past
// that (SD off by 1e-3 at 5000 steps on long records, by 110 % at 30 000).
//
// The step of a record is judged by the program's shortest period, 0.01 s: a step at which even
// that period lies outside the range (below 5e-6 s, above 10 s) gives no spectrum worth the
// name and is taken for a mistake (DT=1e-45, a step in ms given as s). Periods the caller
// chooses are judged against the record's step.
#pragma once

#include <string>

namespace formats {

inline constexpr double kMostStepsPerPeriod = 2000;
inline constexpr double kFewestStepsPerPeriod = 0.001;
// The program's shortest period, by which a step is judged.
inline constexpr double kShortestTablePeriod = 0.01;
inline constexpr double kSmallestStep = kShortestTablePeriod / kMostStepsPerPeriod;   // 5e-6 s
inline constexpr double kLargestStep = kShortestTablePeriod / kFewestStepsPerPeriod;  // 10 s

// Whether `dt` lies in kSmallestStep ... kLargestStep.
bool step_in_range(float dt);

// Why the step `dt` is refused (step_in_range false): the range and the reason.
std::string step_range_reason(float dt);

// "" when `period` lies where single precision holds a spectrum for a record of some accepted
// step (kFewestStepsPerPeriod * kSmallestStep ... kMostStepsPerPeriod * kLargestStep), else why
// not.
std::string period_range_problem(float period);

// "" when single precision holds the spectrum at `period` for records at step `dt`, else why
// not: the period in steps, the range, and the periods that hold at this step.
std::string period_problem(float period, float dt);

}  // namespace formats
