// spectra-batch --report end to end: the real tool's page holds the records computed (a failed
// one left out, none written when every one failed), the options it combines with (a processed
// record's usable periods among them), and the outputs it refuses to replace. What the page shows is tested in a browser (tests/browser/).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "report/report.h"
#include "tests/support/batch_run.h"
#include "tests/support/process.h"

namespace {

namespace fs = std::filesystem;
using testing_support::run_batch;
using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::read_file;
using testing_support::run_process;
using testing_support::TempDir;
using testing_support::write_file;

// The generator is looked for in the folder that holds the main program's binary.
const std::string kMakeRecord = (fs::path(SPECTRA_BINARY).parent_path() / "make-record").string();


// Writes a record of 800 samples; the seed is what differs between the records of the fixture. The
// helper returns void because ASSERT_EQ needs that, and a failed assertion leaves only this
// helper, not the code that called it.
void make_record(const TempDir& dir, const std::string& name, int seed) {
  ASSERT_EQ(run_process({kMakeRecord, "--samples", "800", "--seed", std::to_string(seed),
                         "--output", (dir / name).string()})
                .exit_code,
            0);
}

// The page's data: the JSON text between its data element's tags.
std::string page_data(const fs::path& page) {
  const std::string text = read_file(page);
  const std::string open = "<script id=\"report-data\" type=\"application/json\">";
  const std::size_t begin = text.find(open);
  // A page without the element gives an empty text, in which no expected fragment is found, so the
  // checks for presence fail instead of reading past the end.
  if (begin == std::string::npos) return {};
  // The data ends at the first closing script tag after the opening one; the length below leaves
  // out the opening tag itself.
  const std::size_t end = text.find("</script>", begin);
  return text.substr(begin + open.size(), end - begin - open.size());
}

// Advances by one character after each match, so overlapping matches count too: "aa" occurs twice
// in "aaa".
std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// GoogleTest builds a new fixture object for each test, so each starts with its own folder holding
// just a.csv and b.csv. Skipping in SetUp also keeps the test body from running when the build has
// no charting library.
class BatchReport : public testing::Test {
 protected:
  void SetUp() override {
    if (!report::available()) GTEST_SKIP() << "built without the charting library";
    make_record(dir_, "a.csv", 1);
    make_record(dir_, "b.csv", 2);
  }
  TempDir dir_;
};

// Asks for two dampings, three periods and one percentile, then looks for each in the page's JSON
// as text. The fragments therefore depend on the order of the keys and on there being no spaces
// between them.
TEST_F(BatchReport, ThePageHoldsEveryRecordAndWhatWasAskedFor) {
  const ProcessResult r = run_batch(
      dir_, {"-d", "0.05,0.1", "--rotd", "50", "--periods", "0.1,0.25,2", "--report", "r.html",
             "-o", "tables", "a.csv", "b.csv"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string data = page_data(dir_ / "r.html");
  EXPECT_NE(data.find("\"nominal\":[\"0.1\",\"0.25\",\"2\"]"), std::string::npos) << data;
  EXPECT_NE(data.find("\"dampings\":[\"0.05\",\"0.1\"]"), std::string::npos);
  EXPECT_NE(data.find("\"records\":[\"a\",\"b\"]"), std::string::npos);
  // Two records x three components x two dampings; RotD50 of each record at each damping.
  EXPECT_EQ(count_of(data, "\"c\":\"H1_g\",\"d\":"), 4u);
  EXPECT_EQ(count_of(data, "\"c\":\"RotD50\""), 4u);
  // Only the 50th percentile was asked for, so no other may appear.
  EXPECT_EQ(count_of(data, "\"c\":\"RotD100\""), 0u);
  EXPECT_NE(data.find("\"fourier\":[]"), std::string::npos);  // no --fas
  // The checksums are the manifest's.
  const std::string manifest = read_file(dir_ / "tables" / "manifest.csv");
  // Finds the comma that ends the name a.csv in the manifest; the 64 characters after it are the
  // SHA-256 in hexadecimal.
  const std::size_t sum = manifest.find(',', manifest.find("a.csv,") + 1);
  ASSERT_NE(sum, std::string::npos);
  EXPECT_NE(data.find("\"sha256\":[\"" + manifest.substr(sum + 1, 64) + "\"]"), std::string::npos);
  // An option that was not given must not be listed among the page's options.
  EXPECT_EQ(data.find("\"--long-form\""), std::string::npos);
}

// The "r" of each usable range is the record's index in the order of the inputs, 0 for a.csv and 1
// for b.csv. A second run without --process must leave the list empty, so the limits come from the
// processing alone.
TEST_F(BatchReport, AProcessedRecordShowsItsUsablePeriods) {
  // High-pass corner 0.2 Hz: usable up to 1/(1.25 x 0.2) = 4 s, as the long form's usable column.
  const ProcessResult r = run_batch(dir_, {"--process", "--highpass", "0.2", "--lowpass", "25",
                                           "--report", "r.html", "-o", "t", "a.csv", "b.csv"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(page_data(dir_ / "r.html")
                .find("\"usable\":[{\"r\":0,\"low\":0,\"high\":4},{\"r\":1,\"low\":0,"
                      "\"high\":4}]"),
            std::string::npos)
      << page_data(dir_ / "r.html").substr(0, 300);
  EXPECT_NE(page_data(dir_ / "r.html").find("[\"--highpass\",\"0.2 Hz\"]"), std::string::npos);
  const ProcessResult plain = run_batch(dir_, {"--report", "p.html", "-o", "t", "a.csv"});
  ASSERT_EQ(plain.exit_code, 0) << plain.err;
  EXPECT_NE(page_data(dir_ / "p.html").find("\"usable\":[]"), std::string::npos);
}

// Covers a batch that fails in part, which still writes its page, and one that fails entirely,
// which must leave an existing page as it was. Both end with status 1.
TEST_F(BatchReport, AFailedRecordIsLeftOutAndNoneLeavesAnOlderPage) {
  write_file(dir_ / "bad.csv", "time,a\n0,1\nnot a number\n");
  ProcessResult r = run_batch(dir_, {"--report", "r.html", "-o", "t", "a.csv", "bad.csv"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(page_data(dir_ / "r.html").find("\"records\":[\"a\"]"), std::string::npos);

  // Stands for the page of an earlier run; its text must survive a batch with no record to show.
  write_file(dir_ / "old.html", "older");
  r = run_batch(dir_, {"--report", "old.html", "-o", "t", "bad.csv"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(read_file(dir_ / "old.html"), "older");
  for (const auto& entry : fs::directory_iterator(dir_.path())) {
    EXPECT_EQ(entry.path().filename().string().find(".spectra"), std::string::npos)
        << entry.path();  // no temporary file left behind
  }
}

TEST_F(BatchReport, OutputsItRefuses) {
  // Gives the case that names a folder as the report something real to meet.
  fs::create_directory(dir_ / "folder");
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  // The refusals cover a report that would replace an input, another output or the manifest, one
  // that is a folder or lies in a folder that does not exist, and one combined with double
  // numerics.
  const std::vector<Case> cases = {
      {{"--report", "a.csv", "a.csv"}, "the report a.csv would replace the input a.csv"},
      {{"--long-form", "x.html", "--report", "x.html", "a.csv"},
       "the report x.html would replace x.html: give --report another name"},
      {{"-o", "t", "--report", "t/manifest.csv", "a.csv"},
       "the report t/manifest.csv would replace t/manifest.csv"},
      {{"--report", "folder", "a.csv"},
       "the report folder is a folder, which the batch never replaces: give --report a file"},
      {{"--report", "missing/r.html", "a.csv"},
       "cannot open the folder missing of the report"},
      {{"--numerics", "double", "--long-form", "l.csv", "--report", "r.html", "a.csv"},
       "--report draws the program's numbers: leave out --numerics double"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[1]);
    const ProcessResult r = run_batch(dir_, c.arguments);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // The default table of a.csv would be a-h0.05.csv in this folder. As the cases share the
    // folder, a file left by one of them would also fail those after it.
    EXPECT_FALSE(fs::exists(dir_ / "r.html"));
    EXPECT_FALSE(fs::exists(dir_ / "a-h0.05.csv"));  // nothing computed
  }
  // The first case named a.csv as the report; its header must still be there, so the input was not
  // overwritten.
  EXPECT_NE(read_file(dir_ / "a.csv").find("time"), std::string::npos);
}

}  // namespace
