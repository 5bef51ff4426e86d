// The spectra plot script (tools/plot-spectra), run as a real process on tables the tests write
// and on tables the program writes: the texts of the images, the numbers handed to gnuplot, and
// the refusals that leave no image behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/process.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::read_file;
using testing_support::run_process;
using testing_support::TempDir;
using testing_support::write_file;

// The path goes through SPECTRA_SOURCE_DIR because plot_in runs the script from a temporary
// directory, where a name relative to the source tree would not be found.
const std::string kPlotSpectra = std::string(SPECTRA_SOURCE_DIR) + "/tools/plot-spectra";
// Held with its newline, since the usage-error test compares it byte for byte with the tail of
// standard error.
const std::string kUsageLine =
    "usage: plot-spectra [OPTIONS] TABLE... OUT.svg|OUT.png|OUT.pdf (--help lists the options)\n";

// `command` is built into the shell, so the lookup goes through /bin/sh; its exit status is 0 when
// the name is found on the PATH. The lookup runs again on every call, as nothing is cached.
bool gnuplot_available() {
  return run_process({"/bin/sh", "-c", "command -v gnuplot"}).exit_code == 0;
}

// This has to be a macro: GTEST_SKIP returns from the function it is expanded in, so from inside a
// helper it would leave only the helper and the test would carry on. Use it as a statement of its
// own at the top of a test body.
#define REQUIRE_GNUPLOT() \
  if (!gnuplot_available()) GTEST_SKIP() << "gnuplot is not installed"

// The tests skip the header by its size to reach the first row, and new rows are inserted at that
// same offset. The leading blank and the CR LF belong to the layout.
const std::string kTableHeader =
    " period(s), acc 1, acc 2, acc 3, vel 1, vel 2, vel 3, dis 1, dis 2, dis 3\r\n";

// One table row in the program's layout: the period field, then nine exponent fields whose
// digits follow j so that each column draws a line.
std::string table_row(int j) {
  // Whole seconds and hundredths are put together as integers, so no rounding enters the period: j
  // = 37 gives 0.37000000 and j = 100 gives 1.00000000. With the five blanks the field is 15
  // characters wide for j below 1000, and tests that cut rows at offset 15 depend on that.
  std::string row = "     " + std::to_string(j / 100) + "." +
                    std::string(j % 100 < 10 ? "0" : "") + std::to_string(j % 100) + "000000";
  for (int column = 0; column < 9; ++column) {
    // For j = 1 the digits run from 11500000 in the first column to 17100000 in the last. They
    // stay eight long, and each field with its comma 16 characters wide, up to j = 56 (99600000 in
    // the last column). Tests that cut or replace fields at fixed offsets must keep to rows in
    // that range.
    int mantissa = 10000000 + j * 1500000 + column * 700000;
    // The exponent rises by one for every three columns, which sets the three quantities apart in
    // size: row 1 starts them at 0.115, 1.36 and 15.7.
    row += ", 0." + std::to_string(mantissa) + "E+0" + std::to_string(column / 3);
  }
  return row + "\r\n";
}

// Rows for the periods 0.01 s, 0.02 s, ...; 500 rows reach 5.00 s as the program's tables do.
std::string small_table(int rows) {
  std::string text = kTableHeader;
  for (int j = 1; j <= rows; ++j) text += table_row(j);
  return text;
}

// Two separators in a row give an empty part, but a separator at the very end gives none. Output
// that ends in a newline therefore splits into exactly its lines, and an empty text into no parts
// at all.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

std::string trimmed(const std::string& text) {
  // Once one character outside the set is found, the search from the back must succeed too, so
  // only the first result needs the check. Including CR and LF cleans the last field of a row.
  const auto first = text.find_first_not_of(" \r\n");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \r\n") - first + 1);
}

// The fields of table_row(j), blanks trimmed: the period, then the nine peaks.
std::vector<std::string> row_fields(int j) {
  // Index 0 is the period, 1 to 3 the accelerations, 4 to 6 the velocities and 7 to 9 the
  // displacements; the conversion test indexes by this order.
  std::vector<std::string> fields;
  for (const std::string& field : split(table_row(j), ',')) fields.push_back(trimmed(field));
  return fields;
}

// Comparing the whole set of names catches stray files, hidden ones included, as well as missing
// ones. The set also removes the unspecified order in which a directory is iterated.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

// Each path is one element of the argument list, so blanks in it need no quoting here.
ProcessResult plot(const fs::path& table, const fs::path& image, ProcessOptions options = {}) {
  return run_process({kPlotSpectra, table.string(), image.string()}, options);
}

