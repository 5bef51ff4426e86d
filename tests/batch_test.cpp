// spectra-batch end to end: the real tool on records the tests write, its tables compared byte
// for byte with the interactive program's (run on the same record and damping), the other formats
// against the program on the same samples written in its format, the refusals with their lines,
// the long form read back, period grids against the engine, outputs that never replace inputs,
// interrupts, usage errors, write failures and the progress line.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "engine/rotd.h"
#include "engine/spectrum_sweep.h"
#include "measures/dft.h"
#include "measures/fourier.h"
#include "measures/intensity.h"
#include "measures/units.h"
#include "tests/support/float_text.h"
#include "tests/support/permissions.h"
#include "tests/support/batch_run.h"
#include "tests/support/process.h"
#include "tests/support/spectra_run.h"
#include "textio/decimal.h"

namespace {

namespace fs = std::filesystem;
using testing_support::names_in;
using testing_support::run_batch;
using testing_support::kTableBytes;
using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::read_file;
using testing_support::run_process;
using testing_support::run_spectra;
using testing_support::shortest;
using testing_support::TempDir;
using testing_support::write_file;

// Checks a command-line tool by running it as a child process on records generated here, then
// comparing its exit code, its messages and the files it leaves. Small helpers turn a seeded
// series of floats into the text of several record formats, so the samples behind each generated
// file are known exactly. The same floats then go to a second source, which is the interactive
// program, the engine library or the measures library, and its results are the expectation. Each
// test works in temporary folders: inputs are written first, the tool runs next, and outputs are
// read back last.
const std::string kBatch = SPECTRA_BATCH_BINARY;
// The record generator is looked for beside the interactive program's binary, so the two have to
// be built into one folder.
const std::string kMakeRecord = (fs::path(SPECTRA_BINARY).parent_path() / "make-record").string();



// The table the interactive program writes for the record `name` in `dir` at `damping`.
std::string program_table(const TempDir& dir, const std::string& name, const std::string& damping) {
  // The three lines answer the program in its order: record, damping, then the file for the table.
  // The names are relative to `dir`.
  const ProcessResult r = run_spectra(dir, name + "\n" + damping + "\nprogram.csv\n");
  // A non-fatal check, because ASSERT works only in functions that return void. A failed run is
  // reported here and the caller goes on to compare whatever was read.
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::string table = read_file(dir / "program.csv");
  // Removed so that a later call in the same folder cannot pick up this table if its own run
  // fails, and so that folder listings do not show it.
  fs::remove(dir / "program.csv");
  return table;
}

// ---- records the tests write ----

// A varied motion: deterministic, of several magnitudes and both signs.
std::vector<float> motion(int samples, int seed) {
  std::vector<float> values;
  // With seed + 1 the seed 0 still gives a nonzero start here and a nonzero frequency for the sine
  // below. The unsigned product wraps modulo 2^32, which is defined, so the series is the same on
  // each platform's integers.
  std::uint32_t state = 2654435761u * static_cast<std::uint32_t>(seed + 1);
  for (int k = 0; k < samples; ++k) {
    state = state * 1664525u + 1013904223u;
    // The upper 24 of the 32 bits divided by 2^24 lie in [0, 1), so the noise lies in [-0.5, 0.5).
    // The low bits of such a generator repeat with short periods and are dropped.
    const double noise = static_cast<double>(state >> 8) / double(1 << 24) - 0.5;
    // Half a sine wave over the record: 0 at the first sample, 1 in the middle, near 0 at the end.
    const double envelope = std::sin(std::numbers::pi * k / samples);
    // The magnitude stays within 0.6 * 0.5 + 0.05 = 0.35, and the first sample is exactly 0
    // because the envelope and the sine both are. The slow sine depends on the seed too, so two
    // seeds differ in more than their noise.
    values.push_back(static_cast<float>(0.6 * envelope * noise + 0.05 * std::sin(0.07 * k * (seed + 1))));
  }
  return values;
}

// The time of sample k at 0.01 s, as the program reads it: exactly k * 10^-2, rounded once.
std::string time_text(std::size_t k) { return std::to_string(k) + "e-2"; }

// The same samples in the program's own format: a title line, then time and three components,
// zeros for absent ones.
std::string program_record(const std::vector<std::vector<float>>& components) {
  // Two tests swap this title for their own by its length, 13 characters and the newline. A title
  // of another length has to be changed there as well.
  std::string text = "time,c1,c2,c3\n";
  // The first component sets the number of samples. There must be at least one component, and the
  // others must be no shorter.
  for (std::size_t k = 0; k < components[0].size(); ++k) {
    text += time_text(k);
    for (std::size_t c = 0; c < 3; ++c) {
      text += ',';
      // The tests that feed these floats straight to the engine rely on this text reading back to
      // the same float.
      text += c < components.size() ? shortest(components[c][k]) : "0";
    }
    text += '\n';
  }
  return text;
}

// A PEER NGA acceleration file of `values` at 0.01 s, `per_line` values to a line, with the
// newer header ("NPTS=..., DT=...") or the older one ("... NPTS, DT").
std::string at2_file(const std::vector<float>& values, const std::string& component, bool newer,
                     int per_line) {
  // The component goes last on the second header line. The batch takes its component name from
  // there: the long-form tests expect H180 for a file made with it.
  std::string text = "PEER NGA STRONG MOTION DATABASE RECORD\nSYNTHETIC 01/02/03, TEST, " +
                     component + "\nACCELERATION TIME SERIES IN UNITS OF G\n";
  const std::string n = std::to_string(values.size());
  // Both headers state the same 0.01 s, one without a zero before the point, so one list of
  // samples can be written either way and must give the same table.
  text += newer ? "NPTS=  " + n + ", DT=   .0100 SEC\n" : "  " + n + "    0.0100    NPTS, DT\n";
  for (std::size_t k = 0; k < values.size(); ++k) {
    text += "  " + shortest(values[k]);
    // The second condition ends a last line that is not full: 700 values at 8 to a line make 87
    // full lines and one of 4. When the count divides evenly, both conditions meet on the same
    // value and still add one newline.
    if ((k + 1) % static_cast<std::size_t>(per_line) == 0 || k + 1 == values.size()) text += '\n';
  }
  return text;
}

// K-NET counts and the accelerations they stand for: the counts less their mean, scaled by
// 3920 gal / 6182761, each step evaluated in double and rounded once to float.
struct KnetComponent {
  // The complete text of one direction's file, header included.
  std::string file;
  // What a reader of that file has to arrive at, sample by sample, in the order of the counts.
  std::vector<float> acceleration;
};
KnetComponent knet_file(const char* direction, int seed, int samples) {
  // All counts are drawn before any is scaled, since the mean that is taken off needs the whole
  // sum.
  std::vector<long> counts;
  long long sum = 0;
  std::uint32_t state = 12345u + 977u * static_cast<std::uint32_t>(seed);
  for (int k = 0; k < samples; ++k) {
    state = state * 1664525u + 1013904223u;
    // The shift leaves 20 bits and the remainder is 0 to 40000, so a count lies between -19650 and
    // 20350. The cast to a signed type comes first so that the subtraction can go below zero. The
    // 350 moves the counts off centre, so leaving the mean in would show in the result.
    counts.push_back(static_cast<long>(state >> 12) % 40001 - 20000 + 350);
    sum += counts.back();
  }
  KnetComponent out;
  // The sampling frequency of 100Hz is the 0.01 s step that program_record writes. The two files
  // describe the same motion only while these agree, and the scale factor must stay the fraction
  // used in the loop below.
  out.file =
      "Origin Time       2020/01/01 00:00:00\nLat.              35.000\nLong.             135.000\n"
      "Depth. (km)       10\nMag.              5.0\nStation Code      XYZ001\n"
      "Station Lat.      35.1000\nStation Long.     135.1000\nStation Height(m) 50\n"
      "Record Time       2020/01/01 00:00:05\nSampling Freq(Hz) 100Hz\n"
      "Duration Time(s)  60\nDir.              " +
      std::string(direction) +
      "\nScale Factor      3920(gal)/6182761\nMax. Acc. (gal)   1.000\n"
      "Last Correction   2020/01/01 00:00:00\nMemo.\n";
  // The expected value is formed from integers: (n * count - sum) * 3920 over n * 6182761 equals
  // (count - sum / n) * 3920 / 6182761. The mean is therefore not rounded before the division.
  for (int k = 0; k < samples; ++k) {
    out.file += ' ';
    out.file += std::to_string(counts[k]);
    if ((k + 1) % 8 == 0) out.file += '\n';
    // The float nearest (count - sum / n) * 3920 / 6182761, exactly.
    out.acceleration.push_back(testing_support::nearest_by_decimal(
        (static_cast<__int128>(samples) * counts[k] - sum) * 3920,
        static_cast<__int128>(samples) * 6182761));
  }
  // Closes the last line when the number of samples is not a multiple of 8. With the 640 samples
  // used here that line is already closed, and the file ends in a blank line.
  out.file += "\n";
  return out;
}

// A file of CSV lines taken apart into fields (quoted fields as CSV quotes them).
std::vector<std::vector<std::string>> parse_csv(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  std::string field;
  bool quoted = false;
  // A row is stored only when its newline arrives, so text after the last newline is dropped and a
  // cut-off file shows up as a missing row. Carriage returns are kept as part of the field.
  for (std::size_t k = 0; k < text.size(); ++k) {
    const char c = text[k];
    if (quoted) {
      // Within quotes a doubled quote stands for one: "a""b" becomes a"b. The second quote is
      // skipped here, or the next pass would take it as the end of the quoted part.
      if (c == '"' && k + 1 < text.size() && text[k + 1] == '"') {
        field += '"';
        ++k;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      // The quote itself is not stored. Commas and newlines that follow are plain text until the
      // closing quote, so "quake,1" stays one field.
      quoted = true;
    } else if (c == ',') {
      row.push_back(field);
      field.clear();
    } else if (c == '\n') {
      row.push_back(field);
      rows.push_back(row);
      row.clear();
      field.clear();
    } else {
      field += c;
    }
  }
  return rows;
}

// Gives the digest as 64 lowercase hex digits. The manifest's column is compared with this text,
// so the letter case matters.
std::string sha256(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned int k = 0; k < length; ++k) {
    // The high half of the byte goes first: 0x3a becomes "3a".
    hex += "0123456789abcdef"[digest[k] >> 4];
    hex += "0123456789abcdef"[digest[k] & 15];
  }
  return hex;
}

// Reads a number with the textio parser and rounds it to float afterwards. The period tests use it
// to turn a nominal period's text into the float the engine is given.
float program_number(const std::string& text) {
  double value = 0;
  EXPECT_TRUE(textio::parse_number_text(text, value)) << text;
  return textio::double_to_float(value);
}

// Reads a float in one correctly rounded step and demands that the whole text is used, so "0.5x",
// an empty field or a leading blank fails the check. The text "nan" is answered before the parser
// is reached.
float read_value(const std::string& text) {
  if (text == "nan") return std::nanf("");
  float value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  EXPECT_TRUE(result.ec == std::errc() && result.ptr == text.data() + text.size()) << text;
  return value;
}

// Compares bits, which is stricter than == in one way and looser in another: 0 and -0 differ,
// while two NaNs count as equal whatever their payload.
bool same_float(float a, float b) {
  return (std::isnan(a) && std::isnan(b)) || std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

// "r<k>.csv".
std::string record_name(int k) {
  std::string name = std::to_string(k);
  return name.insert(0, 1, 'r') + ".csv";
}

// The spelling matters as much as the value, because it becomes part of the table's name: "3e-1"
// must give made-h3e-1.csv, not made-h0.3.csv. The 0 covers the undamped oscillator.
const std::vector<std::string> kDampings = {"0.05", "0.02", "0", "3e-1"};

// Joins the dampings as the -d option takes them, here "0.05,0.02,0,3e-1", with no comma at either
// end.
std::string damping_list(const std::vector<std::string>& dampings) {
  std::string list;
  for (const std::string& d : dampings) list += (list.empty() ? "" : ",") + d;
  return list;
}

// ---- the program's own format: the program's tables, byte for byte ----

TEST(BatchTables, ProgramFormatTablesAreTheProgramsTables) {
  TempDir dir;
  // Fatal on failure, since without made.csv the comparisons further down would mean nothing.
  ASSERT_EQ(run_process({kMakeRecord, "--dt", "0.01", "--samples", "1200", "--peak", "0.3",
                         "--seed", "5", "--output", (dir / "made.csv").string()})
                .exit_code,
            0);
  // The program's syntax beyond plain lines: CR LF, blanks, D exponents, quoted titles,
  // repeat counts, samples that run on over lines, extra values skipped. Detection takes only
  // lines of four numbers for the program's format: the format is given.
  std::string odd = "'Time (s)' 'N S' 'E,W' UD\r\n";
  const std::vector<float> a = motion(900, 1), b = motion(900, 2);
  for (std::size_t k = 0; k < a.size(); ++k) {
    const std::string va = shortest(a[k]), vb = shortest(b[k]);
    // The spelling changes with each sample, so a reader has to switch between them in mid-file.
    // The third component comes out as 0, 0.0015, 0.1 or a copy of the second, depending on the
    // case.
    switch (k % 4) {
      case 0: odd += time_text(k) + "  " + va + "\t" + vb + "  0.0\r\n"; break;
      // This sample breaks off after a comma and goes on in the next line, so a reader that takes
      // one line for one sample would lose its place here.
      case 1: odd += time_text(k) + "," + va + ",\r\n" + vb + ",1.5d-3\r\n"; break;
      // The fifth value, 99, belongs to no component. If it were taken as the next sample's time,
      // the records after it would shift.
      case 2: odd += time_text(k) + "," + va + "," + vb + ",0.1,99\r\n"; break;
      // The repeat count 2* stands for the value written twice, so it fills both the second and
      // the third component.
      default: odd += time_text(k) + "," + va + ",2*" + vb + "\r\n"; break;
    }
  }
  write_file(dir / "odd.csv", odd);
  // Made at engine::kCapacity, which the interactive program still has to accept, because
  // program_table expects exit code 0. The next test goes past that limit.
  write_file(dir / "full.csv", testing_support::long_record(engine::kCapacity));

  // One run covers three records at four dampings, so the twelve tables also show that records
  // computed in one batch do not disturb one another.
  const ProcessResult r = run_batch(dir, {"-d", damping_list(kDampings), "-f", "table", "-o",
                                          "out", "made.csv", "odd.csv", "full.csv"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "") << "nothing on a pipe when all is well";
  for (const char* stem : {"made", "odd", "full"}) {
    for (const std::string& damping : kDampings) {
      SCOPED_TRACE(std::string(stem) + " at " + damping);
      const std::string table = read_file(dir / "out" / (std::string(stem) + "-h" + damping + ".csv"));
      EXPECT_EQ(table.size(), kTableBytes);
      // Written as EXPECT_TRUE on a comparison because EXPECT_EQ would print both tables in full
      // when they differ.
      EXPECT_TRUE(table == program_table(dir, std::string(stem) + ".csv", damping));
    }
  }
}

// Runs with no options, which also shows the defaults: damping 0.05, and the table and the
// manifest placed in the working folder.
TEST(BatchTables, ARecordOverTheProgramsCapacityIsComputed) {
  TempDir dir;
  write_file(dir / "over.csv", testing_support::over_capacity_record());
  const ProcessResult r = run_batch(dir, {"over.csv"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(read_file(dir / "over-h0.05.csv").size(), kTableBytes);
  const auto manifest = parse_csv(read_file(dir / "manifest.csv"));
  // A header and one row, for one record at one damping.
  ASSERT_EQ(manifest.size(), 2u);
  // Column 3 is the number of samples, so the record was taken whole and not cut to the program's
  // limit.
  EXPECT_EQ(manifest[1][3], "33001");
  EXPECT_EQ(run_spectra(dir, "over.csv\n0.05\nt.csv\n").exit_code, 1) << "the program refuses it";
}

// ---- the agencies' formats: the program's tables of the same samples ----

struct FormatCase {
  const char* what;
  // File names with their full text. They are written before the run, and which of them are read
  // depends on the arguments alone.
  std::map<std::string, std::string> files;
  // The whole command line of the case. No case gives -d, so each table is at the default damping
  // of 0.05.
  std::vector<std::string> arguments;
  std::string table;                        // the table it writes
  std::vector<std::vector<float>> samples;  // the components the table is of
};

// Builds each case together with the floats its files were written from. The order in `samples`
// has to be the order in which the input names its components, since that decides the columns of
// the table.
std::vector<FormatCase> format_cases() {
  const std::vector<float> h1 = motion(700, 3), h2 = motion(700, 4), up = motion(700, 5);
  const KnetComponent ns = knet_file("N-S", 1, 640), ew = knet_file("E-W", 2, 640),
                      ud = knet_file("U-D", 3, 640);
  // The three plain files differ in what a reader must work out: a title and a time column, bare
  // numbers with neither, and a comment line before values parted by uneven blanks.
  std::string two_columns = "time (s),acc (g)\n", one_column, three_blank = "# station X\n";
  for (std::size_t k = 0; k < h1.size(); ++k) {
    two_columns += time_text(k) + "," + shortest(h1[k]) + "\n";
    one_column += shortest(h2[k]) + "\n";
    three_blank += shortest(h1[k]) + " " + shortest(h2[k]) + "   " + shortest(up[k]) + "\n";
  }
  // A joined input takes its table's name from its first file, hence H1 for three files. The K-NET
  // base name stands for its three files in the order NS, EW, UD. The joined case mixes both
  // header styles and two line lengths on purpose of the table being the same for either.
  return {
      {"AT2, newer header, 5 values a line", {{"H1.AT2", at2_file(h1, "H180", true, 5)}},
       {"H1.AT2"}, "H1-h0.05.csv", {h1}},
      {"AT2, older header, 8 values a line", {{"H2.AT2", at2_file(h2, "H270", false, 8)}},
       {"H2.AT2"}, "H2-h0.05.csv", {h2}},
      {"three AT2 files joined",
       {{"H1.AT2", at2_file(h1, "H180", true, 5)},
        {"H2.AT2", at2_file(h2, "H270", false, 8)},
        {"UP.AT2", at2_file(up, "UP", true, 5)}},
       {"H1.AT2+H2.AT2+UP.AT2"}, "H1-h0.05.csv", {h1, h2, up}},
      {"K-NET by its base name",
       {{"AOM01.NS", ns.file}, {"AOM01.EW", ew.file}, {"AOM01.UD", ud.file}},
       {"AOM01"}, "AOM01-h0.05.csv", {ns.acceleration, ew.acceleration, ud.acceleration}},
      {"two columns: time and one component", {{"two.csv", two_columns}}, {"two.csv"},
       "two-h0.05.csv", {h1}},
      {"one column with --dt", {{"one.txt", one_column}}, {"--dt", "0.01", "one.txt"},
       "one-h0.05.csv", {h2}},
      {"three components without times, blanks", {{"three.dat", three_blank}},
       {"--dt=1e-2", "three.dat"}, "three-h0.05.csv", {h1, h2, up}},
  };
}

TEST(BatchTables, OtherFormatsGiveTheProgramsTableOfTheirSamples) {
  for (const FormatCase& c : format_cases()) {
    SCOPED_TRACE(c.what);
    // A fresh folder for each case, since several use the same file names with other neighbours.
    TempDir dir;
    for (const auto& [name, text] : c.files) write_file(dir / name, text);
    const ProcessResult r = run_batch(dir, c.arguments);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Written after the batch has run, so the batch cannot have seen it. Components the case lacks
    // become zeros here, so the batch must also write its absent columns as the program writes
    // those of a still component.
    write_file(dir / "same.csv", program_record(c.samples));
    EXPECT_TRUE(read_file(dir / c.table) == program_table(dir, "same.csv", "0.05"));
  }
}

// ---- refusals ----

struct Refusal {
  const char* what;
  std::string name;
  // An empty text means that the file is not created at all, which is how the missing-file case is
  // made.
  std::string text;
  std::vector<std::string> arguments;  // before the file
  std::string message;                 // after "spectra-batch: "
};

std::string numbered_lines(int count, std::size_t bad_at, const std::string& bad) {
  std::string text = "time,NS,EW,UD\n";
  for (int k = 0; k < count; ++k) {
    text += static_cast<std::size_t>(k + 2) == bad_at ? bad + "\n"
                                                       : time_text(k) + ",0.001,-0.002,0.003\n";
  }
  return text;
}

TEST(BatchRefusals, EverydayMistakesAreRefusedAtTheirLine) {
  // The step in the message about noon.csv comes from float spacing. Between 32768 and 65536
  // neighbouring floats are 2^-8 = 0.00390625 apart, so 43200.01 is held as 43200.01171875, three
  // spacings past 43200. One spacing is then a third of the step, far more than the tenth that is
  // allowed.
  const std::vector<Refusal> refusals = {
      {"CR-only line ends", "mac.csv", "time,NS,EW,UD\r0,1,2,3\r0.01,1,2,3\r", {},
       "mac.csv:1: the line ends in a carriage return alone, which this format does not know "
       "as a line end: save the file with LF or CR LF line ends"},
      {"decimal commas", "comma.csv", "time,NS,EW,UD\n0 0,1 0,2 0,3\n0.01 0,1 0,2 0,3\n", {},
       "comma.csv:2: decimal commas in '0 0,1 0,2 0,3': export with '.' as the decimal mark and "
       "commas, blanks or tabs between values"},
      {"semicolons", "semi.csv", "time;NS;EW;UD\n0;1;2;3\n0.01;1;2;3\n", {},
       "semi.csv:2: values separated by ';' (a spreadsheet's export with decimal commas?): "
       "export with '.' as the decimal mark and commas, blanks or tabs between values"},
      {"times counted from 43200 s", "noon.csv",
       "time,NS,EW,UD\n43200.00,1,2,3\n43200.01,1,2,3\n43200.02,1,2,3\n", {},
       "noon.csv:4: the time 43200.02 s is too large for single precision, which holds it only "
       "to 0.00390625 s, more than a tenth of the step 0.01171875 s: count the times from the "
       "start of the record (0), or cut the record"},
      {"a value that is not a number, past what detection looks at", "word.csv",
       numbered_lines(300, 250, "2.48,0.0O1,0,0"), {},
       "word.csv:250: '0.0O1' is not a number: correct the value"},
      {"an exponent without digits, at the end of the file", "expo.csv",
       numbered_lines(200, 201, "1.99,1.5E,0"), {},
       "expo.csv:201: '1.5E' is not a number: correct the value"},
      {"one sample", "one.csv", "time,NS,EW,UD\n0,1,2,3\n", {"-f", "table"},
       "one.csv:2: only one sample: the spectra need at least two; give the whole record"},
      {"a step that is not uniform", "jump.csv",
       "time,NS,EW,UD\n0,1,2,3\n0.01,1,2,3\n0.02,1,2,3\n0.04,1,2,3\n", {},
       "jump.csv:5: the time 0.04 s is off the uniform step 0.01 s from line 2 (expected 0.03 "
       "s): resample the record at one step, or write its times with more digits"},
      {"a missing file", "missing.csv", "", {}, "missing.csv: No such file or directory"},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.what);
    TempDir dir;
    if (!refusal.text.empty()) write_file(dir / refusal.name, refusal.text);
    std::vector<std::string> arguments = refusal.arguments;
    // The output folder and the file follow the case's own options, as the file has to come last
    // for `arguments` to hold options only.
    arguments.insert(arguments.end(), {"-o", "out", refusal.name});
    const ProcessResult r = run_batch(dir, arguments);
    EXPECT_EQ(r.exit_code, 1);
    // The whole of stderr is compared, so an extra line fails the test as much as a wrong one. The
    // record's message comes first and the summary last.
    EXPECT_EQ(r.err, "spectra-batch: " + refusal.message +
                         "\nspectra-batch: 1 of 1 record failed; 0 tables written\n");
    EXPECT_EQ(names_in(dir / "out"), std::vector<std::string>{}) << "no table, no manifest";
  }
}

// Four inputs at two dampings with one unreadable record: three good records give six tables, the
// manifest is still written, and the exit code is 1 all the same.
TEST(BatchRefusals, OneBadRecordAmongSeveralFailsAloneWithASummary) {
  TempDir dir;
  write_file(dir / "a.csv", program_record({motion(500, 1), motion(500, 2), motion(500, 3)}));
  write_file(dir / "b.AT2", at2_file(motion(600, 4), "H180", true, 5));
  write_file(dir / "bad.csv", "time,NS,EW,UD\r0,1,2,3\r0.01,1,2,3\r");
  // The same bytes as a.csv under another extension, so the format has to be recognized from the
  // content here.
  write_file(dir / "c.txt", read_file(dir / "a.csv"));
  const ProcessResult r =
      run_batch(dir, {"-d", "0.05,0.1", "-o", "out", "a.csv", "b.AT2", "bad.csv", "c.txt"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err,
            "spectra-batch: bad.csv:1: the line ends in a carriage return alone, which this "
            "format does not know as a line end: save the file with LF or CR LF line ends\n"
            "spectra-batch: 1 of 4 records failed; 6 tables written\n");
  EXPECT_EQ(names_in(dir / "out"),
            (std::vector<std::string>{"a-h0.05.csv", "a-h0.1.csv", "b-h0.05.csv", "b-h0.1.csv",
                                      "c-h0.05.csv", "c-h0.1.csv", "manifest.csv"}));

  const auto manifest = parse_csv(read_file(dir / "out" / "manifest.csv"));
  ASSERT_EQ(manifest.size(), 7u);
  EXPECT_EQ(manifest[0],
            (std::vector<std::string>{"table", "damping", "format", "samples", "dt", "input_1",
                                      "sha256_1", "input_2", "sha256_2", "input_3", "sha256_3",
                                      "unit"}));
  // Rows are looked up by table name, so these checks do not depend on the order of the rows.
  std::map<std::string, std::vector<std::string>> by_table;
  for (std::size_t k = 1; k < manifest.size(); ++k) by_table[manifest[k][0]] = manifest[k];
  // The columns of absent second and third inputs stay in place but empty, and so does the unit,
  // which the program's format does not state. The AT2 row below has its unit from the file's
  // header.
  EXPECT_EQ(by_table["a-h0.1.csv"],
            (std::vector<std::string>{"a-h0.1.csv", "0.1", "program", "500", "0.01", "a.csv",
                                      sha256(read_file(dir / "a.csv")), "", "", "", "", ""}));
  EXPECT_EQ(by_table["b-h0.05.csv"],
            (std::vector<std::string>{"b-h0.05.csv", "0.05", "at2", "600", "0.01", "b.AT2",
                                      sha256(read_file(dir / "b.AT2")), "", "", "", "", "g"}));
}

// ---- the long form ----

// The table's value in `field` (" 0.12345678E-02") and its last digit's place.
double table_value(const std::string& field, double& half_unit) {
  const std::string text(field.substr(field.find_first_not_of(' ')));
  // The exponent is the last three characters, sign included: "-02" gives -2. The field must
  // therefore end in a sign and two digits.
  const int exponent = std::stoi(text.substr(text.size() - 3));
  // With eight digits after the point the last one is worth 10^(exponent - 8), and half of that is
  // the most that rounding can move the value. For 0.12345678E-02 this is 0.5e-10.
  half_unit = 0.5e-8 * std::pow(10.0, exponent);
  return std::stod(text);
}

// Ties the long form to two things: its sa, sv and sd must round to what the tables show, and its
// psa and psv must follow from its own sd.
TEST(BatchLongForm, ReadsBackToTheTablesAndThePseudoSpectra) {
  TempDir dir;
  // The literal's size counts the terminating zero, so less one it is 14: exactly the old title
  // and its newline. The new title gives the components the names H1, H2 and UP, which the long
  // form must repeat.
  write_file(dir / "quake,1.csv",
             "time,H1,H2,UP\n" + program_record({motion(800, 6), motion(800, 7), motion(800, 8)})
                                     .substr(sizeof "time,c1,c2,c3\n" - 1));
  write_file(dir / "peer.AT2", at2_file(motion(800, 9), "H180", false, 8));
  const ProcessResult r =
      run_batch(dir, {"-d", "0.05,0.1", "--tidy", "long.csv", "quake,1.csv", "peer.AT2"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string text = read_file(dir / "long.csv");
  // Both sides are positions in the text: the quoted name has to begin right after the first
  // newline, which makes it the first line of data.
  EXPECT_EQ(text.find("\"quake,1\",H1,0.05,0.01,"), text.find('\n') + 1)
      << "a name with a comma is quoted";
  const auto rows = parse_csv(text);
  // Three components and one, at two dampings and 500 periods, with the header: 4001 rows.
  ASSERT_EQ(rows.size(), 1 + (3 + 1) * 2 * 500u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"record", "component", "damping", "period", "sa",
                                               "sv", "sd", "psa", "psv", "unit"}));

  // These are the engine's own floats for the grid. They are used for the arithmetic below, while
  // the text column is checked against a nominal period put together separately.
  const std::span<const float> periods = engine::program_periods();
  // Advances by one through the whole file, so the loops check the order as well: record,
  // component, damping, then period.
  std::size_t at = 1;
  for (const auto& [record, components] :
       {std::pair{std::string("quake,1"), std::vector<std::string>{"H1", "H2", "UP"}},
        std::pair{std::string("peer"), std::vector<std::string>{"H180"}}}) {
    for (std::size_t c = 0; c < components.size(); ++c) {
      for (const char* damping : {"0.05", "0.1"}) {
        // One table holds all components of the record at this damping, so it is read again for
        // each component.
        const auto table_rows = parse_csv(read_file(dir / (record + "-h" + damping + ".csv")));
        for (std::size_t j = 0; j < periods.size(); ++j, ++at) {
          SCOPED_TRACE(record + " " + components[c] + " " + damping + " row " + std::to_string(j));
          const auto& row = rows[at];
          ASSERT_EQ(row.size(), 10u);
          EXPECT_EQ(row[0], record);
          EXPECT_EQ(row[1], components[c]);
          EXPECT_EQ(row[2], damping);
          EXPECT_EQ(row[9], record == "peer" ? "g" : "") << "the unit of sa, as the file states";
          // Builds the period from integers so that no rounding enters. For j = 124 the parts are
          // 125 / 100 = 1 and 25 + 100 = 125 without its first digit, giving 1.25; adding 100
          // keeps the zero in a case such as 1.05.
          std::string nominal = std::to_string((j + 1) / 100);
          nominal += '.';
          nominal += std::to_string((j + 1) % 100 + 100).substr(1);
          EXPECT_EQ(row[3], nominal);
          // The table's values: period, acc 1..3, vel 1..3, dis 1..3 (a CR on the last).
          const auto& fields = table_rows[j + 1];
          ASSERT_EQ(fields.size(), 10u);
          for (int kind = 0; kind < 3; ++kind) {
            // Each kind of spectrum takes three table columns after the period. For the third
            // component's displacement this is 1 + 3 * 2 + 2 = 9, the last column, which is set
            // against row[6].
            std::string field = fields[1 + 3 * kind + c];
            if (field.back() == '\r') field.pop_back();
            double half_unit = 0;
            const double shown = table_value(field, half_unit);
            // The table shows the value rounded to eight digits, so the two may differ by half a
            // unit of the last digit. The factor leaves room for rounding in this computation of
            // the bound itself.
            EXPECT_LE(std::fabs(read_value(row[4 + kind]) - shown), half_unit * (1 + 1e-9))
                << "column " << 1 + 3 * kind + c << ": " << field << " vs " << row[4 + kind];
          }
          // Taken from the same row as psa and psv, so the check needs no engine run: a reader of
          // the file could derive the two columns from it.
          const float sd = read_value(row[6]);
          const float period = periods[j];
          // omega is a float, as every named quantity: 2 pi / T in double, rounded once.
          const double w = static_cast<float>(2 * std::numbers::pi / static_cast<double>(period));
          // The products are taken in double and rounded to float once at the end. As the
          // comparison is by bits, rounding w * w to float on the way could already fail it.
          EXPECT_TRUE(same_float(read_value(row[7]), static_cast<float>(w * w * sd)));
          EXPECT_TRUE(same_float(read_value(row[8]), static_cast<float>(w * sd)));
        }
      }
    }
  }
}

// ---- period grids of the long form ----

class RowsOf final : public engine::RowSink<float> {
 public:
  // Keeps a copy of each row in the order the sweep delivers them, so that rows[k] belongs to the
  // k-th period handed in.
  void write_row(const engine::SpectrumRow<float>& row) override { rows.push_back(row); }
  std::vector<engine::SpectrumRow<float>> rows;
};

TEST(BatchLongForm, PeriodGridsAreTheEnginesSpectraAtTheirNominalPeriods) {
  struct Grid {
    // Either START:STOP:STEP or a list. STOP is included when a step lands on it, as in
    // 0.5:1:0.25, and otherwise the last step before it ends the grid, as in 0.1:0.35:0.1. A list
    // keeps its order, so its last entry may be its smallest.
    const char* periods;
    // Compared as text: a range writes its periods with one number of decimals, so 0.5 appears as
    // 0.50 beside 0.75. In a list 1e0 appears as 1, while 0.010 keeps its last zero.
    std::vector<std::string> first;  // the first nominal periods
    std::string last;
    std::size_t count;
  } grids[] = {
      {"0.02:10:0.02", {"0.02", "0.04", "0.06"}, "10.00", 500},
      {"0.5:1:0.25", {"0.50", "0.75", "1.00"}, "1.00", 3},
      {"0.1:0.35:0.1", {"0.1", "0.2", "0.3"}, "0.3", 3},
      {"0.1,0.25,1e0,2,0.010", {"0.1", "0.25", "1", "2"}, "0.010", 5},
      {"3:3:1", {"3"}, "3", 1},
  };
  TempDir dir;
  const std::vector<float> h1 = motion(600, 11), h2 = motion(600, 12);
  // Replaces the 13 characters of the title and leaves its newline in place.
  write_file(dir / "rec.csv", program_record({h1, h2}).replace(0, 13, "time,a,b,c"));
  for (const Grid& grid : grids) {
    SCOPED_TRACE(grid.periods);
    // Runs in the same folder for each grid, so from the second run on the batch has to replace
    // its own earlier outputs without complaint.
    const ProcessResult r =
        run_batch(dir, {"-d", "0.05,0", "--periods", grid.periods, "--tidy", "long.csv", "rec.csv"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto rows = parse_csv(read_file(dir / "long.csv"));
    ASSERT_EQ(rows.size(), 1 + 3 * 2 * grid.count) << "three components, two dampings";
    std::vector<std::string> nominal;
    std::vector<float> periods;
    // Takes the nominal periods from the first block, that of the first component at the first
    // damping. The later blocks are held to the same texts below.
    for (std::size_t k = 0; k < grid.count; ++k) {
      nominal.push_back(rows[1 + k][3]);
      // The engine is given the float of the printed text, so equal spectra show that the batch
      // computed at the period it names.
      periods.push_back(program_number(rows[1 + k][3]));
    }
    // Compares only as many periods as `first` lists, which must not be more than `count`.
    EXPECT_TRUE(std::equal(grid.first.begin(), grid.first.end(), nominal.begin()));
    EXPECT_EQ(nominal.back(), grid.last);

    // The record was written with two components, and program_record fills the third with zeros.
    // The engine gets the same, and that still component has its lines in the file too.
    const std::vector<float> zeros(h1.size(), 0.0f);
    const engine::Record<float> record{
        0.01f, static_cast<std::int32_t>(h1.size()), {h1, h2, zeros}};
    std::size_t at = 1;
    for (int c = 0; c < 3; ++c) {
      for (float h : {0.05f, 0.0f}) {
        RowsOf expected;
        // A sweep yields all three components at once, of which this pass uses only component c.
        engine::reference_sweep(h, record, periods, expected);
        for (std::size_t k = 0; k < grid.count; ++k, ++at) {
          const auto& row = rows[at];
          ASSERT_EQ(row[3], nominal[k]);
          EXPECT_TRUE(same_float(read_value(row[4]), expected.rows[k].sa[c])) << row[3];
          EXPECT_TRUE(same_float(read_value(row[5]), expected.rows[k].sv[c])) << row[3];
          EXPECT_TRUE(same_float(read_value(row[6]), expected.rows[k].sd[c])) << row[3];
        }
      }
    }
  }
}

// ---- RotD rows of the long form ----

TEST(BatchLongForm, RotD100OfAPairWithAStillSecondComponentIsTheFirstComponentsPsa) {
  // Turned through any angle, a pair whose second component is zero moves as much as its first
  // at most, and exactly so at 0 degrees: its RotD100 is the first component's PSA to the bit,
  // line for line in the same long form.
  TempDir dir;
  // The file has a third column of zeros as well, hence three component blocks before the RotD
  // block. RotD uses the first two.
  const std::vector<float> h1 = motion(900, 31), still(900, 0.0f);
  write_file(dir / "pair.csv", program_record({h1, still}));
  const ProcessResult r =
      run_batch(dir, {"-q", "-d", "0.05", "--rotd", "100", "--tidy", "long.csv", "pair.csv"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto rows = parse_csv(read_file(dir / "long.csv"));
  // Lines: the three components' 500 each, then RotD100's 500.
  ASSERT_EQ(rows.size(), 1 + 4 * 500u);
  for (std::size_t k = 0; k < 500; ++k) {
    const auto& first = rows[1 + k];
    // Skips the header and three blocks of 500 lines, so it is the RotD100 line for the same
    // period as `first`.
    const auto& rotd = rows[1 + 3 * 500 + k];
    ASSERT_EQ(rotd[1], "RotD100");
    ASSERT_EQ(rotd[3], first[3]);
    // Compared as text, which is enough: the same float is written the same way in one file.
    EXPECT_EQ(rotd[7], first[7]) << "period " << first[3];
  }
}

TEST(BatchLongForm, RotdRowsAreTheEnginesRotdOfTheFirstTwoComponents) {
  // A record of three components, one of two (joined AT2 files) and one of one (no RotD rows),
  // on the program's grid and on a grid of --periods.
  TempDir dir;
  const std::vector<float> h1 = motion(700, 21), h2 = motion(700, 22), up = motion(700, 23);
  write_file(dir / "three.csv", program_record({h1, h2, up}));
  // The joined pair holds h2 and up, not the samples its file names might suggest. It differs from
  // the first pair of three.csv, so RotD computed from the wrong record or components would be
  // noticed.
  write_file(dir / "H1.AT2", at2_file(h2, "H1", true, 5));
  write_file(dir / "H2.AT2", at2_file(up, "H2", true, 5));
  write_file(dir / "one.AT2", at2_file(h1, "UP", true, 5));
  // Out of order and with a fraction among them: the rows must come in the order of the option,
  // not sorted. The texts on the next line have to stay in step with these values.
  const std::vector<float> percentiles = {50, 100, 0, 37.5f};
  const char* const kTexts[] = {"50", "100", "0", "37.5"};
  for (const bool grid_given : {false, true}) {
    SCOPED_TRACE(grid_given ? "periods given" : "the program's grid");
    std::vector<std::string> arguments = {"-q", "-d", "0.05,0.2", "--rotd", "50,100,0,37.5",
                                          "--tidy", "long.csv", "three.csv", "H1.AT2+H2.AT2",
                                          "one.AT2"};
    if (grid_given) arguments.insert(arguments.begin(), {"--periods", "0.25,1,3.5"});
    const ProcessResult r = run_batch(dir, arguments);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto rows = parse_csv(read_file(dir / "long.csv"));
    const std::size_t period_count = grid_given ? 3 : 500;
    // Lines: per record its components' (3 + 2 + 1), then its RotD's (4 + 4 + 0), two dampings.
    ASSERT_EQ(rows.size(), 1 + (3 + 4 + 2 + 4 + 1) * 2 * period_count);

    // Starts at the first RotD line, past the header and the three components of three.csv at both
    // dampings.
    std::size_t at = 1 + 3 * 2 * period_count;
    for (const auto& [name, a1, a2] : {std::tuple{"three", &h1, &h2}, std::tuple{"H1", &h2, &up}}) {
      // The third component is left empty because RotD is formed from two. For three.csv this also
      // shows that its third component has no part in the result.
      const engine::Record<float> record{0.01f, 700, {*a1, *a2, {}}};
      std::vector<float> periods;
      for (std::size_t k = 0; k < period_count; ++k) {
        // For a given grid the periods are read from the lines under test. The program's grid
        // takes the engine's floats instead of its printed texts.
        periods.push_back(grid_given ? program_number(rows[at + k][3])
                                     : engine::program_periods()[k]);
      }
      std::vector<float> expected[2];
      for (int d = 0; d < 2; ++d) {
        // Room for each percentile at each period. The values lie percentile by percentile, which
        // is why the index below is q * period_count + k.
        expected[d].resize(percentiles.size() * period_count);
        ASSERT_EQ(engine::rotd_spectra(d == 0 ? 0.05f : 0.2f, record, periods, percentiles,
                                       expected[d], {}),
                  engine::RotdStatus::ok);
      }
      // The percentile changes slowest, then the damping, then the period, just as the component
      // lines have the component outermost.
      for (std::size_t q = 0; q < percentiles.size(); ++q) {
        for (int d = 0; d < 2; ++d) {
          for (std::size_t k = 0; k < period_count; ++k, ++at) {
            const auto& row = rows[at];
            ASSERT_EQ(row.size(), 10u);
            EXPECT_EQ(row[0], name);
            EXPECT_EQ(row[9], name == std::string("three") ? "" : "g");
            EXPECT_EQ(row[1], std::string("RotD") + kTexts[q]);
            EXPECT_EQ(row[2], d == 0 ? "0.05" : "0.2");
            // Joined into one text, the four columns can be empty only if each of them is.
            EXPECT_EQ(row[4] + row[5] + row[6] + row[8], "") << "only psa has a RotD";
            EXPECT_TRUE(same_float(read_value(row[7]), expected[d][q * period_count + k]))
                << row[1] << " " << row[3] << ": " << row[7];
          }
        }
      }
      // Past the next record's component lines: two of H1+H2, one of one.AT2.
      at += (name == std::string("three") ? 2 : 1) * 2 * period_count;
    }
    // No line may be left over, which is how the test sees that the record with a single component
    // got no RotD lines.
    EXPECT_EQ(at, rows.size());
  }
}

// ---- outputs never replace inputs ----

TEST(BatchOutputs, NoInputIsEverReplaced) {
  // One text serves for each CSV input, including those named like a table or a manifest, so
  // afterwards a single comparison shows whether one was overwritten.
  const std::string record = program_record({motion(300, 1), motion(300, 2), motion(300, 3)});
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {"a table named as another input", {"-o", ".", "a.csv", "a-h0.05.csv"},
       "the output ./a-h0.05.csv would replace the input a-h0.05.csv: write the outputs to "
       "another folder (-o) or file (--long-form)"},
      {"the long form named as an input", {"--tidy", "a.csv", "a.csv"},
       "the output a.csv would replace the input a.csv: write the outputs to another folder (-o) "
       "or file (--long-form)"},
      {"a table that is a hard link to an input", {"-o", "out", "b.csv"},
       "the output out/b-h0.05.csv would replace the input b.csv: write the outputs to another "
       "folder (-o) or file (--long-form)"},
      {"the manifest that is an input", {"-o", "sub", "sub/manifest.csv", "a.csv"},
       "the output sub/manifest.csv would replace the input sub/manifest.csv: write the outputs "
       "to another folder (-o) or file (--long-form)"},
      {"two records of one name", {"a.csv", "sub/a.AT2"},
       "'a.csv' and 'sub/a.AT2' would both write a-h0.05.csv: give records of one name in "
       "separate batches, each with its own -o folder"},
      {"the long form named as a table", {"-o", "out", "--tidy", "out/a-h0.05.csv", "a.csv"},
       "the long form out/a-h0.05.csv would replace the table out/a-h0.05.csv: give --long-form "
       "another name"},
      {"the measures named as an input", {"--measures", "a.csv", "a.csv"},
       "the output a.csv would replace the input a.csv: write the outputs to another folder (-o) "
       "or file (--measures)"},
      {"the Fourier spectra named as the manifest", {"-o", "out", "--fas", "out/manifest.csv", "a.csv"},
       "the long form out/manifest.csv would replace the manifest out/manifest.csv: give --fas "
       "another name"},
      {"the Fourier spectra named as the measures", {"--measures", "l.csv", "--fas", "./l.csv", "a.csv"},
       "the long form ./l.csv would replace the long form l.csv: give --fas another name"},
  };
  // The cases go beyond equal names: ./l.csv and l.csv are one file in two spellings, and
  // out/b-h0.05.csv is b.csv under a second name. Clashes between two outputs are refused in the
  // same way as clashes with an input.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    for (const char* name : {"a.csv", "a-h0.05.csv", "b.csv"}) write_file(dir / name, record);
    fs::create_directory(dir / "out");
    fs::create_directory(dir / "sub");
    // Two names for the same data on disk. Nothing in the names or folders links them, so only a
    // check of the files' identity can find this clash.
    fs::create_hard_link(dir / "b.csv", dir / "out" / "b-h0.05.csv");
    write_file(dir / "sub" / "manifest.csv", record);
    // Has the same stem as a.csv, so both would write a-h0.05.csv although the inputs lie in
    // different folders and formats.
    write_file(dir / "sub" / "a.AT2", at2_file(motion(300, 4), "H1", true, 5));
    // Taken after the set-up and just before the run, so a later difference can only come from the
    // batch.
    const auto before_top = names_in(dir.path()), before_out = names_in(dir / "out"),
               before_sub = names_in(dir / "sub");

    const ProcessResult r = run_batch(dir, c.arguments);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, "spectra-batch: " + c.message + "\n");
    // A listing does not show a file rewritten under its own name, so the contents are compared as
    // well.
    for (const char* name : {"a.csv", "a-h0.05.csv", "b.csv", "sub/manifest.csv"}) {
      EXPECT_EQ(read_file(dir / name), record) << name;
    }
    EXPECT_EQ(names_in(dir.path()), before_top) << "nothing written";
    EXPECT_EQ(names_in(dir / "out"), before_out);
    EXPECT_EQ(names_in(dir / "sub"), before_sub);
  }
}

// ---- intensity measures and Fourier spectra ----

std::vector<double> doubles(const std::vector<float>& values) {
  // Each float widens to double without rounding, so these are still the samples of the record.
  return std::vector<double>(values.begin(), values.end());
}

// Reads a double and demands that the whole text is used. A shortest text reads back to the very
// double it was written from, which allows the exact comparisons below.
double read_double(const std::string& text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  EXPECT_TRUE(error == std::errc() && end == text.data() + text.size()) << text;
  return value;
}

// The long forms of --measures and --fas hold, line for line in the order of the inputs and
// components, the measures library's values of the samples the batch read (the same doubles,
// written as their shortest texts), with each quantity's unit; a record of unknown unit has no
// Arias intensity, and the batch says so.
TEST(BatchMeasures, LongFormsHoldEveryComponentsMeasuresAndSmoothedSpectrum) {
  TempDir dir;
  const std::vector<std::vector<float>> quake = {motion(800, 6), motion(800, 7), motion(800, 8)};
  const std::vector<float> peer = motion(700, 9);
  write_file(dir / "quake.csv", program_record(quake));
  write_file(dir / "peer.AT2", at2_file(peer, "H180", false, 8));
  const ProcessResult r = run_batch(
      dir, {"--measures", "m.csv", "--fas", "f.csv", "-o", "tables", "quake.csv", "peer.AT2"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // One line for the record, not one for each of its three components, and the exit code is still
  // 0: a missing measure is a notice and not a failure.
  EXPECT_EQ(r.err,
            "spectra-batch: quake.csv: the record's unit of acceleration is not known, so its "
            "Arias intensity is left out of m.csv\n");

  // One component in the order of the output lines, with what its lines must state.
  struct Component {
    std::string record, name, unit;
    // Points into the vectors above, which outlive the loop.
    const std::vector<float>* samples;
  };
  const Component components[] = {{"quake", "c1", "", &quake[0]},
                                  {"quake", "c2", "", &quake[1]},
                                  {"quake", "c3", "", &quake[2]},
                                  {"peer", "H180", "g", &peer}};
  // The float 0.01 widened, about 0.0099999998, and not the double 0.01. The results are compared
  // exactly, so the step has to be the very one the batch works with.
  const double dt = 0.01f;
  const auto m = parse_csv(read_file(dir / "m.csv"));
  const auto f = parse_csv(read_file(dir / "f.csv"));
  // Six measures for each of the three components without a unit, where Arias intensity is
  // missing, and all seven for the one in g.
  ASSERT_EQ(m.size(), 1 + 3 * 6 + 7u);
  ASSERT_EQ(f.size(), 1 + 4 * measures::kDefaultFrequencyCount);
  EXPECT_EQ(m[0], (std::vector<std::string>{"record", "component", "measure", "value", "unit"}));
  EXPECT_EQ(f[0], (std::vector<std::string>{"record", "component", "frequency", "fas", "unit"}));
  // Two positions, since the number of measure lines varies from one component to the next while
  // the number of frequencies does not.
  std::size_t at_m = 1, at_f = 1;
  for (const Component& c : components) {
    SCOPED_TRACE(c.record + " " + c.name);
    // From the record's first frequency, above 0.1 Hz in these records of 8 s and 7 s.
    const std::vector<double> centres =
        measures::default_smoothing_frequencies(c.samples->size(), dt);
    // The lowest frequency is one over the length of the record: about 0.125 Hz for 800 samples
    // and 0.143 Hz for 700.
    EXPECT_EQ(centres.front(), 1 / (static_cast<double>(c.samples->size()) * dt));
    const std::vector<double> a = doubles(*c.samples);
    const measures::IntensityMeasures expected =
        measures::intensity_measures(a, dt, measures::metres_per_second_squared(c.unit));
    for (measures::Measure measure : measures::kMeasures) {
      const std::optional<double> value = measures::measure_value(expected, measure);
      // A measure without a value has no line, so the position in the file stays where it is. This
      // is how the missing Arias intensity is expected.
      if (!value) continue;
      const auto& row = m[at_m++];
      // The value is put into its own expectation, so this compares the other four fields. The
      // value itself is compared as a number on its own.
      EXPECT_EQ(row, (std::vector<std::string>{c.record, c.name,
                                               std::string(measures::measure_name(measure)),
                                               row[3], measures::measure_unit(measure, c.unit)}));
      EXPECT_EQ(read_double(row[3]), *value) << row[2];
    }
    measures::RealDft dft(a.size());
    // The raw spectrum has half as many values as the record has samples, 400 for 800. The
    // smoothed one has a value for each centre frequency.
    std::vector<double> raw(a.size() / 2), smoothed(centres.size());
    measures::fourier_amplitudes(dft, a, dt, raw);
    // Smoothing works on the raw amplitudes, so it has to follow the transform. The 40 and the
    // default centres must be those the batch uses, or the exact comparison below fails.
    measures::KonnoOhmachi(measures::dft_frequencies(a.size(), dt), 40, centres)
        .smooth(raw, 1, smoothed);
    for (std::size_t i = 0; i < centres.size(); ++i) {
      const auto& row = f[at_f++];
      ASSERT_EQ(row.size(), 5u);
      EXPECT_EQ(row[0], c.record);
      EXPECT_EQ(row[1], c.name);
      EXPECT_EQ(read_double(row[2]), centres[i]);
      EXPECT_EQ(read_double(row[3]), smoothed[i]);
      EXPECT_EQ(row[4], c.unit == "g" ? "g*s" : "");
    }
  }
}

// ---- interrupts and failures to write ----

TEST(BatchOutputs, AnInterruptedBatchLeavesWholeTablesAndNoTemporaryFile) {
  TempDir dir;
  // With one job the records are computed one at a time, so most of the 72 tables are still to
  // come when the signal is sent.
  std::vector<std::string> arguments = {"-d", "0.02,0.05,0.1", "-j", "1", "-o", "out",
                                        "--tidy", "out/long.csv"};
  for (int k = 0; k < 24; ++k) {
    const std::string name = record_name(k);
    write_file(dir / name, program_record({motion(3000, k), motion(3000, k + 1)}));
    arguments.push_back(name);
  }
  ProcessOptions options;
  // Once the first tables are in place, the batch is well under way.
  options.send_signal_when = [&](const std::string&) {
    return fs::exists(dir / "out" / "r0-h0.1.csv");
  };
  options.signal_to_send = SIGINT;
  const ProcessResult r = run_batch(dir, arguments, options);
  // The process must have died of the signal itself, so that a calling shell sees an interrupt and
  // not an ordinary exit code.
  EXPECT_EQ(r.signal, SIGINT) << "ended by the interrupt, before the end: " << r.err;

  const auto names = names_in(dir / "out");
  EXPECT_GE(names.size(), 3u);
  EXPECT_LT(names.size(), 24u * 3) << "interrupted before the last table";
  // The long form covers all records, so an interrupted batch must not leave one behind. A name
  // that starts with a dot or has another ending would be a temporary file.
  for (const std::string& name : names) {
    EXPECT_TRUE(name.ends_with(".csv") && name != "long.csv" && name[0] != '.') << name;
  }
  // Every table there is whole: the same as the uninterrupted batch writes.
  const ProcessResult whole = run_batch(dir, {"-d", "0.02,0.05,0.1", "-o", "all", "r0.csv",
                                              "r1.csv", "r2.csv", "r3.csv"});
  ASSERT_EQ(whole.exit_code, 0) << whole.err;
  for (const std::string& name : names_in(dir / "all")) {
    // Tables the interrupted run did not reach are passed over, and the manifest is no table.
    if (name == "manifest.csv" || !fs::exists(dir / "out" / name)) continue;
    EXPECT_TRUE(read_file(dir / "out" / name) == read_file(dir / "all" / name)) << name;
  }
}

TEST(BatchOutputs, ATableThatCannotBeWrittenFailsItsRecordWithTheSystemsWords) {
  TempDir dir;
  write_file(dir / "a.csv", program_record({motion(300, 1)}));
  write_file(dir / "b.csv", program_record({motion(300, 2)}));
  ProcessOptions options;
  options.file_size_limit = 50'000;  // a table is 80575 bytes
  // One job keeps the messages in the order of the inputs, which the comparison of the whole of
  // stderr needs.
  const ProcessResult r = run_batch(dir, {"-j", "1", "-o", "out", "a.csv", "b.csv"}, options);
  EXPECT_EQ(r.exit_code, 1);
  // "File too large" is the system's text for a write past the size limit. Such a write by default
  // also raises a signal that ends the process, so the message and the exit code show that the
  // batch got to handle the error itself.
  const std::string tail = ": cannot be written (File too large): make room (free space, a "
                           "higher size limit) or write to another folder (-o)\n";
  EXPECT_EQ(r.err, "spectra-batch: out/a-h0.05.csv" + tail + "spectra-batch: out/b-h0.05.csv" +
                       tail + "spectra-batch: 2 of 2 records failed; 0 tables written\n");
  EXPECT_EQ(names_in(dir / "out"), std::vector<std::string>{}) << "no part, no temporary file";
}

TEST(BatchOutputs, AFolderThatCannotBeWrittenIsAUsageError) {
  // Where permission bits do not hold a process back, as for root, the write would succeed and the
  // test would prove nothing.
  SKIP_UNLESS_PERMISSION_BITS_BIND();
  TempDir dir;
  write_file(dir / "a.csv", program_record({motion(300, 1)}));
  fs::create_directory(dir / "locked");
  // Reading and entering are allowed and only writing is not, so the folder can be found and
  // opened and the failure is about writing alone.
  fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec |
                                      fs::perms::group_read | fs::perms::others_read);
  ProcessOptions options;
  options.bound_by_permissions = true;
  const ProcessResult r = run_batch(dir, {"-o", "locked", "a.csv"}, options);
  // Exit code 2, unlike the 1 of a table that fails during the run: the folder is found wanting
  // before any record is computed.
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err, "spectra-batch: cannot write in the folder locked (Permission denied): name "
                   "a folder that can be written (-o)\n");
}

// ---- the command line ----

TEST(BatchCommandLine, UsageErrorsComputeNothing) {
  // A command line and the one message it must give. Wrong dampings come with the value that was
  // probably meant, such as 5 with 0.05, and repeats are found by value, so 5e-2 clashes with 0.05
  // although the texts differ.
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {{"-d", "5", "a.csv"}, "damping 5 is 500 % of critical damping; did you mean 0.05?"},
      {{"-d", "2.5", "a.csv"}, "damping 2.5 is 250 % of critical damping; did you mean 0.025?"},
      {{"--damping=5%", "a.csv"},
       "damping 5% is in percent: give the fraction of critical damping; did you mean 0.05?"},
      {{"-d", "0,05", "a.csv"},
       "damping '0,05' looks like a decimal comma (0,05): write 0.05 with a decimal point; "
       "commas separate dampings"},
      {{"-d", "1", "a.csv"},
       "damping 1 is critical damping, where the oscillator does not oscillate and the spectra "
       "are not numbers; did you mean 0.01 (1 %)?"},
      {{"-d", "-0.05", "a.csv"},
       "damping -0.05 is negative: give a fraction of critical damping, 0 <= h < 1"},
      {{"-d", "five", "a.csv"},
       "damping 'five' is not a number: give fractions of critical damping, such as 0.05"},
      {{"-d", "0.05,0.1", "-d", "5e-2", "a.csv"},
       "damping 5e-2 is given twice (0.05 is the same value): give each damping once"},
      {{"-d", "0.05,", "a.csv"},
       "an empty damping in '0.05,': give fractions of critical damping separated by commas, "
       "such as 0.02,0.05"},
      {{"--periods", "0.02:10:0.02", "a.csv"},
       "--periods sets the periods of the long form and the report only: give --long-form FILE "
       "or --report FILE with it"},
      {{"--rotd", "50,100", "a.csv"},
       "--rotd adds RotD to the long form and the report only: give --long-form FILE or "
       "--report FILE with it"},
      {{"--tidy", "l.csv", "--rotd", "50,x", "a.csv"},
       "--rotd percentile 'x' is not a number: give percentiles 0 to 100, such as 50,100"},
      {{"--tidy", "l.csv", "--rotd", "101", "a.csv"},
       "--rotd percentile 101 is not within 0 ... 100: give percentiles such as 50,100"},
      {{"--tidy", "l.csv", "--rotd", "-1", "a.csv"},
       "--rotd percentile -1 is not within 0 ... 100: give percentiles such as 50,100"},
      {{"--tidy", "l.csv", "--rotd", "50,5e1", "a.csv"},
       "--rotd percentile 5e1 is given twice (50 is the same value): give each percentile once"},
      {{"--tidy", "l.csv", "--rotd", "50,,100", "a.csv"},
       "an empty percentile in --rotd '50,,100': give percentiles separated by commas, such as "
       "50,100"},
      {{"--tidy", "l.csv", "--rotd", "50", "--rotd", "100", "a.csv"},
       "option --rotd is given twice: give it once"},
      {{"--tidy", "l.csv", "--periods", "0:1:0.1", "a.csv"},
       "--periods '0:1:0.1': START and STEP must be above 0 and STOP not below START, such as "
       "0.02:10:0.02"},
      {{"--tidy", "l.csv", "--periods", "0.001:1000:0.001", "a.csv"},
       "--periods '0.001:1000:0.001' gives 1000000 periods, more than 100000: take a coarser "
       "step"},
      {{"-f", "csv", "a.csv"},
       "unknown format 'csv' for --format: give auto, program, at2, knet, columns, cosmos, esm, "
       "geonet, smc"},
      {{"--dt", "0", "a.csv"},
       "--dt '0' is not a time step: give the step in seconds, above 0, such as 0.01"},
      {{"-j", "0", "a.csv"}, "--jobs '0': give a number of records computed at once, 1 to 1024"},
      {{"-o", "x", "-o", "y", "a.csv"}, "option --out is given twice: give it once"},
      {{"--measures", "", "a.csv"},
       "an empty file name for --measures: name a file, such as measures.csv"},
      {{"--fas", "f.csv", "--fas", "g.csv", "a.csv"}, "option --fas is given twice: give it once"},
      {{"--frobnicate", "a.csv"}, "unknown option '--frobnicate': see spectra-batch --help"},
      {{"a.csv", "-o"}, "option --out needs a value: see spectra-batch --help"},
      {{"-d", "0.05"}, "no record named: give one or more record files (see spectra-batch --help)"},
  };
  // The grid 0.001:1000:0.001 shows why there is a limit: it has 1000 / 0.001 = 1000000 periods,
  // ten times what is allowed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    TempDir dir;
    // A good record is in place, so a refusal can only come from the command line.
    write_file(dir / "a.csv", program_record({motion(300, 1)}));
    const ProcessResult r = run_batch(dir, c.arguments);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, "spectra-batch: " + c.message + "\n");
    EXPECT_EQ(r.out, "");
    // The record is still the only file: no table, manifest or long form was begun before the
    // arguments had been checked.
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"a.csv"}) << "nothing written";
  }
}

// The former names stay accepted: -f table is -f program, --tidy FILE is --long-form FILE.
TEST(BatchCommandLine, FormerNamesAreAliases) {
  TempDir dir;
  write_file(dir / "a.csv", program_record({motion(300, 1), motion(300, 2), motion(300, 3)}));
  // The two runs write to folders and files of their own, so neither replaces what the other is
  // compared with.
  const ProcessResult now =
      run_batch(dir, {"-q", "-f", "program", "-o", "now", "--long-form=now.csv", "a.csv"});
  const ProcessResult before =
      run_batch(dir, {"-q", "-f", "table", "-o", "before", "--tidy", "before.csv", "a.csv"});
  ASSERT_EQ(now.exit_code, 0) << now.err;
  ASSERT_EQ(before.exit_code, 0) << before.err;
  EXPECT_EQ(read_file(dir / "now.csv"), read_file(dir / "before.csv"));
  EXPECT_EQ(read_file(dir / "now" / "a-h0.05.csv"), read_file(dir / "before" / "a-h0.05.csv"));
  // The manifests can be equal although the folders differ, because they list the tables by file
  // name alone.
  EXPECT_EQ(read_file(dir / "now" / "manifest.csv"), read_file(dir / "before" / "manifest.csv"));
  // The format appears under its present name. As the two manifests are equal, this holds for the
  // run with the former name too.
  EXPECT_NE(read_file(dir / "now" / "manifest.csv").find(",program,"), std::string::npos);
  // Both spellings set one option, so using each once counts as giving it twice, and the message
  // uses the present name.
  const ProcessResult twice = run_batch(dir, {"--tidy", "x.csv", "--long-form", "y.csv", "a.csv"});
  EXPECT_EQ(twice.err, "spectra-batch: option --long-form is given twice: give it once\n");
}

TEST(BatchCommandLine, HelpTellsEveryOptionFormatOutputAndStatus) {
  TempDir dir;
  const ProcessResult help = run_batch(dir, {"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_EQ(help.err, "");
  // Texts that begin with a line break and two blanks must stand at the start of a line, so the
  // mention of a format elsewhere in the help does not count.
  for (const char* text :
       {"Usage: spectra-batch [OPTIONS] INPUT...", "-d, --damping LIST", "-o, --out DIR",
        "-f, --format F", "--dt S", "--periods P", "--long-form FILE", "--tidy FILE", "--rotd LIST", "--measures FILE", "--fas FILE", "-j, --jobs N", "-q, --quiet",
        "--help", "--version", "A+B+C", "BASE.NS+BASE.EW+BASE.UD", "FILE@2,1,3", "\n  program ",
        "\n  at2 ", "\n  knet ", "\n  columns ", "\n  cosmos ", "\n  esm ", "\n  geonet ", "\n  smc ", "STEM-hDAMP.csv", "manifest.csv",
        "record,component,damping,period,sa,sv,sd,psa,psv",
        "record,component,measure,value,unit", "record,component,frequency,fas,unit", "Exit status", "\n  0  ", "\n  1  ",
        "\n  2  "}) {
    EXPECT_NE(help.out.find(text), std::string::npos) << text;
  }
  // The list of options, made from the option table: each option's text beside its spelling,
  // or on the next lines when the spelling leaves it no room, every line within the width.
  const std::size_t options = help.out.find("\nOptions\n");
  const std::size_t formats = help.out.find("\nFormats\n");
  ASSERT_LT(options, formats);
  // Walks the section line by line, from the first character after the leading line break. Each
  // pass ends at the next line break and the following line starts one character later.
  for (std::size_t at = options + 1, end = 0; at < formats; at = end + 1) {
    end = help.out.find('\n', at);
    EXPECT_LE(end - at, 96u) << help.out.substr(at, end - at);
  }
  // The descriptions start after 21 characters. "--long-form FILE" with its indent takes 22, so
  // its description has to move to the next line, while the other two fit beside theirs.
  for (const char* layout :
       {"\n  -j, --jobs N       records computed at once (default: all cores)\n",
        "\n      --long-form FILE\n                     also write every spectrum in long form",
        "\n      --version      the version\n\nFormats\n"}) {
    EXPECT_NE(help.out.find(layout), std::string::npos) << layout;
  }
  const ProcessResult version = run_batch(dir, {"--version"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_TRUE(version.out.starts_with("spectra-batch ")) << version.out;
  // Neither --help nor --version needs an input, and neither may leave a file.
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{});
}

// ---- the progress line ----

// The batch on a terminal: the screen it writes and how it ended.
struct TerminalRun {
  std::string screen;
  // Stays -1 for a batch that was ended by a signal instead of exiting.
  int status = -1;
};

TerminalRun run_on_terminal(const TempDir& dir, const std::vector<std::string>& arguments) {
  int master = -1;
  // The child gets a new pseudo-terminal as its standard input, output and error, so the batch
  // sees a terminal where run_batch gives it a pipe. What it writes is read from the other end,
  // `master`.
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    // The child leaves with _exit, which skips exit handlers and does not flush output buffers
    // copied from the test process. Codes 126 and 127 keep a failed start apart from the exit
    // codes of the batch.
    if (chdir(dir.path().c_str()) != 0) _exit(126);
    // execv takes pointers to non-const characters but does not change them. The strings belong to
    // kBatch and `arguments`, which stay alive until the call.
    std::vector<char*> argv{const_cast<char*>(kBatch.c_str())};
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  TerminalRun run;
  bool stopped = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  for (;;) {
    // Held up for more than a second once it has begun writing tables, the batch has run long
    // enough to show its progress.
    if (!stopped && fs::exists(dir / "out" / "r0-h0.05.csv")) {
      kill(pid, SIGSTOP);
      std::this_thread::sleep_for(std::chrono::milliseconds(1200));
      kill(pid, SIGCONT);
      stopped = true;
    }
    pollfd fd{master, POLLIN, 0};
    // Waits at most 5 ms, so the folder and the deadline are looked at again while the batch
    // writes nothing. Poll also reports a closed terminal, which leads to the read that ends the
    // loop.
    if (poll(&fd, 1, 5) > 0) {
      char buffer[4096];
      const ssize_t n = read(master, buffer, sizeof buffer);
      // This is the normal end: once the child has closed the terminal, Linux answers the read
      // with an error and not with end of file.
      if (n <= 0) break;
      run.screen.append(buffer, static_cast<std::size_t>(n));
    }
    // A batch that hangs is killed after 120 s. Its terminal then closes, the loop ends as usual
    // and the status of -1 fails the test.
    if (std::chrono::steady_clock::now() > deadline) kill(pid, SIGKILL);
  }
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST(BatchProgress, ShownOnATerminalWhenTheBatchTakesLongerThanASecond) {
  TempDir dir;
  std::vector<std::string> arguments = {"-j", "1", "-o", "out"};
  for (int k = 0; k < 16; ++k) {
    const std::string name = record_name(k);
    write_file(dir / name, program_record({motion(3000, k)}));
    arguments.push_back(name);
  }
  const TerminalRun shown = run_on_terminal(dir, arguments);
  EXPECT_EQ(shown.status, 0);
  // The line starts with a carriage return, so each new state is written over the one before.
  const std::size_t line = shown.screen.find("\rspectra-batch: ");
  ASSERT_NE(line, std::string::npos) << shown.screen;
  EXPECT_NE(shown.screen.find("/16 records done", line), std::string::npos) << shown.screen;
  // Leaves the last character out of the search and finds the carriage return before it. What lies
  // between the two must be blanks: with 100 characters and that return at 59, these are the 39
  // characters from 60 to 98.
  const std::size_t last = shown.screen.rfind('\r', shown.screen.size() - 2);
  EXPECT_EQ(shown.screen.substr(last + 1, shown.screen.size() - last - 2),
            std::string(shown.screen.size() - last - 2, ' '))
      << "the line is cleared at the end: " << shown.screen;

  // The pause is triggered by a table in this folder. With the old one still there, the second
  // batch would be stopped at its start and not in the middle of its work.
  fs::remove_all(dir / "out");
  arguments.insert(arguments.begin(), "--quiet");
  // The batch is held up in the same way as before, so the empty screen is due to --quiet and not
  // to a short run.
  EXPECT_EQ(run_on_terminal(dir, arguments).screen, "");
}

}  // namespace
