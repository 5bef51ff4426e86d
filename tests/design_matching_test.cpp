// Spectral matching on every shared record against each code's design spectrum at moderate
// parameters: the targets (maximum misfit 10 %, mean 3 %, the end at rest within 1 % of the
// peaks) are met, measured by the engine's double sweep from rest of the matched record as
// written to a columns file and read back, and the reported misfit is that measurement.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "companion/program_record.h"
#include "design/matching.h"
#include "design/record_text.h"
#include "design/target.h"
#include "engine/double_response.h"
#include "engine/spectrum_sweep.h"
#include "engine/rotd.h"
#include "formats/columns.h"
#include "formats/input.h"
#include "formats/units.h"

namespace {

struct SharedRecord {
  const char* name;
  const char* unit;  // the unit its file is in (the file states none)
};

// Every record of the shared data folder, with its unit.
constexpr SharedRecord kShared[] = {
    {"elcentro", "g"},       {"corralitos", "g"},    {"pacoima", "g"},
    {"sylmar", "g"},         {"synth33000", "g"},    {"kaikoura", "mm/s2"},
    {"aomori", "cm/s2"},     {"germencik", "cm/s2"}, {"gediz", "cm/s2"},
};

std::string shared_path(const char* name) {
  return std::string("/work/shared/data/") + name + ".csv";
}

// The record read as the tools read it (in g): its float step and samples as doubles.
struct Read {
  double dt = 0;
  std::vector<std::vector<double>> components;
};

// What a reader handed back, as doubles (nothing when it refused: the test has failed).
Read read_of(const base::Result<formats::Record>& read) {
  EXPECT_TRUE(read.ok()) << (read.ok() ? "" : read.problem().text());
  if (!read.ok()) return {};
  Read out;
  out.dt = read->dt;
  for (const formats::Component& c : read->components) {
    out.components.emplace_back(c.samples.begin(), c.samples.end());
  }
  return out;
}

Read read_in_g(const std::string& path, const char* unit) {
  const formats::UnitRequest units{formats::find_unit("g"), formats::find_unit(unit)};
  const base::Result<formats::Record> read = formats::read_record(
      {path}, formats::Format::automatic, 0, companion::read_program_record, {}, units);
  return read_of(read);
}

// The matched record written as the command writes it and read back by the columns reader.
Read written_and_read(const design::MatchResult& matched, double dt) {
  std::vector<std::span<const double>> spans;
  std::vector<std::string> names;
  for (const std::vector<double>& a : matched.acc) {
    spans.emplace_back(a);
    names.push_back(std::string(1, 'H').append(std::to_string(names.size() + 1)));
  }
  const std::string text = design::columns_text(dt, names, spans);
  const base::Result<formats::Record> read = formats::parse_columns("matched.csv", text, 0);
  return read_of(read);
}

// The spectrum measured here, apart from the matching: the engine's double sweep (one
// component) or its RotD100 (a pair), from rest, peaks at the samples.
std::vector<double> measured(const Read& r, double h, const std::vector<double>& periods) {
  engine::Record<double> record{r.dt, static_cast<std::int64_t>(r.components[0].size()), {}};
  record.ddy[0] = r.components[0];
  std::vector<double> psa(periods.size());
  if (r.components.size() == 1) {
    const auto rows = engine::sweep_spectra<double>(h, record, periods);
    for (std::size_t i = 0; i < psa.size(); ++i) {
      psa[i] = engine::pseudo_spectral_acceleration(periods[i], rows[i].sd[0]);
    }
  } else {
    record.ddy[1] = r.components[1];
    const double hundred[1] = {100};
    EXPECT_EQ(engine::rotd_spectra<double>(h, record, periods, hundred, psa, {}),
              engine::RotdStatus::ok);
  }
  return psa;
}

void expect_matched(const Read& record, bool pair, const design::Target& target) {
  design::MatchOptions options;
  options.periods = design::default_periods(0.05, 4.0);
  std::optional<std::span<const double>> second;
  if (pair) second = record.components[1];
  const auto matched =
      design::match_record(record.dt, record.components[0], second, target, options);
  ASSERT_TRUE(matched.ok()) << matched.problem().text();
  EXPECT_TRUE(matched->converged);
  EXPECT_LE(matched->misfit_max, 0.10);
  EXPECT_LE(matched->misfit_mean, 0.03);
  ASSERT_EQ(matched->acc.size(), pair ? 2u : 1u);
  for (std::size_t c = 0; c < matched->acc.size(); ++c) {
    EXPECT_EQ(matched->acc[c].size(), record.components[c].size());
    EXPECT_LE(matched->after[c].velocity_drift, 0.01);
    EXPECT_LE(matched->after[c].displacement_drift, 0.01);
  }

  const Read back = written_and_read(*matched, record.dt);
  ASSERT_EQ(back.dt, record.dt);
  const std::vector<double> psa = measured(back, options.damping, options.periods);
  double largest = 0, sum = 0;
  for (std::size_t i = 0; i < psa.size(); ++i) {
    ASSERT_EQ(psa[i], matched->spectrum[i]) << "T = " << options.periods[i];
    const double misfit = std::abs(psa[i] / *design::target_value(target, options.periods[i]) - 1);
    largest = std::max(largest, misfit);
    sum += misfit;
  }
  EXPECT_EQ(largest, matched->misfit_max);
  EXPECT_NEAR(sum / static_cast<double>(psa.size()), matched->misfit_mean, 1e-15);
  EXPECT_LE(largest, 0.10);
  EXPECT_LE(sum / static_cast<double>(psa.size()), 0.03);
}

const design::Target& asce_target() {
  static const design::Target target = *design::asce7_16_spectrum({1.0, 0.6, 8.0, false});
  return target;
}
const design::Target& ec8_target() {
  static const design::Target target = *design::ec8_spectrum({0.25, 1, 'C', 0.05});
  return target;
}

class DesignMatchingShared : public ::testing::TestWithParam<SharedRecord> {};

TEST_P(DesignMatchingShared, FirstComponentMeetsBothCodesTargets) {
  const std::string path = shared_path(GetParam().name);
  if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is not on this machine";
  const Read record = read_in_g(path, GetParam().unit);
  {
    SCOPED_TRACE("ASCE/SEI 7-16");
    expect_matched(record, false, asce_target());
  }
  {
    SCOPED_TRACE("EN 1998-1");
    expect_matched(record, false, ec8_target());
  }
}

TEST_P(DesignMatchingShared, PairMeetsTheRotd100Target) {
  const std::string path = shared_path(GetParam().name);
  if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is not on this machine";
  expect_matched(read_in_g(path, GetParam().unit), true, asce_target());
}

INSTANTIATE_TEST_SUITE_P(Records, DesignMatchingShared, ::testing::ValuesIn(kShared),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DesignMatching, RefusesWhatCannotBeMatched) {
  design::MatchOptions options;
  options.periods = design::default_periods(0.1, 2.0);
  const std::vector<double> few(5, 0.1), zeros(100, 0.0), other(99, 0.1);
  const std::vector<double> ok(100, 0.1);
  EXPECT_FALSE(design::match_record(0.01, few, std::nullopt, asce_target(), options).ok());
  EXPECT_FALSE(design::match_record(0.01, zeros, std::nullopt, asce_target(), options).ok());
  EXPECT_FALSE(design::match_record(0.01, ok, std::span<const double>(other), asce_target(),
                                    options).ok());
  EXPECT_FALSE(design::match_record(0, ok, std::nullopt, asce_target(), options).ok());
  options.periods = {1.0, 5.0};  // past EN 1998-1's 4 s
  EXPECT_FALSE(design::match_record(0.01, ok, std::nullopt, ec8_target(), options).ok());
}

}  // namespace
