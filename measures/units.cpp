#include "measures/units.h"

namespace measures {
namespace {

// A unit of acceleration with the units of its integrals.
struct KnownUnit {
  std::string_view name;
  double metres_per_second_squared;
  std::string_view velocity;
  std::string_view displacement;
};

constexpr KnownUnit kKnownUnits[] = {
    {"g", kStandardGravity, "g*s", "g*s2"},
    {"m/s2", 1.0, "m/s", "m"},
    {"cm/s2", 0.01, "cm/s", "cm"},
    {"gal", 0.01, "cm/s", "cm"},
    {"mm/s2", 0.001, "mm/s", "mm"},
};

const KnownUnit* known_unit(std::string_view unit) {
  for (const KnownUnit& known : kKnownUnits) {
    if (known.name == unit) return &known;
  }
  return nullptr;
}

}  // namespace

double metres_per_second_squared(std::string_view unit) {
  const KnownUnit* known = known_unit(unit);
  return known ? known->metres_per_second_squared : 0.0;
}

std::string velocity_unit(std::string_view unit) {
  if (const KnownUnit* known = known_unit(unit)) return std::string(known->velocity);
  return unit.empty() ? std::string() : std::string(unit) + "*s";
}

std::string displacement_unit(std::string_view unit) {
  if (const KnownUnit* known = known_unit(unit)) return std::string(known->displacement);
  return unit.empty() ? std::string() : std::string(unit) + "*s2";
}

}  // namespace measures