// The script with these arguments, run in `dir`.
ProcessResult plot_in(const fs::path& dir, std::vector<std::string> args) {
  // The list is taken by value, so putting the script in front leaves the caller's copy alone.
  // Names given relative to `dir` come back in messages and titles just as typed, which lets tests
  // expect short texts such as "no finite peak in h5.csv".
  args.insert(args.begin(), kPlotSpectra);
  ProcessOptions options;
  options.cwd = dir;
  return run_process(args, options);
}

// A text of an SVG image and the text-anchor of the group it stands in: gnuplot anchors the
// y-axis tick labels at their end, the x-axis tick labels and the titles in the middle and the
// legend entries (drawn sample first) at their start.
struct SvgText {
  // Empty when the group's tag carries no text-anchor attribute.
  std::string anchor;
  std::string text;
};

// The scan looks for the bare tag "<text>", so a text element with attributes of its own would be
// passed over. The results keep document order.
std::vector<SvgText> svg_texts(const std::string& svg) {
  std::vector<SvgText> texts;
  for (auto at = svg.find("<text>"); at != std::string::npos; at = svg.find("<text>", at + 1)) {
    // The nearest group opened before the text is taken as the one that holds it. There must be
    // such a group: without one, rfind gives npos and the substr below throws.
    const auto group = svg.rfind("<g ", at);
    const std::string attributes = svg.substr(group, at - group);
    std::string anchor;
    if (auto a = attributes.find("text-anchor=\""); a != std::string::npos) {
      // 13 is the length of the searched text up to and including its opening quote, so the value
      // runs from here to the next quote.
      a += 13;
      anchor = attributes.substr(a, attributes.find('"', a) - a);
    }
    // 6 is the length of "<text>". The content is cut at the next '<', so markup inside a text
    // would shorten it, and entities are left undecoded.
    const auto begin = at + 6;
    texts.push_back({anchor, trimmed(svg.substr(begin, svg.find('<', begin) - begin))});
  }
  return texts;
}

// The whole text must be equal, not just contain the words: "acc 1" is not found in "h=5%, acc 1".
// The lists of texts that must be absent rely on this. An empty anchor accepts any.
bool holds_text(const std::vector<SvgText>& texts, const std::string& text,
                const std::string& anchor = "") {
  for (const SvgText& t : texts) {
    if (t.text == text && (anchor.empty() || t.anchor == anchor)) return true;
  }
  return false;
}

// The labels of all panels come back in one list, so a caller counting them counts over the whole
// image.
std::vector<std::string> y_tick_labels(const std::vector<SvgText>& texts) {
  std::vector<std::string> labels;
  for (const SvgText& t : texts) {
    if (t.anchor == "end") labels.push_back(t.text);
  }
  return labels;
}

// The tolerance is needed because a label such as 0.001 has no exact binary value. 1000 passes
// with exponent 3, while 20 fails, its exponent 1.301 being 0.301 from a whole number. A label
// that does not start with a number makes stod throw, which fails the test.
bool is_power_of_ten(const std::string& text) {
  const double value = std::stod(text);
  const double exponent = std::log10(value);
  return value > 0 && std::fabs(exponent - std::round(exponent)) < 1e-9;
}

