/*
 * Judges time steps and periods by their ratio, the number of steps per period, and words the
 * refusals. The two period functions return an empty string for an accepted value;
 * step_range_reason() returns its text whatever the step, so step_in_range() has to be asked
 * first.
 */
#include "formats/precision.h"

#include <cmath>

#include "formats/text.h"

namespace formats {
namespace {

std::string number(double value) { return float_text(static_cast<float>(value)); }

}  // namespace

// No slack is given here, and a NaN fails both comparisons, so it counts as out of range.
bool step_in_range(float dt) { return dt >= kSmallestStep && dt <= kLargestStep; }

std::string step_range_reason(float dt) {
  return "the step " + float_text(dt) + " s lies outside " + number(kSmallestStep) + " s ... " +
         number(kLargestStep) +
         " s, where single precision no longer holds the spectra within 1e-4 even at the "
         "shortest period, 0.01 s (it holds from " +
         number(kFewestStepsPerPeriod) + " to " + number(kMostStepsPerPeriod) +
         " steps per period)";
}

// Ratios are compared with a slack of a few float roundings: 1e-5 s at 0.01 s is 0.001 steps.
constexpr double kSlack = 1e-6;

std::string period_range_problem(float period) {
  // The outermost pairings: 0.001 steps of 5e-6 s make 5e-9 s, 2000 steps of 10 s make 20000 s.
  const double shortest = kFewestStepsPerPeriod * kSmallestStep;
  const double longest = kMostStepsPerPeriod * kLargestStep;
  if (period >= shortest * (1 - kSlack) && period <= longest * (1 + kSlack)) return {};
  return "the period " + float_text(period) + " s lies outside " + number(shortest) + " s ... " +
         number(longest) + " s, where single precision holds no spectrum of a record at any "
         "step it takes (" + number(kSmallestStep) + " s ... " + number(kLargestStep) + " s)";
}

std::string period_problem(float period, float dt) {
  // At a step of 0.01 s, 1 s is 100 steps and passes; 25 s is 2500 and is refused, naming 1e-5 s
  // ... 20 s.
  const double steps = static_cast<double>(period) / static_cast<double>(dt);
  if (steps >= kFewestStepsPerPeriod * (1 - kSlack) && steps <= kMostStepsPerPeriod * (1 + kSlack)) {
    return {};
  }
  return "the period " + float_text(period) + " s is " + number(steps) + " steps of " +
         float_text(dt) + " s: single precision holds the spectra within 1e-4 from " +
         number(kFewestStepsPerPeriod) + " to " + number(kMostStepsPerPeriod) +
         " steps per period, here the periods " + number(kFewestStepsPerPeriod * dt) + " s ... " +
         number(kMostStepsPerPeriod * dt) + " s";
}

}  // namespace formats
