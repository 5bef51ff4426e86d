// Running the real program in end-to-end tests: its console records, the sizes of its table,
// records to run it on, and a fixture holding the small record and its table at 5 % damping.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/support/process.h"

namespace testing_support {

inline const std::string kRunFixtures = std::string(SPECTRA_FIXTURES) + "/run";

inline constexpr char kPrompt1[] = "\r\n Enter File Name for Ground Motion Acceleraration:\r\n";
inline constexpr char kPrompt2[] = "\r\n Enter Damping Factor\r\n";
inline constexpr char kPrompt3[] = "\r\n Enter Output File Name (*.csv)\r\n";
inline constexpr char kHeader[] =
    " period(s), acc 1, acc 2, acc 3, vel 1, vel 2, vel 3, dis 1, dis 2, dis 3\r\n";
inline constexpr std::size_t kHeaderBytes = sizeof kHeader - 1;
inline constexpr std::size_t kRowBytes = 161;
inline constexpr std::size_t kTableBytes = kHeaderBytes + 500 * kRowBytes;

// Runs the program in `dir` with the given console input.
inline ProcessResult run_spectra(const TempDir& dir, const std::string& input,
                                 ProcessOptions options = {}) {
  options.cwd = dir.path();
  options.input = input;
  return run_process({SPECTRA_BINARY}, options);
}

// A record of `samples` samples at 0.01 s with varied accelerations, 36 to 40 bytes a line.
inline std::string long_record(int samples) {
  std::string record = "time,a,b,c\n";
  for (long long k = 0; k < samples; ++k) {
    record += std::to_string(k) + "e-2," + std::to_string((k * 7919) % 2001 - 1000) + "e-3," +
              std::to_string((k * 104729) % 1999 - 999) + "e-3," +
              std::to_string((k * 31) % 201 - 100) + "e-3\n";
  }
  return record;
}

// A record of one sample more than the program's capacity.
inline std::string over_capacity_record() {
  std::string record = "time,a,b,c\n";
  for (int k = 0; k <= 33000; ++k) record += std::to_string(k) + ",1,2,3\n";
  return record;
}

// Whether `table` is the table `complete` cut after its header or after a whole row: what a
// run ended at any moment may leave.
inline bool is_whole_rows_of(const std::string& table, const std::string& complete) {
  if (table.size() < kHeaderBytes || table.size() > complete.size()) return false;
  if ((table.size() - kHeaderBytes) % kRowBytes != 0) return false;
  return complete.compare(0, table.size(), table) == 0;
}

// A folder holding the small record (small.csv), and the table the program writes for it at
// 5 % damping.
class SmallRecordRun : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(dir_ / "small.csv", read_file(kRunFixtures + "/small.csv"));
    expected_table_ = read_file(kRunFixtures + "/small-h05.csv");
    ASSERT_EQ(expected_table_.size(), kTableBytes);
  }
  TempDir dir_;
  std::string expected_table_;
};

}  // namespace testing_support