// One table is drawn three times into a directory of its own, so the final listing can show that
// exactly the three images were made. Blanks stand in the directory, table and image names at
// once.
TEST(PlotSpectra, DrawsSvgPngAndPdfFromATableWithBlanksInItsNames) {
  REQUIRE_GNUPLOT();
  TempDir dir;
  fs::create_directory(dir / "out dir");
  const fs::path table = dir / "my spectra.csv";
  // This pins the row layout the other tests cut by offset: 15 characters of period, nine fields
  // of 16 and CR LF make 161.
  ASSERT_EQ(small_table(40).substr(kTableHeader.size(), 161),
            "     0.01000000, 0.11500000E+00, 0.12200000E+00, 0.12900000E+00, 0.13600000E+01,"
            " 0.14300000E+01, 0.15000000E+01, 0.15700000E+02, 0.16400000E+02, 0.17100000E+02\r\n");
  write_file(table, small_table(40));

  ProcessResult svg = plot(table, dir / "out dir" / "spectra plot.svg");
  ASSERT_EQ(svg.exit_code, 0) << svg.err;
  EXPECT_EQ(svg.err, "");
  EXPECT_EQ(svg.out, "");
  std::string image = read_file(dir / "out dir" / "spectra plot.svg");
  EXPECT_EQ(image.rfind("<?xml", 0), 0u);
  EXPECT_NE(image.find("<svg"), std::string::npos);
  EXPECT_NE(image.find("</svg>"), std::string::npos);
  // The titles between '>' and '<' must fill a whole element, whereas the file name is searched
  // bare because it stands inside a longer title.
  for (const char* title : {">acc 1<", ">acc 3<", ">vel 2<", ">dis 1<", ">dis 3<", ">period(s)<",
                            "my spectra.csv"}) {
    EXPECT_NE(image.find(title), std::string::npos) << title;
  }

  // The upper-case ending checks that the image kind is told from the name without regard to case,
  // and that the file keeps the name as given.
  ProcessResult png = plot(table, dir / "out dir" / "spectra plot.PNG");
  ASSERT_EQ(png.exit_code, 0) << png.err;
  std::string picture = read_file(dir / "out dir" / "spectra plot.PNG");
  EXPECT_GT(picture.size(), 1000u);
  // These are the eight bytes every PNG file starts with; the CR LF and the lone LF among them
  // would not survive a line-ending conversion.
  EXPECT_EQ(picture.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));

  ProcessResult pdf = plot(table, dir / "out dir" / "spectra plot.pdf");
  ASSERT_EQ(pdf.exit_code, 0) << pdf.err;
  std::string document = read_file(dir / "out dir" / "spectra plot.pdf");
  EXPECT_EQ(document.rfind("%PDF-", 0), 0u);
  EXPECT_NE(document.find("%%EOF"), std::string::npos);

  EXPECT_EQ(names_in(dir / "out dir"),
            (std::set<std::string>{"spectra plot.svg", "spectra plot.PNG", "spectra plot.pdf"}));
}

