// spectra-batch and the units and lengths of records, on real processes and files: --unit
// converts every sample before computing (against a model of the conversion written from its
// definition, in integers), --in-unit states the unit of records that state none, files joined
// in different units are refused or converted, a file joined twice is refused, components of
// different lengths are each computed over all of their samples (RotD over the shorter pair, said
// on standard error), and the agencies' files as served are computed in cm/s2.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

#include "engine/rotd.h"
#include "engine/spectrum_sweep.h"
#include "formats/input.h"
#include "formats/text.h"
#include "formats/units.h"
#include "tests/support/float_text.h"
#include "tests/support/batch_run.h"
#include "tests/support/process.h"

namespace {

using testing_support::run_batch;
using testing_support::ProcessResult;
using testing_support::read_file;
using testing_support::shortest;
using testing_support::TempDir;
using testing_support::write_file;

const std::string kAgency = std::string(SPECTRA_FIXTURES) + "/agency/";


// The pieces of `text` between the `at`s, empty pieces kept.
std::vector<std::string> split(const std::string& text, char at) {
  const std::vector<std::string_view> parts = formats::split_at(text, std::string_view(&at, 1));
  return {parts.begin(), parts.end()};
}

// The lines of a CSV file without quoted fields, each split at its commas (the header first).
std::vector<std::vector<std::string>> rows_of(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  for (const std::string& line : split(text, '\n')) {
    if (!line.empty()) rows.push_back(split(line, ','));
  }
  return rows;
}

// The float a long form's shortest text reads back as.
float value_of(const std::string& text) {
  float value = 0;
  EXPECT_TRUE(formats::read_float(text, value)) << text;
  return value;
}

bool same_bits(float a, float b) {
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

// A varied motion of a few tenths, deterministic.
std::vector<float> motion(int samples, int seed) {
  std::vector<float> values;
  std::uint32_t state = 2654435761u * static_cast<std::uint32_t>(seed + 1);
  for (int k = 0; k < samples; ++k) {
    state = state * 1664525u + 1013904223u;
    const double noise = static_cast<double>(state >> 8) / double(1 << 24) - 0.5;
    values.push_back(
        static_cast<float>(0.6 * std::sin(std::numbers::pi * k / samples) * noise + 0.01));
  }
  return values;
}

// A PEER NGA file of `values` at 0.01 s in the unit its third line writes.
std::string at2_file(const std::vector<float>& values, const std::string& component,
                     const std::string& unit_line) {
  std::string text = "PEER NGA STRONG MOTION DATABASE RECORD\nSYNTHETIC 01/02/03, TEST, " +
                     component + "\nACCELERATION TIME SERIES IN UNITS OF " + unit_line + "\n" +
                     "NPTS=  " + std::to_string(values.size()) + ", DT=   .0100 SEC\n";
  for (const float v : values) text += "  " + shortest(v) + "\n";
  return text;
}

// The model of a conversion, from its definition: the float nearest (ties to even) the exact
// x * from / to, the sizes in 0.01 mm/s2 (g = 9.80665 m/s2 = 980665 of them), computed in
// integers. For results in the range of normal floats.
float converted(float x, std::int64_t from, std::int64_t to) {
  if (x == 0) return x;
  int exponent = 0;
  const double fraction = std::frexp(std::fabs(static_cast<double>(x)), &exponent);
  // |x| = m 2^(exponent - 24) exactly, m < 2^24; the value is m from / to 2^(exponent - 24).
  unsigned __int128 numerator = static_cast<unsigned __int128>(std::ldexp(fraction, 24)) *
                                static_cast<unsigned __int128>(from);
  unsigned __int128 denominator = static_cast<unsigned __int128>(to);
  int scale = exponent - 24;
  const unsigned __int128 low = static_cast<unsigned __int128>(1) << 23;
  while (numerator < denominator * low) numerator <<= 1, --scale;
  while (numerator >= denominator * (low << 1)) denominator <<= 1, ++scale;
  unsigned __int128 quotient = numerator / denominator;  // 2^23 <= quotient < 2^24
  const unsigned __int128 twice_rest = 2 * (numerator % denominator);
  if (twice_rest > denominator || (twice_rest == denominator && (quotient & 1) != 0)) ++quotient;
  const float magnitude = std::ldexp(static_cast<float>(quotient), scale);
  return x < 0 ? -magnitude : magnitude;
}

std::int64_t size_of(const char* unit) { return formats::find_unit(unit)->hundredths_of_mm; }

class Rows final : public engine::RowSink<float> {
 public:
  void write_row(const engine::SpectrumRow<float>& row) override { rows.push_back(row); }
  std::vector<engine::SpectrumRow<float>> rows;
};

// The long form's lines of one component (sa, sv, sd, unit checked) against the reference sweep
// of `samples` at `periods`, h = 0.05, the lines from `at`.
void expect_component_lines(const std::vector<std::vector<std::string>>& rows, std::size_t at,
                            const std::vector<float>& samples, float dt,
                            const std::vector<float>& periods, const std::string& unit) {
  Rows expected;
  engine::reference_sweep(
      0.05f,
      engine::Record<float>{dt, static_cast<std::int32_t>(samples.size()), {samples, {}, {}}},
      periods, expected);
  for (std::size_t k = 0; k < periods.size(); ++k) {
    const std::vector<std::string>& row = rows.at(at + k);
    ASSERT_EQ(row.size(), 10u);
    EXPECT_TRUE(same_bits(value_of(row[4]), expected.rows[k].sa[0])) << row[1] << " " << row[3];
    EXPECT_TRUE(same_bits(value_of(row[5]), expected.rows[k].sv[0])) << row[1] << " " << row[3];
    EXPECT_TRUE(same_bits(value_of(row[6]), expected.rows[k].sd[0])) << row[1] << " " << row[3];
    EXPECT_EQ(row[9], unit);
  }
}

const std::vector<float> kPeriods = {0.05f, 0.2f, 1.0f, 3.0f};
const std::string kPeriodsText = "0.05,0.2,1,3";

TEST(BatchUnits, UnitConvertsEverySampleBeforeComputing) {
  const std::vector<float> h1 = motion(600, 1), h2 = motion(600, 2);
  struct Case {
    const char* written;  // the file's unit line
    const char* from;
    const char* option;   // --unit
    const char* to;       // the unit named
  } cases[] = {
      {"G", "g", "cm/s2", "cm/s2"}, {"G", "g", "gal", "cm/s2"},
      {"CM/SEC/SEC", "cm/s2", "g", "g"}, {"CM/SEC/SEC", "cm/s2", "mm/s2", "mm/s2"},
      {"G", "g", "g", "g"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " into " + c.option);
    TempDir dir;
    write_file(dir.path() / "H1.AT2", at2_file(h1, "H1", c.written));
    write_file(dir.path() / "H2.AT2", at2_file(h2, "H2", c.written));
    const ProcessResult run = run_batch(dir, {"-q", "--unit", c.option, "--periods", kPeriodsText,
                                              "--tidy", "long.csv", "H1.AT2+H2.AT2"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const auto manifest = rows_of(read_file(dir.path() / "manifest.csv"));
    ASSERT_EQ(manifest.size(), 2u);
    EXPECT_EQ(manifest[1].back(), c.to) << "the unit the spectra are in";
    const auto rows = rows_of(read_file(dir.path() / "long.csv"));
    EXPECT_EQ(rows[0].back(), "unit");
    std::size_t at = 1;
    for (const std::vector<float>* samples : {&h1, &h2}) {
      std::vector<float> in_unit;
      for (const float x : *samples) {
        in_unit.push_back(converted(x, size_of(c.from), size_of(c.to)));
      }
      expect_component_lines(rows, at, in_unit, 0.01f, kPeriods, c.to);
      at += kPeriods.size();
    }
  }
  // The model itself, at known values: 1 g is 980.665 cm/s2, 0.1 cm/s2 is 0.1 mm/s2 x 10.
  EXPECT_EQ(converted(1, size_of("g"), size_of("cm/s2")), 980.665f);
  EXPECT_EQ(converted(0.1f, size_of("cm/s2"), size_of("mm/s2")), 1.0f);
  EXPECT_EQ(converted(-2, size_of("m/s2"), size_of("g")), -0.20394324f);
}

TEST(BatchUnits, InUnitStatesTheUnitOfRecordsThatStateNone) {
  TempDir dir;
  std::string program = "time,H1,H2,UP\n";
  const std::vector<float> a = motion(500, 3);
  for (std::size_t k = 0; k < a.size(); ++k) {
    program += std::to_string(k) + "e-2," + shortest(a[k]) + ",0,0\n";
  }
  write_file(dir.path() / "rec.csv", program);

  ProcessResult run = run_batch(dir, {"-q", "--unit", "g", "-o", "out", "rec.csv"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err,
            "spectra-batch: rec.csv: the file states no unit of acceleration, so its samples cannot "
            "be converted into g (--unit): give the unit they are in (--in-unit g, m/s2, cm/s2, "
            "gal, mm/s2), or leave out --unit\n"
            "spectra-batch: 1 of 1 record failed; 0 tables written\n");

  // Stated alone, the unit is named and nothing converted: the same table as without it.
  ASSERT_EQ(run_batch(dir, {"-q", "-o", "plain", "rec.csv"}).exit_code, 0);
  run = run_batch(dir, {"-q", "--in-unit", "gal", "-o", "gal", "--tidy", "gal.csv", "rec.csv"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(read_file(dir.path() / "gal" / "rec-h0.05.csv"),
            read_file(dir.path() / "plain" / "rec-h0.05.csv"));
  EXPECT_EQ(rows_of(read_file(dir.path() / "gal" / "manifest.csv"))[1].back(), "cm/s2");
  EXPECT_EQ(rows_of(read_file(dir.path() / "plain" / "manifest.csv"))[1].back(), "")
      << "no unit known";
  EXPECT_EQ(rows_of(read_file(dir.path() / "gal.csv"))[1].back(), "cm/s2");

  // Stated and converted.
  run = run_batch(dir, {"-q", "--in-unit", "g", "--unit", "m/s2", "--periods", kPeriodsText,
                        "--tidy", "ms2.csv", "-o", "ms2", "rec.csv"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  std::vector<float> in_ms2;
  for (const float x : a) in_ms2.push_back(converted(x, size_of("g"), size_of("m/s2")));
  expect_component_lines(rows_of(read_file(dir.path() / "ms2.csv")), 1, in_ms2, 0.01f, kPeriods,
                         "m/s2");

  for (const char* option : {"--unit", "--in-unit"}) {
    run = run_batch(dir, {option, "G", "rec.csv"});
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.err, std::string("spectra-batch: unknown unit 'G' for ") + option +
                           ": give one of g, m/s2, cm/s2, gal, mm/s2\n");
  }
}

TEST(BatchUnits, JoinedFilesInDifferentUnitsAreRefusedOrConvertedAndAFileJoinedTwiceIsRefused) {
  TempDir dir;
  const std::vector<float> h1 = motion(400, 4), h2 = motion(400, 5);
  write_file(dir.path() / "H1.AT2", at2_file(h1, "H1", "G"));
  write_file(dir.path() / "H2.AT2", at2_file(h2, "H2", "CM/SEC/SEC"));
  ProcessResult run = run_batch(dir, {"-q", "-o", "out", "H1.AT2+H2.AT2"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err,
            "spectra-batch: H2.AT2: in cm/s2, but H1.AT2 is in g: give the components of a record "
            "in one unit, or convert them into one (--unit)\n"
            "spectra-batch: 1 of 1 record failed; 0 tables written\n");

  run = run_batch(dir, {"-q", "--unit", "cm/s2", "--periods", kPeriodsText, "--tidy", "long.csv",
                        "-o", "out", "H1.AT2+H2.AT2"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const auto rows = rows_of(read_file(dir.path() / "long.csv"));
  std::vector<float> first;
  for (const float x : h1) first.push_back(converted(x, size_of("g"), size_of("cm/s2")));
  expect_component_lines(rows, 1, first, 0.01f, kPeriods, "cm/s2");
  expect_component_lines(rows, 1 + kPeriods.size(), h2, 0.01f, kPeriods, "cm/s2");

  run = run_batch(dir, {"-q", "-o", "out", "H1.AT2+H2.AT2+./H1.AT2"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err,
            "spectra-batch: H1.AT2+H2.AT2+./H1.AT2: ./H1.AT2 is joined more than once: join each "
            "component's file once (to pick channels of one file, name it once, as FILE@1,2,3)\n"
            "spectra-batch: 1 of 1 record failed; 0 tables written\n");
}

TEST(BatchLengths, EachComponentIsComputedOverAllOfItsSamplesAndRotdOverTheShorterPair) {
  TempDir dir;
  std::vector<float> h1 = motion(700, 6);
  const std::vector<float> h2 = motion(690, 7), up = motion(695, 8);
  h1.back() = 2.0f;  // the peak of H1 past the end of H2
  write_file(dir.path() / "H1.AT2", at2_file(h1, "H1", "G"));
  write_file(dir.path() / "H2.AT2", at2_file(h2, "H2", "G"));
  write_file(dir.path() / "UP.AT2", at2_file(up, "UP", "G"));
  const ProcessResult run =
      run_batch(dir, {"-q", "--rotd", "50,100", "--periods", kPeriodsText, "--tidy", "long.csv",
                      "--measures", "measures.csv", "H1.AT2+H2.AT2+UP.AT2"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err,
            "spectra-batch: H1.AT2: RotD of components 'H1' (700 samples) and 'H2' (690 samples) "
            "over the first 690 samples of each\n");
  const auto manifest = rows_of(read_file(dir.path() / "manifest.csv"));
  ASSERT_EQ(manifest.size(), 2u);
  EXPECT_EQ(manifest[1][3], "700;690;695") << "each component's samples";

  // The table's columns: each component's own spectra over all of its samples.
  Rows expected[3];
  const std::vector<float>* components[] = {&h1, &h2, &up};
  for (int c = 0; c < 3; ++c) {
    engine::Record<float> one{0.01f, static_cast<std::int32_t>(components[c]->size()), {}};
    one.ddy[c] = *components[c];
    engine::reference_sweep(0.05f, one, expected[c]);
  }
  const auto table = rows_of(read_file(dir.path() / "H1-h0.05.csv"));
  const auto long_rows = rows_of(read_file(dir.path() / "long.csv"));
  for (int c = 0; c < 3; ++c) {
    SCOPED_TRACE(c);
    expect_component_lines(long_rows, 1 + c * kPeriods.size(), *components[c], 0.01f, kPeriods,
                           "g");
    for (std::size_t j : {0u, 99u, 499u}) {  // the table's rows: period, acc 1..3, vel, dis
      const float sa = std::stof(table.at(j + 1).at(1 + c));
      EXPECT_NEAR(sa, expected[c].rows[j].sa[c], 5e-8 * std::fabs(expected[c].rows[j].sa[c]));
    }
  }
  // RotD over the first 690 samples of H1 and H2.
  const std::vector<float> percentiles = {50, 100};
  std::vector<float> psa(percentiles.size() * kPeriods.size());
  ASSERT_EQ(engine::rotd_spectra(0.05f, engine::Record<float>{0.01f, 690, {h1, h2, {}}}, kPeriods,
                                 percentiles, psa, {}),
            engine::RotdStatus::ok);
  for (std::size_t k = 0; k < psa.size(); ++k) {
    const auto& row = long_rows.at(1 + 3 * kPeriods.size() + k);
    EXPECT_EQ(row[1], k < kPeriods.size() ? "RotD50" : "RotD100");
    EXPECT_TRUE(same_bits(value_of(row[7]), psa[k])) << row[1] << " " << row[3];
  }
  // The measures of each component over all of its samples: H1's peak is its last sample.
  EXPECT_NE(read_file(dir.path() / "measures.csv").find("\nH1,H1,pga,2,g\n"), std::string::npos);

  // Of different steps: refused, naming the file and both steps.
  std::string fine = at2_file(motion(300, 9), "H2", "G");
  fine.replace(fine.find(".0100"), 5, ".0050");
  write_file(dir.path() / "fine.AT2", fine);
  const ProcessResult steps = run_batch(dir, {"-q", "-o", "steps", "H1.AT2+fine.AT2"});
  EXPECT_EQ(steps.exit_code, 1);
  EXPECT_EQ(steps.err,
            "spectra-batch: fine.AT2:4: the step 0.005 s, but H1.AT2 has 0.01 s: the components "
            "of a record must share one step; resample one of them, or compute them as separate "
            "records\n"
            "spectra-batch: 1 of 1 record failed; 0 tables written\n");
}

// The agencies' files as served: each computed in cm/s2, the manifest naming its format, samples,
// step and unit, the long form the spectra of its samples as read and converted.
TEST(BatchAgencyFiles, EachIsComputedInCentimetresPerSecondSquaredFromItsSamples) {
  const std::string esm = kAgency + "HL.DLFA..HN";
  const std::string tail = ".D.20190728.160908.C.ACC.ASC";
  struct Served {
    std::string input;
    const char* format;
    const char* samples;
    const char* dt;
    const char* read_unit;
  } served[] = {
      {kAgency + "Cosmos12TimeSeriesTest.v1", "cosmos", "7000", "0.01", "cm/s2"},
      {esm + "E" + tail + "+" + esm + "N" + tail + "+" + esm + "Z" + tail, "esm", "13876", "0.005",
       "cm/s2"},
      {kAgency + "20161113_110300_HSES_20.V1A", "geonet", "65536", "0.005", "mm/s2"},
      {kAgency + "0111b.smc", "smc", "6002", "0.005", "cm/s2"},
  };
  for (const Served& file : served) {
    SCOPED_TRACE(file.format);
    TempDir dir;
    const ProcessResult run = run_batch(dir, {"-q", "--unit", "cm/s2", "--periods", kPeriodsText,
                                              "--tidy", "long.csv", file.input});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const auto manifest = rows_of(read_file(dir.path() / "manifest.csv"));
    ASSERT_EQ(manifest.size(), 2u);
    EXPECT_EQ(manifest[1][2], file.format);
    EXPECT_EQ(manifest[1][3], file.samples);
    EXPECT_EQ(manifest[1][4], file.dt);
    EXPECT_EQ(manifest[1].back(), "cm/s2");

    const base::Result<std::vector<std::string>> files = formats::resolve_input(file.input);
    ASSERT_TRUE(files.ok()) << files.problem().text();
    const base::Result<formats::Record> read =
        formats::read_record(*files, formats::Format::automatic, 0);
    ASSERT_TRUE(read.ok()) << read.problem().text();
    const formats::Record& as_read = *read;
    EXPECT_EQ(as_read.unit, file.read_unit);
    const auto rows = rows_of(read_file(dir.path() / "long.csv"));
    for (std::size_t c = 0; c < as_read.components.size(); ++c) {
      std::vector<float> in_cm;
      for (const float x : as_read.components[c].samples) {
        in_cm.push_back(converted(x, size_of(file.read_unit), size_of("cm/s2")));
      }
      expect_component_lines(rows, 1 + c * kPeriods.size(), in_cm, as_read.dt, kPeriods,
                             "cm/s2");
    }
  }
}

}  // namespace
