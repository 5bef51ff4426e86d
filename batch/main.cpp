// spectra-batch: the spectra of whole suites of records, in the agencies' formats, at several
// dampings, checked first. See --help.
#include <fenv.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "batch/batch.h"
#include "batch/console.h"
#include "batch/options.h"

#ifndef SPECTRA_VERSION
#define SPECTRA_VERSION "1.0"
#endif

namespace {

void print(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

}  // namespace

int main(int argc, char** argv) {
  // Output to a reader that has gone, and a file past the size limit, fail like any other write
  // (that file fails) instead of ending the batch.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  // As in the program: a division by zero or an overflow gives an infinity or a not-a-number.
  fedisableexcept(FE_ALL_EXCEPT);

  std::vector<std::string_view> arguments(argv + 1, argv + argc);
  batch::Options options;
  const auto command = batch::parse_command_line(arguments, options);
  if (!command) {
    print(stderr, std::string(batch::kProgramName) + ": " + command.problem().text() + "\n");
    return batch::kUsageError;
  }
  switch (*command) {
    case batch::Command::help:
      print(stdout, batch::help_text());
      return batch::kAllDone;
    case batch::Command::version:
      print(stdout, std::string(batch::kProgramName) + " " + SPECTRA_VERSION + "\n");
      return batch::kAllDone;
    case batch::Command::run:
      break;
  }
  return batch::run_batch(options);
}