// Fields too narrow for their values and non-finite peaks are gaps in a line, not failures, and a
// warning counts them; a panel with no finite peak at all is drawn empty with a note, and a
// single row is drawn too.
TEST(PlotSpectra, DrawsAroundFieldsThatHoldNoFiniteNumber) {
  REQUIRE_GNUPLOT();
  std::string no_accelerations = kTableHeader;
  for (int j = 1; j <= 20; ++j) {
    std::string row = table_row(j);
    // Offset 15 is just past the period, and 48 characters are the three acceleration fields of 16
    // each. The replacement has the same width and holds one of each non-finite form, so the
    // fields behind it do not move.
    row.replace(15, 48, ",            NAN,***************,            INF");
    no_accelerations += row;
  }
  struct Case {
    const char* what;
    std::string table;
    bool note;            // the note of an empty panel is in the image
    std::string counts;   // the warning's count of fields without a finite number, "" for none
  };
  // The counts cover peak fields only, not periods. The first table has 31 rows, so 31 × 9 = 279
  // fields of which the added row spoils 4; the second has 20 rows, so 180 fields with 3 × 20 = 60
  // spoiled.
  const std::vector<Case> cases = {
      {"gaps", small_table(30) + "     0.31000000,***************,            INF,           -INF,"
                                 "            NAN, 0.1E+01, 0.1E+01, 0.1E+01, 0.1E+01, 0.1E+01\r\n",
       false, "4 of 279"},
      {"no acceleration", no_accelerations, true, "60 of 180"},
      {"one row", small_table(1), false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_file(dir / "wide.csv", c.table);
    ProcessResult result = plot(dir / "wide.csv", dir / "wide.svg");
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // The complete text is compared, so a table without gaps must leave standard error empty.
    EXPECT_EQ(result.err, c.counts.empty() ? ""
                                           : "plot-spectra: warning: " + (dir / "wide.csv").string() +
                                                 ": " + c.counts +
                                                 " peak fields hold no finite number (NAN, INF or "
                                                 "asterisks); they are left out of the lines\n");
    std::string image = read_file(dir / "wide.svg");
    EXPECT_NE(image.find("</svg>"), std::string::npos);
    // Equality with the flag checks both ways: the note must appear for an empty panel and must
    // not appear when only some peaks are missing.
    EXPECT_EQ(image.find("no finite peak in these columns") != std::string::npos, c.note);
    EXPECT_NE(image.find(">vel 1<"), std::string::npos);
  }
}

TEST(PlotSpectra, RejectsAMissingOrMalformedTableAndLeavesTheImageAlone) {
  REQUIRE_GNUPLOT();
  struct Case {
    const char* what;
    std::optional<std::string> table;  // nullopt: no table file at all
    std::string message;
  };
  const std::string header9 =
      " period(s), acc 1, acc 2, acc 3, vel 1, vel 2, vel 3, dis 1, dis 2\r\n";
  // Each row keeps its valid period and gets nine NAN fields, so the table is well formed and can
  // be refused only for having no finite peak.
  std::string all_nan = kTableHeader;
  for (int j = 1; j <= 30; ++j) {
    all_nan += table_row(j).substr(0, 15);
    for (int column = 0; column < 9; ++column) all_nan += ",            NAN";
    all_nan += "\r\n";
  }
  const std::vector<Case> cases = {
      {"missing", std::nullopt, "table 'TABLE' does not exist"},
      {"empty", "", "is malformed: line 1: the table is empty"},
      {"header only", kTableHeader, "line 2: the table holds no rows after its header"},
      {"nine titles", header9 + table_row(1),
       "line 1: the header should hold 10 comma-separated titles, it holds 9"},
      {"empty title", " period(s),, acc 2, acc 3, vel 1, vel 2, vel 3, dis 1, dis 2, dis 3\r\n" +
                          table_row(1), "line 1: title 2 of the header is empty"},
      {"short row", small_table(3) + "     0.04000000, 0.1E+00\r\n",
       "line 5: a row should hold 10 comma-separated fields, it holds 2"},
      {"word in a row", small_table(2) + "     0.03000000, abc,1,1,1,1,1,1,1,1\r\n",
       "line 4: field 2 \"abc\" is neither a number"},
      {"zero period", small_table(2) + "     0.00000000,1,1,1,1,1,1,1,1,1\r\n",
       "line 4: the period 0.00000000 is not above zero"},
      {"no finite peak", all_nan, "no finite peak in TABLE: was the damping typed in percent?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path table = dir / "the table.csv";
    if (c.table) write_file(table, *c.table);
    // An image already in place shows more than an absent one would: a script that opened its
    // output before checking the table would have emptied it.
    write_file(dir / "p.svg", "earlier image");
    ProcessResult result = plot(table, dir / "p.svg");
    EXPECT_EQ(result.exit_code, 1);
    std::string message = c.message;
    // The table lies in a directory whose name is known only at run time, so the placeholder's
    // five letters are swapped for the path here. At most one placeholder per message is replaced.
    if (auto at = message.find("TABLE"); at != std::string::npos) message.replace(at, 5, table);
    EXPECT_EQ(result.err.rfind("plot-spectra: ", 0), 0u) << result.err;
    EXPECT_NE(result.err.find(message), std::string::npos) << result.err;
    EXPECT_EQ(read_file(dir / "p.svg"), "earlier image");
    std::set<std::string> expected{"p.svg"};
    // In the missing-table case the script must not have created the table either.
    if (c.table) expected.insert("the table.csv");
    EXPECT_EQ(names_in(dir.path()), expected);
  }
}

// The usual way to get a table without a single finite peak: the damping answered in percent.
// The program's own tables are drawn without a warning; one such table among several refuses
// the whole image.
TEST(PlotSpectra, RefusesTheTableOfADampingTypedInPercent) {
  REQUIRE_GNUPLOT();
  TempDir dir;
  fs::copy_file(fs::path(SPECTRA_SOURCE_DIR) / "examples" / "sample.csv", dir / "rec.csv");
  // The answers go to the program's standard input one per line: record, damping, output name. A
  // damping of 5 means 500 %, where the damped frequency's factor sqrt(1 − h²) becomes sqrt(−24),
  // not a real number. The program still exits with 0, so the plot script is where the mistake
  // shows.
  for (const char* answers : {"rec.csv\n0.05\nh0.05.csv\n", "rec.csv\n5\nh5.csv\n"}) {
    ProcessOptions options;
    options.cwd = dir.path();
    options.input = answers;
    ASSERT_EQ(run_process({SPECTRA_BINARY}, options).exit_code, 0) << answers;
  }
  // Confirms the premise: if the program stopped writing NAN for this damping, the refusal below
  // would be testing something else.
  ASSERT_NE(read_file(dir / "h5.csv").find("NAN"), std::string::npos);

  ProcessResult good = plot_in(dir.path(), {"h0.05.csv", "good.svg"});
  EXPECT_EQ(good.exit_code, 0) << good.err;
  EXPECT_EQ(good.err, "");

  write_file(dir / "cmp.svg", "earlier image");
  // The good table comes first, so the refusal cannot depend on the bad one being met before
  // anything is accepted.
  ProcessResult refused = plot_in(dir.path(), {"h0.05.csv", "h5.csv", "cmp.svg"});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.err, "plot-spectra: no finite peak in h5.csv: was the damping typed in percent?\n");
  EXPECT_EQ(read_file(dir / "cmp.svg"), "earlier image");
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"rec.csv", "h0.05.csv", "h5.csv",
                                                         "good.svg", "cmp.svg"}));
}

