// spectra-batch at the edges of what makes a record, run as the real tool on real files (the
// agencies' files, edited a line where a case needs it): one file reached twice through a link,
// a K-NET copy whose header states another direction, a channel picked twice, a sample line that
// would pass for titles, a problem of a later channel at that channel's own line, and a step the
// header states wrongly, told at its line with the header field to correct; records whose
// Fourier transform or reading does not fit in the memory, failing alone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/batch_run.h"
#include "tests/support/process.h"

namespace {

namespace fs = std::filesystem;
using testing_support::run_batch;
using testing_support::ProcessResult;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

const std::string kAgency = std::string(SPECTRA_FIXTURES) + "/agency/";
const std::string kEdges = std::string(SPECTRA_FIXTURES) + "/edges/";
const std::string kKnet = "XYZ0012001010000";
const std::string kCosmos = "Cosmos12TimeSeriesTest.v1";
const std::string kGeonet = "20161113_110300_HSES_20.V1A";
const std::string kEsm = "HL.DLFA..HNE.D.20190728.160908.C.ACC.ASC";


// `text` with its lines numbered in `lines` (1-based) replaced by `line`.
std::string with_lines(const std::string& text, const std::vector<int>& lines,
                       const std::string& line) {
  std::string out;
  int number = 1;
  for (std::size_t at = 0; at < text.size(); ++number) {
    std::size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    const bool replaced = std::find(lines.begin(), lines.end(), number) != lines.end();
    out += replaced ? line + "\n" : text.substr(at, end - at);
    at = end;
  }
  return out;
}

void copy_knet(const TempDir& dir, const std::vector<std::string>& extensions) {
  for (const std::string& extension : extensions) {
    write_file(dir / (kKnet + extension), read_file(kEdges + kKnet + extension));
  }
}

struct RecordCase {
  const char* name;
  std::function<void(const TempDir&)> make;
  std::vector<std::string> arguments;
  std::string expected;  // standard error holds it; the record fails (status 1)
};

TEST(BatchRecordEdges, RefusesWhatWouldMisreadARecordAtTheLineConcerned) {
  const std::string geonet = read_file(kAgency + kGeonet);
  const std::string esm = read_file(kAgency + kEsm);
  const std::string cosmos = read_file(kAgency + kCosmos);
  const RecordCase cases[] = {
      {"a base name whose EW file is a link to its NS file",
       [](const TempDir& dir) {
         copy_knet(dir, {".NS", ".UD"});
         fs::create_symlink(kKnet + ".NS", dir / (kKnet + ".EW"));
       },
       {kKnet},
       kKnet + ": " + kKnet + ".EW is the file " + kKnet + ".NS again (a link), which would read one "
               "component twice"},
      {"a K-NET EW file that is a copy of the NS file",
       [](const TempDir& dir) {
         copy_knet(dir, {".NS", ".UD"});
         fs::copy_file(dir / (kKnet + ".NS"), dir / (kKnet + ".EW"));
       },
       {kKnet},
       kKnet + ".EW:13: the header states the direction 'N-S' (NS), but the file's name says "
               "EW"},
      {"a channel picked twice",
       [&](const TempDir& dir) { write_file(dir / kCosmos, cosmos); },
       {kCosmos + "@1,1"},
       kCosmos + ": channel 1 picked twice, which would make one channel two components"},
      {"a first sample line with a field that is no number",
       [](const TempDir& dir) {
         write_file(dir / "rec.csv", "time,a,b,c\n0,0.5,NaN,1\n0.01,1,2,3\n0.02,1,2,3\n");
       },
       {"rec.csv"},
       "rec.csv:2: 'NaN' is not a number"},
      {"a sample of the second channel beyond single precision once converted",
       [&](const TempDir& dir) {
         // Channel 2 is the file again, from line 923 on: its first sample is on line 969.
         write_file(dir / "two.v1",
                    cosmos + with_lines(cosmos, {47},
                                        "  3.00E+38    .00013    .00000    .00014    .00000  "
                                        "  .00013    .00003    .00019"));
       },
       {"--unit", "mm/s2", "two.v1"},
       "two.v1:969: a sample of component '340' is inf"},
      {"a GeoNet step of 0 s",
       [&](const TempDir& dir) {
         write_file(dir / kGeonet,
                    with_lines(geonet, {11}, "Raw readings in units of 1.00 mm/s/s  at intervals "
                                             "of 0 s"));
       },
       {kGeonet},
       kGeonet + ":11: the step 0 s of channel 'N10E' is not a finite number above 0: correct "
                 "the step on the text header's line 11"},
      {"a GeoNet step beyond the range single precision holds",
       [&](const TempDir& dir) {
         write_file(dir / kGeonet, with_lines(geonet, {11, 6591, 13171},
                                              "Raw readings in units of 1.00 mm/s/s  at "
                                              "intervals of 20 s"));
       },
       {kGeonet},
       kGeonet + ":11: the step 20 s lies outside 5e-06 s ... 10 s"},
      {"an ESM step of 0 s",
       [&](const TempDir& dir) {
         write_file(dir / kEsm, with_lines(esm, {29}, "SAMPLING_INTERVAL_S: 0.000000"));
       },
       {kEsm},
       kEsm + ":29: the step 0 s of channel 'HNE' is not a finite number above 0: correct "
              "SAMPLING_INTERVAL_S in the header"},
      {"an ESM step beyond the range single precision holds",
       [&](const TempDir& dir) {
         write_file(dir / kEsm, with_lines(esm, {29}, "SAMPLING_INTERVAL_S: 20.000000"));
       },
       {kEsm},
       kEsm + ":29: the step 20 s lies outside 5e-06 s ... 10 s"},
      {"a COSMOS interval beyond the range single precision holds",
       [&](const TempDir& dir) {
         write_file(dir / kCosmos,
                    with_lines(cosmos, {36},
                               "  -999.000000 20000.000000    70.000000  -161.962000    "
                               "27.850000     0.000000"));
       },
       {kCosmos},
       kCosmos + ":36: the step 20 s lies outside 5e-06 s ... 10 s"},
  };
  for (const RecordCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    c.make(dir);
    std::vector<std::string> arguments = {"-o", "o"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const ProcessResult r = run_batch(dir, arguments);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find("spectra-batch: " + c.expected), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("--dt"), std::string::npos) << r.err;
  }
}

// The hints of the step problems name the header field, never --dt, which such files refuse.
TEST(BatchRecordEdges, StepHintsNameTheHeaderFieldToCorrect) {
  const struct {
    const char* file;
    int line;
    const char* written;
    const char* hint;
  } cases[] = {
      {"20161113_110300_HSES_20.V1A", 11,
       "Raw readings in units of 1.00 mm/s/s  at intervals of 20 s",
       "correct the step on the text header's line 11 ('at intervals of 0.005 s')"},
      {"HL.DLFA..HNE.D.20190728.160908.C.ACC.ASC", 29, "SAMPLING_INTERVAL_S: 20.000000",
       "correct SAMPLING_INTERVAL_S in the header (in s)"},
      {"Cosmos12TimeSeriesTest.v1", 36,
       "  -999.000000 20000.000000    70.000000  -161.962000    27.850000     0.000000",
       "correct the sampling interval in the real header (its value 62, in ms)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    TempDir dir;
    const std::string text = read_file(kAgency + c.file);
    std::vector<int> lines = {c.line};
    if (c.line == 11) lines = {11, 6591, 13171};  // the GeoNet file's three channels
    write_file(dir / c.file, with_lines(text, lines, c.written));
    const ProcessResult r = run_batch(dir, {"-o", "o", c.file});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find(c.hint), std::string::npos) << r.err;
  }
}

// What held: the three K-NET files of one record, a channel picked once, titles above samples.
TEST(BatchRecordEdges, ReadsTheRecordsAroundThoseEdges) {
  TempDir dir;
  copy_knet(dir, {".NS", ".EW", ".UD"});
  write_file(dir / kCosmos, read_file(kAgency + kCosmos));
  write_file(dir / "rec.csv", "time,a,b,c\n0,0.5,0.25,1\n0.01,1,2,3\n0.02,1,2,3\n");
  const ProcessResult r =
      run_batch(dir, {"-o", "o", "--tidy", "long.csv", kKnet, kCosmos + "@1", "rec.csv"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::string long_form = read_file(dir / "long.csv");
  for (const char* line : {"\n" "XYZ0012001010000,EW,0.05,0.01,", "\nrec,a,0.05,0.01,",
                           "\nCosmos12TimeSeriesTest,340,0.05,0.01,"}) {
    EXPECT_NE(long_form.find(line), std::string::npos) << line;
  }
}

// A record whose Fourier transform does not fit in the address space fails alone, naming itself
// and the memory it asked for, and so does one whose reading does not fit; the batch computes
// the next record and ends with status 1.
TEST(BatchRecordEdges, AFourierTransformThatDoesNotFitFailsItsRecordAlone) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "an address-space limit cannot be set under the address sanitizer";
#endif
  TempDir dir;
  auto accelerations = [](long samples) {
    std::string text;
    for (long k = 0; k < samples; ++k) text += std::to_string((k * 7919) % 2001 - 1000) + "e-3\n";
    return text;
  };
  write_file(dir / "prime.txt", accelerations(2000003));  // a prime number of samples
  write_file(dir / "small.txt", accelerations(3000));
  testing_support::ProcessOptions options;
  options.cwd = dir.path();
  options.address_space_limit = 200L << 20;
  const ProcessResult r = testing_support::run_process(
      {SPECTRA_BATCH_BINARY, "-j", "1", "--dt", "0.01", "--fas", "fas.csv", "-o", "o",
       "prime.txt", "small.txt"},
      options);
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_NE(r.err.find("spectra-batch: prime.txt: the Fourier spectrum of component '1' (2000003 "
                       "samples) asks for "),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("1 of 2 records failed; 1 table written"), std::string::npos) << r.err;
  const std::string fas = read_file(dir / "fas.csv");
  EXPECT_NE(fas.find("\nsmall,1,0.1,"), std::string::npos) << fas.substr(0, 200);
  EXPECT_EQ(fas.find("prime"), std::string::npos);

  // A record whose reading does not fit fails alone too, with the same limit.
  write_file(dir / "huge.txt", accelerations(6000000));
  const ProcessResult huge = testing_support::run_process(
      {SPECTRA_BATCH_BINARY, "-j", "1", "--dt", "0.01", "-o", "o", "huge.txt", "small.txt"},
      options);
  EXPECT_EQ(huge.exit_code, 1) << huge.err;
  EXPECT_NE(huge.err.find("spectra-batch: huge.txt: the record could not be read ("),
            std::string::npos)
      << huge.err;
  EXPECT_NE(huge.err.find("1 of 2 records failed; 1 table written"), std::string::npos)
      << huge.err;
}

}  // namespace
