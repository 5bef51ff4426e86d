// The readers of the agencies' record formats, their detection and the joining of component
// files into one record: exact values bit for bit against the program's number rule (and for
// K-NET against values computed apart from the reader), and every refusal as the exact
// "FILE:LINE: message" the batch shows.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <bit>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/at2.h"
#include "formats/columns.h"
#include "formats/detect.h"
#include "formats/input.h"
#include "formats/knet.h"
#include "formats/text.h"
#include "tests/support/process.h"
#include "textio/decimal.h"

namespace {

using formats::Format;
using base::Problem;
using formats::Record;
using testing_support::ChildOptions;
using testing_support::run_in_child;
using testing_support::TempDir;
using testing_support::write_file;

// The value the program's number rule gives a text.
float rule(std::string_view text) {
  // Text to double and then to float, the two steps expected values must take to agree bit for
  // bit. Rounding the text straight to float can differ in rare cases near a midpoint. A text that
  // the rule refuses fails the test and leaves 0.
  double value = 0;
  EXPECT_TRUE(textio::parse_number_text(text, value)) << text;
  return textio::double_to_float(value);
}

// Vectors of bit patterns tell minus zero from plus zero, which a comparison of floats would not.
std::vector<std::uint32_t> bits(const std::vector<float>& values) {
  std::vector<std::uint32_t> out;
  for (float v : values) out.push_back(std::bit_cast<std::uint32_t>(v));
  return out;
}

std::vector<std::uint32_t> rule_bits(const std::vector<std::string>& texts) {
  std::vector<float> values;
  for (const std::string& text : texts) values.push_back(rule(text));
  return bits(values);
}

// A problem as the batch shows it, with the file's folder left out.
std::string shown(const Problem& problem) {
  return std::string(formats::base_name(problem.file)) + ":" + std::to_string(problem.line) + ": " +
         problem.message;
}

// The problem a reader of bytes gives `text` for the file `file`, shown; "read" when it reads it.
template <typename Parse>
std::string refusal(Parse parse, const std::string& file, const std::string& text) {
  // Success gives a word that no problem looks like. A text accepted by mistake then shows up as a
  // plain mismatch instead of a read of a missing problem.
  const base::Result<Record> read = parse(file, text);
  return read ? "read" : shown(read.problem());
}

// The readers of bytes in float alone, as refusal() takes them.
base::Result<Record> read_at2_text(const std::string& file, std::string_view text) {
  return formats::parse_at2(file, text);
}
base::Result<Record> read_knet_text(const std::string& file, std::string_view text) {
  return formats::parse_knet(file, text);
}

// The line ends of a text written as LF, made CR LF or CR alone.
std::string with_line_ends(const std::string& text, std::string_view end) {
  std::string out;
  // Each '\n' is replaced and the rest copied, so `text` must hold LF alone. A CR LF already in it
  // would come out with two CRs.
  for (char c : text) {
    if (c == '\n')
      out += end;
    else
      out += c;
  }
  return out;
}

// A folder of record files written by the test, read as the batch reads its inputs.
class Inputs {
 public:
  std::string write(const std::string& name, const std::string& bytes) {
    const std::string path = (dir_ / name).string();
    // Writes the bytes as given, with no line end added, so a test can leave a file unfinished or
    // empty.
    write_file(path, bytes);
    return path;
  }
  // Builds the name without looking for the file, which lets tests ask for files that do not
  // exist.
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  // Resolves `argument` (names in the folder, joined by '+' or not) and reads the record; the
  // problem shown, or "".
  std::string read(const std::string& argument, Record& record, Format format = Format::automatic,
                   float given_dt = 0, const formats::UnitRequest& units = {}) {
    std::string in_folder;
    // Puts the folder before each name between the '+' signs. For "H1.AT2+H2.AT2" the first pass
    // finds the '+' at 6 and takes 6 characters. The next starts at 7, finds none, and substr runs
    // to the end because its count is huge. That pass is the last, since `plus` is then npos. A
    // file name that contains a '+' itself would be split too, so such names go to resolve_input
    // directly.
    for (std::size_t start = 0, plus = 0; plus != std::string::npos; start = plus + 1) {
      plus = argument.find('+', start);
      if (start > 0) in_folder += '+';
      in_folder += path(argument.substr(start, plus - start));
    }
    const base::Result<std::vector<std::string>> files = formats::resolve_input(in_folder);
    // Resolving can fail before a file is opened, for instance on an incomplete set, and is
    // reported in the same form as a failed read.
    if (!files) return shown(files.problem());
    base::Result<Record> read = formats::read_record(*files, format, given_dt, {}, {}, units);
    if (!read) return shown(read.problem());
    // `record` is replaced on success alone. After a failed read it still holds the one read
    // before, so tests look at it only after "" came back.
    record = std::move(read).value();
    return "";
  }