// Each option set on tables covering 0.01 s to 5.00 s: the title, the legend entries and the axis
// labels it must give (and the ones it must not), the period axis labelled at both ends, and
// value axes that are linear from zero or, with --loglog, logarithmic.
TEST(PlotSpectra, OptionSetsNameTheirTitleLegendAndAxes) {
  REQUIRE_GNUPLOT();
  TempDir dir;
  // The names set the expected defaults: "elcentro-h0.05.csv" is read as record and damping and
  // titled "elcentro, h = 0.05", while "other.csv" does not fit that pattern and is titled by its
  // file name. "-odd.csv" looks like an option and needs "--" before it.
  for (const char* name : {"elcentro-h0.05.csv", "elcentro-h0.02.csv", "other.csv", "-odd.csv"}) {
    write_file(dir / name, small_table(500));
  }
  struct Case {
    const char* what;
    std::vector<std::string> args;     // options and tables; the image comes last
    std::vector<std::string> texts;    // texts the image holds
    std::vector<std::string> absent;   // texts it must not hold
  };
  // A lone table without a label gets bare legend entries such as "acc 1"; a label or a second
  // table puts a prefix before each. The absent texts check this choice from the other side, and
  // also that a given title replaces the default and does not join it.
  const std::vector<Case> cases = {
      {"one batch table",
       {"elcentro-h0.05.csv"},
       {"Response spectra: elcentro, h = 0.05", "acc 1", "acc 2", "vel 3", "dis 3", "period(s)",
        "peak absolute acceleration (record unit)", "peak relative velocity (unit*s)",
        "peak relative displacement (unit*s^2)"},
       {"elcentro, h = 0.05, acc 1"}},
      {"two dampings in g",
       {"--title", "El Centro 1940", "--labels", "h=5%,h=2%", "--in-unit", "g",
        "elcentro-h0.05.csv", "elcentro-h0.02.csv"},
       {"El Centro 1940", "h=5%, acc 1", "h=5%, vel 2", "h=5%, dis 3", "h=2%, acc 1", "h=2%, vel 2",
        "h=2%, dis 3", "peak absolute acceleration (g)", "peak relative velocity (cm/s)",
        "peak relative displacement (cm)"},
       {"acc 1", "Response spectra: elcentro, h = 0.05 / 0.02", "peak relative velocity (unit*s)"}},
      {"two dampings named from their files",
       {"elcentro-h0.05.csv", "elcentro-h0.02.csv"},
       {"Response spectra: elcentro, h = 0.05 / 0.02", "elcentro, h = 0.05, acc 1",
        "elcentro, h = 0.02, dis 3"},
       {"acc 1"}},
      {"tables of different records",
       {"other.csv", "elcentro-h0.02.csv"},
       {"Response spectra: other.csv; elcentro, h = 0.02", "other.csv, vel 1",
        "elcentro, h = 0.02, vel 1"},
       {}},
      {"one table with a label",
       {"--labels=site A", "other.csv"},
       {"Response spectra: other.csv", "site A, acc 1", "site A, dis 2"},
       {"acc 1"}},
      {"a title with quotes",
       {"--title", "O'Neil's site, \"h\"=5%", "other.csv"},
       {"O'Neil's site, \"h\"=5%"},
       {"Response spectra: other.csv"}},
      {"pseudo-spectral values",
       {"--kind", "psa", "--in-unit", "m/s2", "other.csv"},
       {"pseudo-spectral acceleration (m/s²)", "pseudo-spectral velocity (cm/s)",
        "peak relative displacement (cm)", "PSA 1", "PSA 3", "PSV 2", "dis 1"},
       {"acc 1", "vel 1", "peak absolute acceleration (m/s²)", "peak relative velocity (cm/s)"}},
      {"components 1 and 3",
       {"--components", "3,1", "other.csv"},
       {"acc 1", "acc 3", "vel 1", "vel 3", "dis 1", "dis 3"},
       {"acc 2", "vel 2", "dis 2"}},
      {"logarithmic value axes",
       {"--loglog", "--kind=psa", "other.csv"},
       {"PSA 1", "pseudo-spectral acceleration (record unit)"},
       {}},
      {"a table named like an option", {"--", "-odd.csv"}, {"Response spectra: -odd.csv"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = c.args;
    args.push_back("plot.svg");
    ProcessResult result = plot_in(dir.path(), args);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const std::vector<SvgText> texts = svg_texts(read_file(dir / "plot.svg"));
    for (const std::string& text : c.texts) EXPECT_TRUE(holds_text(texts, text)) << text;
    for (const std::string& text : c.absent) EXPECT_FALSE(holds_text(texts, text)) << text;
    // Asking for the middle anchor keeps a value-axis label with the same digits from passing for
    // a period label.
    EXPECT_TRUE(holds_text(texts, "0.01", "middle"));
    EXPECT_TRUE(holds_text(texts, "5", "middle"));

    const std::vector<std::string> y_ticks = y_tick_labels(texts);
    ASSERT_FALSE(y_ticks.empty());
    // Read from the arguments themselves, so a new case with --loglog gets the right axis checks
    // without a flag of its own.
    const bool loglog = std::find(args.begin(), args.end(), "--loglog") != args.end();
    std::size_t zeros = std::count(y_ticks.begin(), y_ticks.end(), "0");
    // The three panels give three "0" labels in all, and a logarithmic axis can have none.
    EXPECT_EQ(zeros, loglog ? 0u : 3u);  // each linear panel starts at zero
    if (loglog) {
      for (const std::string& tick : y_ticks) EXPECT_TRUE(is_power_of_ten(tick)) << tick;
    }
  }
}

// --print-data shows the numbers gnuplot draws: peaks as the table writes them, velocities and
// displacements converted to cm/s and cm when the record's unit is known, and pseudo-spectral
// values omega^2*SD and omega*SD with omega = 2*pi/T computed from the displacement.
TEST(PlotSpectra, HandsGnuplotTheConvertedValues) {
  REQUIRE_GNUPLOT();
  TempDir dir;
  write_file(dir / "t.csv", small_table(60));
  const int j = 37;  // the row of the period 0.37 s
  const std::vector<std::string> fields = row_fields(j);
  struct Case {
    std::vector<std::string> options;
    std::string accel_label;  // the acceleration panel's axis label
    double to_cm;             // record unit to cm; 1 leaves the values in the record unit
    bool psa;
  };
  // The factor applies to velocities and displacements alone, as accelerations stay in the
  // record's unit: with g, a displacement in g·s² times 980.665 is in cm. Units already in
  // centimetres have the factor 1 and must come out unconverted.
  const std::vector<Case> cases = {
      {{}, "peak absolute acceleration (record unit)", 1, false},
      {{"--in-unit", "g"}, "peak absolute acceleration (g)", 980.665, false},
      {{"--in-unit", "m/s2"}, "peak absolute acceleration (m/s²)", 100, false},
      {{"--in-unit", "cm/s2"}, "peak absolute acceleration (cm/s²)", 1, false},
      {{"--in-unit", "gal"}, "peak absolute acceleration (gal)", 1, false},
      {{"--in-unit", "mm/s2"}, "peak absolute acceleration (mm/s²)", 0.1, false},
      {{"--kind", "psa"}, "pseudo-spectral acceleration (record unit)", 1, true},
      {{"--kind", "psa", "--in-unit", "g"}, "pseudo-spectral acceleration (g)", 980.665, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.accel_label + " x " + std::to_string(c.to_cm));
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"--print-data", "t.csv", "t.svg"});
    ProcessResult result = plot_in(dir.path(), args);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_TRUE(holds_text(svg_texts(read_file(dir / "t.svg")), c.accel_label));

    const std::vector<std::string> lines = split(result.out, '\n');
    // One comment line and 60 rows; with the comment at index 0, row j is lines[j].
    ASSERT_EQ(lines.size(), 61u);
    EXPECT_EQ(lines[0], "# t.csv (t.csv)");
    const std::vector<std::string> drawn = split(lines[j], ' ');
    ASSERT_EQ(drawn.size(), 10u) << lines[j];
    EXPECT_EQ(drawn[0], fields[0]);

    // For the period 0.37 s this is about 16.98 rad/s. The first component's displacement in row
    // 37 is 69.7, so its pseudo-velocity is about 1184 and its pseudo-acceleration about 20100,
    // both before any unit factor.
    const double omega = 2 * std::numbers::pi / std::stod(fields[0]);
    for (int column = 1; column <= 9; ++column) {
      SCOPED_TRACE("column " + std::to_string(column));
      // Columns of the same component lie three apart: column 5 gives 1, so its displacement is
      // fields[8].
      const int component = (column - 1) % 3;
      const double sd = std::stod(fields[7 + component]);
      double expected = std::stod(fields[column]);
      if (c.psa && column <= 3) expected = omega * omega * sd;
      if (c.psa && column > 3 && column <= 6) expected = omega * sd;
      // This comes after the pseudo-spectral step, so a pseudo-velocity computed from the
      // unconverted displacement is scaled exactly once.
      if (column > 3) expected *= c.to_cm;
      // Exact comparison of doubles is meant here: a value that was not recomputed, or was
      // multiplied by 1, is bit for bit the parsed one. It must then be printed with the table's
      // own characters, whereas converted values are only held to a relative 1e-8.
      if (expected == std::stod(fields[column])) {
        EXPECT_EQ(drawn[column], fields[column]);  // a value not converted keeps its digits
      } else {
        EXPECT_NEAR(std::stod(drawn[column]), expected, 1e-8 * expected);
      }
    }
  }
}

