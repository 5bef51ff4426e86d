// spectra-suite: target spectra, scaling suites and spectral matching. See --help.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "suite/suite.h"

int main(int argc, char** argv) {
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  std::string out, err;
  const int status = suite::run(arguments, out, err);
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fwrite(err.data(), 1, err.size(), stderr);
  return std::fflush(stdout) == 0 ? status : suite::kRefused;
}