 private:
  TempDir dir_;
};

// ---- PEER NGA .AT2 ----

const char kAt2Title[] = "PEER NGA STRONG MOTION DATABASE RECORD\n";
// The part after the last comma, H180, is what the reader gives as the component's name.
const char kAt2Event[] = "SYNTHETIC EVENT 01/02/03, TEST STATION, H180\n";
const char kAt2Units[] = "ACCELERATION TIME SERIES IN UNITS OF G\n";

std::string at2(const std::string& line4, const std::string& values,
                const std::string& units = kAt2Units) {
  return kAt2Title + std::string(kAt2Event) + units + line4 + "\n" + values;
}

// The step and the samples are kept as written and go through rule(), so that a row tests the
// reading of its text and not a float literal. `lines` has one entry for each value.
struct At2Case {
  const char* what;
  std::string text;
  std::string dt;
  std::vector<std::string> values;
  std::vector<long> lines;
};

TEST(At2, ReadsBothHeaderFormsAndAnyValuesPerLineByTheNumberRule) {
  const std::vector<At2Case> cases = {
      {"newer header, 5 per line",
       at2("NPTS=    7, DT=   .0100 SEC",
           "  .1234E-02  -.5678E-03   .9000E-04  -.1000E-01   .2500E+00\n"
           "  -.3000E+00   .1000E-05\n"),
       ".0100",
       {".1234E-02", "-.5678E-03", ".9000E-04", "-.1000E-01", ".2500E+00", "-.3000E+00",
        ".1000E-05"},
       {5, 5, 5, 5, 5, 6, 6}},
      {"older header, 8 per line, no final line end",
       at2("   10    0.0050    NPTS, DT", " 0.1 -0.2 0.3 -0.4 0.5 -0.6 0.7 -0.8\n 1.5-3 -2.E+1"),
       "0.0050",
       {"0.1", "-0.2", "0.3", "-0.4", "0.5", "-0.6", "0.7", "-0.8", "1.5-3", "-2.E+1"},
       {5, 5, 5, 5, 5, 5, 5, 5, 6, 6}},
      {"uneven counts per line, blank lines, tabs",
       at2("NPTS=3,DT=.02SEC", "\n1e-3\t2e-3\n\n  3d-3  \n\n"),
       ".02",
       {"1e-3", "2e-3", "3d-3"},
       {6, 6, 8}},
  };
  for (const At2Case& c : cases) {
    // The expected line numbers are the same for each kind of line end, so a CR LF has to count as
    // one line and a lone CR as one too.
    for (std::string_view end : {"\n", "\r\n", "\r"}) {
      SCOPED_TRACE(std::string(c.what) + (end == "\n" ? "" : end == "\r" ? ", CR" : ", CR LF"));
      const base::Result<Record> read =
          formats::parse_at2("dir/H1.AT2", with_line_ends(c.text, end));
      ASSERT_TRUE(read.ok()) << shown(read.problem());
      const Record& record = *read;
      EXPECT_EQ(record.format, Format::at2);
      EXPECT_EQ(record.files, std::vector<std::string>{"dir/H1.AT2"});
      EXPECT_EQ(record.unit, "g");
      EXPECT_EQ(std::bit_cast<std::uint32_t>(record.dt), std::bit_cast<std::uint32_t>(rule(c.dt)));
      EXPECT_EQ(record.dt_line, 4);
      ASSERT_EQ(record.components.size(), 1u);
      EXPECT_EQ(record.components[0].name, "H180");
      EXPECT_EQ(record.components[0].file, "dir/H1.AT2");
      EXPECT_EQ(bits(record.components[0].samples), rule_bits(c.values));
      EXPECT_EQ(record.sample_lines, c.lines);
      EXPECT_TRUE(record.time.empty());
    }
  }
  // A single exact value, apart from the rule: DT .0100 is the float nearest 0.01.
  const base::Result<Record> record = formats::parse_at2("H1.AT2", cases[0].text);
  ASSERT_TRUE(record.ok());
  // Fixed as a bit pattern, so that a fault shared by the reader and rule() would still show.
  EXPECT_EQ(std::bit_cast<std::uint32_t>(record->dt), 0x3c23d70au);
}

TEST(At2, RefusesMalformedFilesAtTheirLine) {
  struct Refusal {
    std::string text;
    std::string shown;
  };
  const std::vector<Refusal> cases = {
      {at2("NPTS=    7, DT=   .0100 SEC", " 1 2 3 4 5\n 6\n"),
       "H1.AT2:6: NPTS=7 in the header but only 6 values: the file is cut short; get the whole "
       "file"},
      {at2("NPTS=    7, DT=   .0100 SEC", " 1 2 3 4 5\n 6 7\n 8\n"),
       "H1.AT2:7: more values than NPTS=7 in the header: correct NPTS or remove the extra "
       "values"},
      {at2("NPTS=    3, DT=   .0100 SEC", " 1 0,05 3\n"),
       "H1.AT2:5: '0,05' has a decimal comma: write numbers with a decimal point"},
      {at2("NPTS=    3, DT=   .0100 SEC", " 1 2 x3\n"),
       "H1.AT2:5: 'x3' is not a number: correct the value"},
      {std::string(kAt2Title) + kAt2Event,
       "H1.AT2:2: the file ends within the four header lines: check that this is a PEER NGA "
       "acceleration file (.AT2)"},
      {at2("POINTS 7 STEP 0.01", "1\n"),
       "H1.AT2:4: expected the number of points and the step ('NPTS=  5346, DT=   .0100 SEC' or "
       "'5346  0.0100  NPTS, DT'), found 'POINTS 7 STEP 0.01': check that this is a PEER NGA "
       "acceleration file (.AT2)"},
      {at2("NPTS=  -7, DT=   .0100 SEC", "1\n"),
       "H1.AT2:4: NPTS '-7' is not a count of points: check that this is a PEER NGA "
       "acceleration file (.AT2)"},
      {at2("NPTS=  7, DT=   0,01 SEC", "1\n"),
       "H1.AT2:4: DT '0,01' has a decimal comma: write numbers with a decimal point"},
      {at2("NPTS=  1, DT=   .0100 SEC", "1\n", "VELOCITY TIME SERIES IN UNITS OF CM/S\n"),
       "H1.AT2:3: a velocity or displacement series, not an acceleration: give the record's "
       "acceleration file (.AT2)"},
  };
  for (const Refusal& c : cases) EXPECT_EQ(refusal(read_at2_text, "H1.AT2", c.text), c.shown);
}

TEST(At2, StepAndCountJudgedByTheChecksAtTheHeaderLine) {
  Inputs in;
  // The step .0000 is a number the header may hold, and is refused for its value. It is shown as 0
  // with the line it came from.
  in.write("zero.AT2", at2("NPTS=    3, DT=   .0000 SEC", "1 2 3\n"));
  in.write("one.AT2", at2("NPTS=    1, DT=   .0100 SEC", "1\n"));
  in.write("none.AT2", at2("NPTS=    0, DT=   .0100 SEC", ""));
  Record record;
  EXPECT_EQ(in.read("zero.AT2", record),
            "zero.AT2:4: the step 0 s is not a finite number above 0: correct DT in the header");
  EXPECT_EQ(in.read("one.AT2", record),
            "one.AT2:5: only one sample: the spectra need at least two; give the whole record");
  EXPECT_EQ(in.read("none.AT2", record),
            "none.AT2:4: no samples: the spectra need at least two; give the whole record");
}

// ---- K-NET / KiK-net ----

std::string knet_header(const std::string& direction, const std::string& frequency = "100Hz",
                        const std::string& scale = "3920(gal)/6182761") {
  return "Origin Time       2020/01/01 00:00:00\n"
         "Lat.              35.000\n"
         "Long.             135.000\n"
         "Depth. (km)       10\n"
         "Mag.              5.0\n"
         "Station Code      XYZ001\n"
         "Station Lat.      35.1000\n"
         "Station Long.     135.1000\n"
         "Station Height(m) 50\n"
         "Record Time       2020/01/01 00:00:05\n"
         "Sampling Freq(Hz) " +
         frequency +
         "\n"
         "Duration Time(s)  60\n"
         "Dir.              " +
         direction +
         "\n"
         "Scale Factor      " +
         scale +
         "\n"
         "Max. Acc. (gal)   1.000\n"
         "Last Correction   2020/01/01 00:00:00\n"
         "Memo.\n";
}

// Counts written 8 per line, right-aligned, as the agencies write them.
std::string knet_counts(const std::vector<int>& counts) {
  std::string out;
  for (std::size_t k = 0; k < counts.size(); ++k) {
    const std::string text = std::to_string(counts[k]);
    // The padding is an unsigned subtraction, so a count may have at most 8 characters, its sign
    // included. An 8-character one would touch its neighbour.
    out += std::string(8 - text.size(), ' ') + text;
    // A line ends after the eighth count and after the last one. Both conditions can hold at once
    // and still give one line end.
    if (k % 8 == 7 || k + 1 == counts.size()) out += "\n";
  }
  return out;
}

// The direction is what the header says, the extension is what finds the file, and `name` is what
// the record must call the component.
struct KnetComponent {
  const char* extension;
  const char* direction;
  const char* name;
  std::vector<int> counts;
  std::vector<std::uint32_t> expected;  // the floats nearest the exact values, computed apart
                                        // from the reader in rational arithmetic
};

// The order is that of the components in the record: NS, EW, UD. A sample is (count - mean) times
// 3920 / 6182761. The EW counts add up to -3035, so their mean is -303.5 and the first sample is
// 3.5 * 3920 / 6182761, about 0.002219.
const std::vector<KnetComponent> kKnetSet = {
    {".NS",
     "N-S",
     "NS",
     {1520, 1522, 1519, 1517, 1530, 1541, 1498, 1475, 1503, 1511},
     {0x3b84f6be, 0x3bae83d9, 0x3b606060, 0x3b0d4629, 0x3c2a5c23, 0x3c8e5017, 0xbc220cb7,
      0xbcc87c0a, 0xbbdc38aa, 0xbad810f4}},
    {".EW",
     "E-W",
     "EW",
     {-300, -298, -305, -310, -290, -280, -320, -335, -301, -296},
     {0x3b116ddf, 0x3b648816, 0xba794ea3, 0xbb870a99, 0x3c0c3c3c, 0x3c741d00, 0xbc2b6610,
      0xbca39b9b, 0x3acfc188, 0x3b9bd126}},
    {".UD",
     "U-D",
     "UD",
     {7, 9, 5, 3, 12, 20, -4, -10, 6, 8},
     {0x3a68afcc, 0x3b0d4629, 0xb9c7721c, 0xbad810f4, 0x3b84f6be, 0x3c159595, 0xbbc7721c,
      0xbc220cb7, 0x3984f6be, 0x3ac7721c}},
};

// The same values by the formula with the mean rounded to a float first, as the reader once
// computed them: mean = float(sum / n), a = float((c - mean) * num / den). Off for the counts
// whose mean is no float (1513.6, 4.6), by as much as the rounded mean's error in every sample.
std::vector<std::uint32_t> knet_rounded_mean(const std::vector<int>& counts) {
  long sum = 0;
  for (int c : counts) sum += c;
  // The nearest float to 1513.6 is about 1513.599976. The difference of 0.000024 counts, times the
  // scale, shifts each NS sample by some 1.5e-8 cm/s2, enough to change the bits of small samples.
  const float mean =
      static_cast<float>(static_cast<double>(sum) / static_cast<double>(counts.size()));
  std::vector<float> out;
  for (int c : counts)
    out.push_back(static_cast<float>((c - static_cast<double>(mean)) * 3920.0 / 6182761.0));
  return bits(out);
}

TEST(Knet, BaseNameReadsTheThreeComponentsScaledWithTheMeanRemoved) {
  Inputs in;
  for (const KnetComponent& c : kKnetSet) {
    in.write(std::string("XYZ0012001010000") + c.extension,
             knet_header(c.direction) + knet_counts(c.counts));
  }
  Record record;
  // The argument has no extension and no file has that name, so it has to be completed to the
  // three files written above.
  ASSERT_EQ(in.read("XYZ0012001010000", record), "");
  EXPECT_EQ(record.format, Format::knet);
  EXPECT_EQ(record.unit, "cm/s2");
  EXPECT_EQ(std::bit_cast<std::uint32_t>(record.dt), 0x3c23d70au);  // float(1 / 100)
  EXPECT_EQ(record.dt_line, 11);
  EXPECT_EQ(record.sample_lines, (std::vector<long>{18, 18, 18, 18, 18, 18, 18, 18, 19, 19}));
  EXPECT_TRUE(record.time.empty());
  ASSERT_EQ(record.components.size(), 3u);
  ASSERT_EQ(record.files.size(), 3u);
  for (std::size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(kKnetSet[k].name);
    EXPECT_EQ(record.files[k], in.path(std::string("XYZ0012001010000") + kKnetSet[k].extension));
    EXPECT_EQ(record.components[k].file, record.files[k]);
    EXPECT_EQ(record.components[k].name, kKnetSet[k].name);
    // The expected bits do not depend on the reader, so this is the check of the scaling and of
    // the mean taken out.
    EXPECT_EQ(bits(record.components[k].samples), kKnetSet[k].expected);
    // The EW counts' mean, -303.5, is a float: only there the rounded mean gave the same.
    EXPECT_EQ(bits(record.components[k].samples) == knet_rounded_mean(kKnetSet[k].counts),
              kKnetSet[k].name == std::string("EW"));
  }
}

TEST(Knet, KikNetSurfaceFilesByBaseNameAndAnyFileByItsName) {
  Inputs in;
  const std::vector<int> counts = {1, 2, 3, 4};
  // Runs on through both loops, so the files ending in 1 get directions 1 to 3 and those ending in
  // 2 get 4 to 6. The headers then agree with the names: 5 is the EW of the second set.
  int direction = 1;
  for (const char* e : {".NS1", ".EW1", ".UD1"})
    in.write(std::string("B") + e, knet_header(std::to_string(direction++)) + knet_counts(counts));
  for (const char* e : {".NS2", ".EW2", ".UD2"}) {
    // The second set has another frequency than the first, so the step of a record shows which set
    // was read.
    in.write(std::string("B") + e,
             knet_header(std::to_string(direction++), "200Hz") + knet_counts(counts));
  }
  Record record;
  // Both sets are there, and the base name alone must choose the files ending in 2. The step of
  // 1/200 s confirms the choice.
  ASSERT_EQ(in.read("B", record), "");
  EXPECT_EQ(record.files,
            (std::vector<std::string>{in.path("B.NS2"), in.path("B.EW2"), in.path("B.UD2")}));
  EXPECT_EQ(record.components[1].name, "EW");
  EXPECT_EQ(record.dt, static_cast<float>(1.0 / 200.0));

  // The other set is reached by naming its files, and its 100 Hz gives the step 0.01.
  ASSERT_EQ(in.read("B.NS1+B.EW1+B.UD1", record), "");
  EXPECT_EQ(record.components.size(), 3u);
  EXPECT_EQ(record.dt, 0.01f);
  // A file named in full is read by itself, and its companions in the folder are left out.
  ASSERT_EQ(in.read("B.UD2", record), "");
  EXPECT_EQ(record.files, std::vector<std::string>{in.path("B.UD2")});
}

TEST(Knet, RefusesMalformedHeadersAndCounts) {
  const std::string good = knet_header("N-S");
  // Replaces line `number`, counted from 1, in a copy of the good header. The search steps over
  // number - 1 line ends, and the replaced stretch stops before the line's own '\n', so the lines
  // after it keep their numbers.
  auto replace_line = [&](int number, const std::string& line) {
    std::string text = good;
    std::size_t start = 0;
    for (int k = 1; k < number; ++k) start = text.find('\n', start) + 1;
    return text.replace(start, text.find('\n', start) - start, line);
  };
  struct Refusal {
    std::string text;
    std::string shown;
  };
  const std::vector<Refusal> cases = {
      {good + "  1 2 3.5 4\n", "X.NS:18: '3.5' is not an integer count: correct the value"},
      {good + "  1 2\n  99999999999 4\n",
       "X.NS:19: '99999999999' is not an integer count: correct the value"},
      {good.substr(0, good.find("Memo.")),
       "X.NS:16: the file ends within the 17 header lines: check that this is a K-NET or KiK-net "
       "ASCII file"},
      {"Lat. 35\n" + good.substr(good.find('\n') + 1) + "1 2\n",
       "X.NS:1: expected the header line 'Origin Time': check that this is a K-NET or KiK-net "
       "ASCII file"},
      {replace_line(17, "Note.") + "1 2\n",
       "X.NS:17: expected the last header line 'Memo.': check that this is a K-NET or KiK-net "
       "ASCII file"},
      {replace_line(14, "Scale           3920(gal)/6182761") + "1 2\n",
       "X.NS:0: no header line 'Scale Factor': check that this is a K-NET or KiK-net ASCII file"},
      {replace_line(11, "Sampling Freq(Hz) 0Hz") + "1 2\n",
       "X.NS:11: sampling frequency '0Hz' is not a frequency above 0 (e.g. '100Hz'): correct the "
       "header"},
      {replace_line(13, "Dir.              N-E") + "1 2\n",
       "X.NS:13: direction 'N-E' is none of N-S, E-W, U-D or 1 to 6: correct the header"},
      {replace_line(14, "Scale Factor      3920(gal)/0") + "1 2\n",
       "X.NS:14: scale factor '3920(gal)/0' is not 'numerator(unit)/denominator' with numbers "
       "of at most 18 digits and a denominator other than 0 (e.g. '3920(gal)/6182761'): correct "
       "the header"},
      {replace_line(14, "Scale Factor      3920(gal)/1234567890123456789") + "1 2\n",
       "X.NS:14: scale factor '3920(gal)/1234567890123456789' is not 'numerator(unit)/"
       "denominator' with numbers of at most 18 digits and a denominator other than 0 (e.g. "
       "'3920(gal)/6182761'): correct the header"},
      {replace_line(14, "Scale Factor      3920e12(gal)/1e-18") + "1 2\n",
       "X.NS:14: scale factor '3920e12(gal)/1e-18' with too many digits for the record's "
       "length: correct the header"},
  };
  for (const Refusal& c : cases) EXPECT_EQ(refusal(read_knet_text, "X.NS", c.text), c.shown);
}

// ---- columns ----

struct ColumnsCase {
  // A `given_dt` of 0 stands for no step given, and the first column is then the time. With a step
  // given there is no time column, `times` is empty and each column is a component. The outer
  // index of `values` is the component, the inner one the sample.
  const char* what;
  std::string text;
  float given_dt;
  std::vector<std::string> names;
  std::vector<std::string> times;
  std::vector<std::vector<std::string>> values;  // per component
  std::vector<long> lines;
};

TEST(Columns, ReadsTimesAndOneToThreeComponentsWithOrWithoutHeader) {
  // Titles count only when the last header line has one for each column. "time acc" above three
  // columns does not, so the components are numbered 1 and 2. The title of the time column is
  // dropped from the names. Quoted titles may hold blanks, and blanks around a comma do not make a
  // further column.
  const std::vector<ColumnsCase> cases = {
      {"two columns with a title line, tabs",
       "time\tH1_g\n0\t0.125\n0.01\t-2.5E-2\n0.02\t1.5-3\n",
       0,
       {"H1_g"},
       {"0", "0.01", "0.02"},
       {{"0.125", "-2.5E-2", "1.5-3"}},
       {2, 3, 4}},
      {"one column with the step given",
       "0.1\n-0.2\n\n.3\n",
       0.005f,
       {"1"},
       {},
       {{"0.1", "-0.2", ".3"}},
       {1, 2, 4}},
      {"three columns with the step given, comma and blanks",
       "a1, a2, a3\n1, 2, 3\n4 ,5 ,6\n",
       0.01f,
       {"a1", "a2", "a3"},
       {},
       {{"1", "4"}, {"2", "5"}, {"3", "6"}},
       {2, 3}},
      {"time and three components, no header",
       "0.00 1 2 3\n0.02 4 5 6\n",
       0,
       {"1", "2", "3"},
       {"0.00", "0.02"},
       {{"1", "4"}, {"2", "5"}, {"3", "6"}},
       {1, 2}},
      {"several header lines, the last naming the columns with blanks in titles",
       "Station X (synthetic)\nunits: g\n\"Time (s)\",\"H1 (g)\",\"H2 (g)\"\n  0.0, 1, 2\n"
       "  0.5, 3, 4\n",
       0,
       {"H1 (g)", "H2 (g)"},
       {"0.0", "0.5"},
       {{"1", "3"}, {"2", "4"}},
       {4, 5}},
      {"a header without a title for every column names none",
       "time acc\n0 1 2\n1 3 4\n",
       0,
       {"1", "2"},
       {"0", "1"},
       {{"1", "3"}, {"2", "4"}},
       {2, 3}},
      {"a byte order mark before the titles",
       "\xEF\xBB\xBFt,a\n0,1\n1,2\n",
       0,
       {"a"},
       {"0", "1"},
       {{"1", "2"}},
       {2, 3}},
  };
  for (const ColumnsCase& c : cases) {
    // Run with each kind of line end, so blank and header lines must count alike in all of them
    // for `lines` to hold.
    for (std::string_view end : {"\n", "\r\n", "\r"}) {
      SCOPED_TRACE(std::string(c.what) + (end == "\n" ? "" : end == "\r" ? ", CR" : ", CR LF"));
      const base::Result<Record> read =
          formats::parse_columns("in.txt", with_line_ends(c.text, end), c.given_dt);
      ASSERT_TRUE(read.ok()) << shown(read.problem());
      const Record& record = *read;
      EXPECT_EQ(record.format, Format::columns);
      EXPECT_EQ(record.unit, "");
      // With the step given `times` is empty, so this also checks that no times are made up from
      // the step.
      EXPECT_EQ(bits(record.time), rule_bits(c.times));
      ASSERT_EQ(record.components.size(), c.names.size());
      for (std::size_t k = 0; k < c.names.size(); ++k) {
        EXPECT_EQ(record.components[k].name, c.names[k]);
        EXPECT_EQ(bits(record.components[k].samples), rule_bits(c.values[k]));
      }
      EXPECT_EQ(record.sample_lines, c.lines);
      if (c.given_dt != 0) {
        EXPECT_EQ(record.dt, c.given_dt);
        // A step that came from the caller stands on no line of the file, which is what 0 says.
        EXPECT_EQ(record.dt_line, 0);
      } else {
        // float(time(2)) - float(time(1)) in double, rounded once.
        const float dt = static_cast<float>(static_cast<double>(rule(c.times[1])) -
                                            static_cast<double>(rule(c.times[0])));
        EXPECT_EQ(std::bit_cast<std::uint32_t>(record.dt), std::bit_cast<std::uint32_t>(dt));
        EXPECT_EQ(record.dt_line, c.lines[1]);
      }
    }
  }
}

TEST(Columns, RefusesLinesItCannotTakeForSamples) {
  struct Refusal {
    const char* text;
    float given_dt;
    const char* shown;
  };
  // Decimal commas have to be recognised, since "0,05" could pass for the two values 0 and 05. A
  // line that merely lacks a value, as "0,,2" or "0,1," with its comma at the end, gets another
  // message. A tab in quoted text is shown as \x09. With a step given, four columns are too many,
  // as none of them is the time.
  const std::vector<Refusal> cases = {
      {"time;acc\n0,00;0,05\n0,01;1,2\n", 0,
       "in.txt:2: values separated by ';' (a spreadsheet's export with decimal commas?): export "
       "with '.' as the decimal mark and commas, blanks or tabs between values"},
      {"0,00\t0,05\n0,01\t1,2\n", 0,
       "in.txt:1: decimal commas in '0,00\\x090,05': export with '.' as the decimal mark and "
       "commas, blanks or tabs between values"},
      {"-0,0011\n0,0012\n", 0.01f,
       "in.txt:1: decimal commas in '-0,0011': export with '.' as the decimal mark and commas, "
       "blanks or tabs between values"},
      {"t a\n0 1\n0.01 2\n0.02 x\n", 0, "in.txt:4: 'x' is not a number: correct the value"},
      {"0 1\n0.01 1.5E\n", 0, "in.txt:2: '1.5E' is not a number: correct the value"},
      {"0 1 2\n0.01 2\n", 0,
       "in.txt:2: 2 values, but line 1 holds 3: every line must hold a value in each column"},
      {"0,,2\n", 0,
       "in.txt:1: a value is missing between commas: every line must hold a value in each "
       "column"},
      {"0,1,\n", 0,
       "in.txt:1: a value is missing between commas: every line must hold a value in each "
       "column"},
      {"acc\n0.1\n0.2\n", 0,
       "in.txt:2: one value per line and no step given: give the step (--dt) when the file "
       "holds accelerations only"},
      {"0 1 2 3 4\n", 0,
       "in.txt:1: 5 values per line: a record holds a time and at most three components; cut "
       "the other columns"},
      {"0 1 2 3\n", 0.01f,
       "in.txt:1: 4 values per line with the step given: every column is then an acceleration, "
       "at most three; leave out the step (--dt) when the first column is the time"},
      {"only a title\n\n", 0,
       "in.txt:0: no line of numbers: give a file with one sample per line (a time and one to "
       "three accelerations, or the accelerations and --dt)"},
  };
  for (const Refusal& c : cases) {
    // refusal() calls its reader with a file and a text, so the step of the case is bound here.
    // The reference to `c` is used within the same pass of the loop.
    const auto parse = [&c](const std::string& file, std::string_view text) {
      return formats::parse_columns(file, text, c.given_dt);
    };
    EXPECT_EQ(refusal(parse, "in.txt", c.text), c.shown);
  }
}

// ---- detection ----

TEST(Detection, TellsEachFormatByContentThenNameThenShape) {
  // A complete file with two counts, recognised below by its content under names that say nothing.
  const std::string knet = knet_header("N-S") + "1 2\n";
  struct Case {
    const char* name;
    std::string head;
    Format format;
  };
  // Content comes first: "a.txt" with a PEER header is at2. When the content says nothing, the
  // extension decides, in either case of letters and from the file's own name, so "dir.NS/a.EW2"
  // goes by .EW2. What remains is judged by shape: one line of four titles followed by rows of
  // four numbers is the program's table. A missing row, a short row, a title that is a number or a
  // further header line makes it columns.
  const std::vector<Case> cases = {
      {"a.AT2", at2("NPTS=  2, DT= .01 SEC", "1 2\n"), Format::at2},
      {"a.txt", at2("   2   .01   NPTS, DT", "1 2\n"), Format::at2},
      {"a.txt", "title\nevent\nACCELERATION TIME SERIES IN UNITS OF G\n", Format::at2},
      {"a.txt", "title\nevent\nunits\nNPTS = 2, DT = 0.01\n", Format::at2},
      {"a.txt", "title\nevent\nacceleration time series\nnpts dt\n0 1\n", Format::columns},
      {"a.txt", knet, Format::knet},
      {"a", with_line_ends(knet, "\r"), Format::knet},
      {"a.at2", "damaged\n", Format::at2},
      {"dir.NS/a.EW2", "damaged\n", Format::knet},
      {"a.ud", "0 1\n", Format::knet},
      {"a.csv", "time,H1_g,H2_g,UP_g\n0,1,2,3\n0.01,4,5,6\n", Format::program},
      {"a.csv", "'Time (s)','N S','E W','U D'\r\n0 1 2 3\r\n", Format::program},
      {"a.csv", "t(s) ax(m/s2) ay(m/s2) az(m/s2)\n\n0 1 2 3\n", Format::program},
      {"a.csv", "time,H1_g,H2_g,UP_g\n", Format::columns},
      {"a.csv", "time,H1_g,H2_g,UP_g\n0,1,2\n", Format::columns},
      {"a.csv", "time,H1_g,H2_g\n0,1,2,3\n", Format::columns},
      {"a.csv", "0,1,2,3\n0.01,4,5,6\n", Format::columns},
      {"a.csv", "1,H1_g,H2_g,UP_g\n0,1,2,3\n", Format::columns},
      {"a.csv", "record 7\ntime,H1_g,H2_g,UP_g\n0,1,2,3\n", Format::columns},
      {"a.csv", "", Format::columns},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(formats::detect_format(c.name, c.head), c.format) << c.name << ": " << c.head;
  }
  // Only the first kDetectBytes count, less a line cut off there.
  std::string table = "time,H1_g,H2_g,UP_g\n";
  while (table.size() + 11 <= formats::kDetectBytes - 5) table += "0.00,1,2,3\n";
  // The loop above stops with 5 to 15 bytes left before the limit. This row of 19 bytes is
  // therefore cut, and its eight values must not spoil the four columns found before it.
  EXPECT_EQ(formats::detect_format("a.csv", table + "0.00,1,2,3,4,5,6,7\n"), Format::program);
  // Here the short row comes at once and lies whole within the limit, so it counts and the text is
  // no longer a table of four columns.
  EXPECT_EQ(formats::detect_format("a.csv", table + "1 2 3\n0.00,1,2,3\n"), Format::columns);
  // One good row first: 11 bytes and the 6 of "1 2 3" make 17, more than the 15 that can be left,
  // so the short row is cut or beyond the limit and has no say.
  EXPECT_EQ(formats::detect_format("a.csv", table + "0.00,1,2,3\n1 2 3\n"), Format::program);
}

// ---- inputs: names, '+', joining ----

TEST(Inputs, ResolvesNamesPlusJoinsAndKnetBaseNames) {
  Inputs in;
  // A file whose own name has a '+'. As it exists, the argument has to be taken whole and not
  // split into "a" and "b.csv".
  in.write("a+b.csv", "0 1\n0.01 2\n");
  // Two files of a set of three, so that the base name B is incomplete. They are empty because
  // finding them is enough: their content is not read here.
  in.write("B.NS", "");
  in.write("B.EW", "");
  struct Case {
    std::string argument;
    std::vector<std::string> files;
    std::string shown;
  };
  // Apart from the base name, files that do not exist are passed on as named, and it is the
  // reading that reports them. Empty names and more than three files are refused from the argument
  // alone.
  const std::vector<Case> cases = {
      {in.path("a+b.csv"), {in.path("a+b.csv")}, ""},
      {in.path("x.AT2") + "+" + in.path("y.AT2"), {in.path("x.AT2"), in.path("y.AT2")}, ""},
      {in.path("missing"), {in.path("missing")}, ""},
      {in.path("x") + "++y",
       {},
       "x++y:0: an empty file name between the '+': join component files as A+B+C"},
      {"a+b+c+d", {}, "a+b+c+d:0: 4 files joined by '+': a record has at most three components"},
      {"", {}, ":0: an empty input name: name a record file"},
      {in.path("B"),
       {},
       "B:0: found " + in.path("B.NS") + " and " + in.path("B.EW") + " but not " + in.path("B.UD") +
           ": to read fewer components, join the files there are by '+' (" + in.path("B.NS") + "+" +
           in.path("B.EW") + ")"},
  };
  for (const Case& c : cases) {
    // Called directly and not through Inputs::read, which would split "a+b.csv" at its '+' before
    // the resolver saw it.
    const base::Result<std::vector<std::string>> files = formats::resolve_input(c.argument);
    EXPECT_EQ(files.ok(), c.shown.empty()) << c.argument;
    if (files)
      EXPECT_EQ(*files, c.files);
    else
      EXPECT_EQ(shown(files.problem()), c.shown);
  }
}

TEST(Inputs, JoinsComponentFilesOfOneStepFormatAndUnit) {
  Inputs in;
  const std::string values = " 1 2 3\n";
  // The files differ from H1.AT2 in one respect each: the header form, the length, the step or the
  // unit. A refusal below can then have one cause. H1 and H2 write the step as .0100 and 0.01,
  // which is the same float.
  in.write("H1.AT2", at2("NPTS=    3, DT=   .0100 SEC", values));
  in.write("H2.AT2", at2("   3   0.01   NPTS, DT", " 4 5 6\n"));
  in.write("UP.AT2", at2("NPTS=    3, DT=   .0100 SEC", values));
  in.write("short.AT2", at2("NPTS=    2, DT=   .0100 SEC", " 1 2\n"));
  in.write("fine.AT2", at2("NPTS=    3, DT=   .0050 SEC", values));
  in.write("gal.AT2", at2("NPTS=    3, DT=   .0100 SEC", values,
                          "ACCELERATION TIME SERIES IN UNITS OF CM/SEC/SEC\n"));
  in.write("two.txt", "0 1 2\n0.01 3 4\n0.02 5 6\n");

  Record record;
  ASSERT_EQ(in.read("H1.AT2+H2.AT2+UP.AT2", record), "");
  ASSERT_EQ(record.components.size(), 3u);
  EXPECT_EQ(record.files,
            (std::vector<std::string>{in.path("H1.AT2"), in.path("H2.AT2"), in.path("UP.AT2")}));
  EXPECT_EQ(record.components[1].file, in.path("H2.AT2"));
  EXPECT_EQ(bits(record.components[1].samples), rule_bits({"4", "5", "6"}));
  // The lines are kept once for the record and are those of the first file, not three lists put
  // together.
  EXPECT_EQ(record.sample_lines, (std::vector<long>{5, 5, 5}));
  ASSERT_EQ(in.read("H1.AT2+H2.AT2", record), "");  // two components are a record too
  EXPECT_EQ(record.components.size(), 2u);

  const std::string h1 = in.path("H1.AT2");
  // Components of different lengths keep every sample of each.
  ASSERT_EQ(in.read("short.AT2+H1.AT2+short.AT2", record), "short.AT2:0: " + in.path("short.AT2") +
                                                             " is joined more than once: join "
                                                             "each component's file once (to "
                                                             "pick channels of one file, name it "
                                                             "once, as FILE@1,2,3)");
  ASSERT_EQ(in.read("short.AT2+H1.AT2", record), "");
  ASSERT_EQ(record.components.size(), 2u);
  EXPECT_EQ(record.components[0].samples.size(), 2u);
  EXPECT_EQ(record.components[1].samples.size(), 3u);
  // The lengths are 2 and 3. The shorter one is how far all components reach, and one_length()
  // tells whether samples are left over beyond it.
  EXPECT_EQ(record.shortest(), 2u);
  EXPECT_FALSE(record.one_length());
  EXPECT_EQ(record.sample_lines.size(), 2u);  // those of the first component
  // The later file is blamed and the first one named for comparison. The line is 4, where the
  // later file states its step.
  EXPECT_EQ(in.read("H1.AT2+fine.AT2", record),
            "fine.AT2:4: the step 0.005 s, but " + h1 +
                " has 0.01 s: the components of a record must share one step; resample one of "
                "them, or compute them as separate records");
  EXPECT_EQ(in.read("H1.AT2+gal.AT2", record),
            "gal.AT2:0: in cm/s2, but " + h1 +
                " is in g: give the components of a record in one unit, or convert them into "
                "one (--unit)");
  // Converted into one unit, they join.
  formats::UnitRequest in_gal;
  // The conversion has to come before the units are compared, or this pair would be refused as it
  // was just above. 1 g is 980.665 cm/s2, so 1, 2 and 3 g become 980.665, 1961.33 and 2941.995,
  // while the file already in cm/s2 keeps its samples.
  in_gal.to = formats::find_unit("gal");
  ASSERT_EQ(in.read("H1.AT2+gal.AT2", record, Format::automatic, 0, in_gal), "");
  EXPECT_EQ(record.unit, "cm/s2");
  EXPECT_EQ(record.components[0].samples, (std::vector<float>{980.665f, 1961.33f, 2941.995f}));
  EXPECT_EQ(record.components[1].samples, (std::vector<float>{1, 2, 3}));
  // The formats differ, and so do the units, as a columns file states none. The message to expect
  // is the one about the format.
  EXPECT_EQ(in.read("H1.AT2+two.txt", record),
            "two.txt:0: read as columns, but " + h1 +
                " as at2: give the components of a record in one format");
  in.write("also-two.txt", "0 1 2\n0.01 3 4\n0.02 5 6\n");
  // Each file holds a time and two components. Two files are within the limit of three, but their
  // four components are not, so the components must be counted as well as the files.
  EXPECT_EQ(in.read("two.txt+also-two.txt", record),
            "also-two.txt:0: more than three components with those of " + in.path("two.txt") +
                ": a record has at most three; join fewer files");
  EXPECT_EQ(in.read("H1.AT2+missing.AT2", record), "missing.AT2:0: No such file or directory");
  std::filesystem::create_directory(in.path("folder"));
  // A folder can be opened on some systems and fails when it is read, so it gets its own case with
  // advice besides the system's reason.
  EXPECT_EQ(in.read("folder", record), "folder:0: Is a directory: give a file");
}

TEST(Inputs, GivenStepAndGivenFormat) {
  Inputs in;
  in.write("H1.AT2", at2("NPTS=    3, DT=   .0100 SEC", " 1 2 3\n"));
  in.write("acc.txt", "1 2\n3 4\n5 6\n");
  Record record;
  // The step given decides what the columns mean: both are accelerations. Without it the first one
  // would be the time.
  ASSERT_EQ(in.read("acc.txt", record, Format::automatic, 0.02f), "");
  EXPECT_EQ(record.components.size(), 2u);
  EXPECT_EQ(record.dt, 0.02f);
  // A step given for a file that states its own is accepted when the two are the same float. It is
  // made with rule() so that it is rounded as the one in the file.
  ASSERT_EQ(in.read("H1.AT2", record, Format::automatic, rule("0.01")), "");
  EXPECT_EQ(in.read("H1.AT2", record, Format::automatic, 0.02f),
            "H1.AT2:4: the file gives the step 0.01 s, not the step given (0.02 s): leave out "
            "--dt for files that give their step");
  // A format given is used whatever the content.
  EXPECT_EQ(in.read("acc.txt", record, Format::at2),
            "acc.txt:3: the file ends within the four header lines: check that this is a PEER "
            "NGA acceleration file (.AT2)");

  // Format names as an option gives them.
  for (Format f : {Format::automatic, Format::program, Format::at2, Format::knet, Format::columns}) {
    // Starts from a format other than `f`, so a call that returned true without setting the result
    // would be caught.
    Format read = f == Format::at2 ? Format::knet : Format::at2;
    EXPECT_TRUE(formats::parse_format(formats::format_name(f), read));
    EXPECT_EQ(read, f);
  }
  Format unchanged = Format::knet;
  // The names are matched by case: "AT2" is refused although "at2" is a format. A refusal leaves
  // the variable as it was.
  EXPECT_FALSE(formats::parse_format("AT2", unchanged));
  EXPECT_EQ(unchanged, Format::knet);

  float dt = -1;
  EXPECT_TRUE(formats::parse_step("5d-3", dt));
  EXPECT_EQ(dt, rule("5d-3"));
  // Besides texts that are no numbers, a step of zero or below and one beyond the range of floats
  // are refused, since 1e39 would become infinite.
  for (const char* text : {"0", "-0.01", "1e39", "0,01", "", "x"}) {
    EXPECT_FALSE(formats::parse_step(text, dt)) << text;
  }
  // After six refusals `dt` still holds the step read before them.
  EXPECT_EQ(dt, rule("5d-3"));
}

TEST(Inputs, UnreadableFileGivesTheSystemsReason) {
  Inputs in;
  const std::string path = in.write("locked.AT2", at2("NPTS=    2, DT=   .0100 SEC", " 1 2\n"));
  // Leaves the owner the right to write but not to read. The file has to be written before this.
  chmod(path.c_str(), 0200);
  // Permission bits do not stop the superuser, so the test is skipped where they cannot be made to
  // count.
  SKIP_UNLESS_PERMISSION_BITS_BIND();
  ChildOptions bound;
  bound.bound_by_permissions = true;
  // The read happens in a child process that is bound by the permissions, while the test itself
  // may run with more rights. The child can hand its result back only as output and an exit code,
  // so it writes the shown problem to its standard output.
  const auto result = run_in_child(
      [&] {
        const base::Result<Record> read = formats::read_record({path}, Format::automatic, 0);
        const std::string out = read ? "read" : shown(read.problem());
        (void)!write(STDOUT_FILENO, out.data(), out.size());
      },
      bound);
  EXPECT_EQ(result.exit_code, 0);
  // The reason is the system's own wording, and the line is 0 because no line was read.
  EXPECT_EQ(result.out, "locked.AT2:0: Permission denied");
}

}  // namespace