// A logarithmic value axis cannot show a peak of zero (a record of one sample gives such a
// table): it becomes a gap there, not an error, and is no cause for a warning.
TEST(PlotSpectra, LogarithmicValueAxesLeaveOutZeros) {
  REQUIRE_GNUPLOT();
  TempDir dir;
  std::string table = small_table(10);
  std::string zeros = kTableHeader;
  for (int j = 1; j <= 10; ++j) {
    zeros += table_row(j).substr(0, 15);
    for (int column = 0; column < 9; ++column) zeros += ", 0.00000000E+00";
    zeros += "\r\n";
  }
  // The new row goes in directly after the header, with a period below the others so that periods
  // still rise. Offset 31 in row 1 is past the period (15) and the first peak (16), so only acc 1
  // is zero and the other eight peaks stay positive.
  table.insert(kTableHeader.size(), "     0.00500000, 0.00000000E+00" + table_row(1).substr(31));
  write_file(dir / "t.csv", table);
  write_file(dir / "zeros.csv", zeros);

  ProcessResult linear = plot_in(dir.path(), {"--print-data", "t.csv", "t.svg"});
  ASSERT_EQ(linear.exit_code, 0) << linear.err;
  // Index 1 is the first row after the comment line. The 26 characters are the period, the first
  // peak and the blank after each, so on linear axes the zero is handed over as a number.
  EXPECT_EQ(split(linear.out, '\n').at(1).substr(0, 26), "0.00500000 0.00000000E+00 ");

  ProcessResult log = plot_in(dir.path(), {"--loglog", "--print-data", "t.csv", "t.svg"});
  ASSERT_EQ(log.exit_code, 0) << log.err;
  EXPECT_EQ(log.err, "");
  // The "?" stands where the zero was, and the last "0" begins the next peak, 0.12200000E+00,
  // showing that only the zero was left out.
  EXPECT_EQ(split(log.out, '\n').at(1).substr(0, 14), "0.00500000 ? 0");
  const std::string image = read_file(dir / "t.svg");
  // Ten further rows have a positive acc 1, so one gap must not make the panel count as empty.
  EXPECT_EQ(image.find("no finite peak above zero in these columns"), std::string::npos);

  ProcessResult nothing = plot_in(dir.path(), {"--loglog", "zeros.csv", "zeros.svg"});
  ASSERT_EQ(nothing.exit_code, 0) << nothing.err;
  EXPECT_EQ(nothing.err, "");
  const std::string empty = read_file(dir / "zeros.svg");
  std::size_t notes = 0;
  for (auto at = empty.find("no finite peak above zero"); at != std::string::npos;
       at = empty.find("no finite peak above zero", at + 1)) {
    ++notes;
  }
  // One note for each panel, as every peak in the table is zero.
  EXPECT_EQ(notes, 3u);
}

// Usage errors are told before any table is read or gnuplot is started: status 2, the problem
// and the usage line on standard error, and no image.
TEST(PlotSpectra, UsageErrorsExitWithStatusTwoAndWriteNothing) {
  // No check for gnuplot here: these errors must be reported on a machine without it too.
  TempDir dir;
  write_file(dir / "t.csv", small_table(5));
  write_file(dir / "earlier.svg", "earlier image");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // Some messages are given only up to a distinctive point, since the comparison below is by
  // prefix. With "t.csv" named twice the second is taken as the image, and the table must come
  // through unwritten.
  const std::vector<Case> cases = {
      {{"--frobnicate", "t.csv", "earlier.svg"}, "unknown option '--frobnicate'"},
      {{"t.csv", "-x", "earlier.svg"}, "unknown option '-x'"},
      {{"--components", "4", "t.csv", "earlier.svg"},
       "bad --components '4': give component numbers 1, 2 or 3 separated by commas, e.g. 1,3"},
      {{"--components", "1,,2", "t.csv", "earlier.svg"}, "bad --components '1,,2': give"},
      {{"--components", "", "t.csv", "earlier.svg"}, "bad --components '': give"},
      {{"--components=1 2", "t.csv", "earlier.svg"}, "bad --components '1 2': give"},
      {{"--components", "2,3,2", "t.csv", "earlier.svg"},
       "bad --components '2,3,2': component 2 is given twice"},
      {{"--in-unit", "ft/s2", "t.csv", "earlier.svg"},
       "bad --in-unit 'ft/s2': the unit is one of g, m/s2, cm/s2, gal, mm/s2"},
      {{"--in-unit", "G", "t.csv", "earlier.svg"}, "bad --in-unit 'G'"},
      {{"--kind", "sa", "t.csv", "earlier.svg"}, "bad --kind 'sa': the kind is true or psa"},
      {{"--labels", "a,b", "t.csv", "earlier.svg"}, "--labels gives 2 label(s) for 1 table(s)"},
      {{"--labels", "a", "t.csv", "t.csv", "earlier.svg"},
       "--labels gives 1 label(s) for 2 table(s)"},
      {{"--labels", "a,", "t.csv", "t.csv", "earlier.svg"}, "label 2 of --labels 'a,' is empty"},
      {{}, "no table and no image name given"},
      {{"--loglog"}, "no table and no image name given"},
      {{"earlier.svg"}, "no table given: the only name, 'earlier.svg', is taken as the image"},
      {{"t.csv", "earlier.jpg"},
       "cannot tell the image kind of 'earlier.jpg': the name must end in .svg, .png or .pdf"},
      {{"t.csv", "t.csv"}, "cannot tell the image kind of 't.csv'"},
      {{"t.csv", "earlier.svg", "--title"}, "option --title needs a value"},
      {{"--loglog=yes", "t.csv", "earlier.svg"}, "option --loglog takes no value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ProcessResult result = plot_in(dir.path(), c.args);
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.rfind("plot-spectra: " + c.message, 0), 0u) << result.err;
    // Without this check, a shorter output would make the subtraction below wrap round and substr
    // throw.
    ASSERT_GE(result.err.size(), kUsageLine.size());
    EXPECT_EQ(result.err.substr(result.err.size() - kUsageLine.size()), kUsageLine);
    // Two newlines mean one line for the problem and one for the usage, with nothing such as a
    // traceback between them.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 2);
    EXPECT_EQ(read_file(dir / "earlier.svg"), "earlier image");
    EXPECT_EQ(read_file(dir / "t.csv"), small_table(5));
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"t.csv", "earlier.svg"}));
  }
}

TEST(PlotSpectra, HelpGoesToStandardOutput) {
  // The second list puts -h between a table that does not exist and an image name: help must win
  // over both, with status 0 and nothing written.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"t.csv", "-h", "out.svg"}}) {
    TempDir dir;
    ProcessResult result = plot_in(dir.path(), args);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err, "");
    // The full help opens with the same synopsis as the error line but without its closing hint
    // about --help.
    EXPECT_EQ(result.out.rfind("usage: plot-spectra [OPTIONS] TABLE... OUT.svg|OUT.png|OUT.pdf\n", 0),
              0u);
    for (const char* option : {"--title TEXT", "--labels L1,L2,...", "--components LIST",
                               "--in-unit UNIT", "--kind true|psa", "--loglog", "--print-data"}) {
      EXPECT_NE(result.out.find(option), std::string::npos) << option;
    }
    EXPECT_TRUE(names_in(dir.path()).empty());
  }
}

TEST(PlotSpectra, ReportsATableItMayNotRead) {
  REQUIRE_GNUPLOT();
  // Permission bits do not stop the superuser from reading a file, so where they have no effect
  // the refusal expected below could not happen.
  SKIP_UNLESS_PERMISSION_BITS_BIND();
  TempDir dir;
  write_file(dir / "locked.csv", small_table(5));
  // Mode 0 takes reading away from the owner as well. The directory keeps its own permissions, so
  // the table can still be found and the message must be about reading it, not about a missing
  // file.
  chmod((dir / "locked.csv").c_str(), 0);
  ProcessOptions options;
  options.bound_by_permissions = true;
  ProcessResult result = plot(dir / "locked.csv", dir / "locked.svg", options);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, "plot-spectra: cannot read table '" + (dir / "locked.csv").string() + "'\n");
  EXPECT_FALSE(fs::exists(dir / "locked.svg"));
}

}  // namespace
