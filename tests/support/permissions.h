// Making permission bits bind a child process, whoever runs the suite.
//
// An ordinary user is bound by them already. Root is not: its capabilities CAP_DAC_OVERRIDE,
// CAP_DAC_READ_SEARCH and CAP_FOWNER let it read, write and search anything. A child of root drops
// those three from every capability set, the bounding set included so that an exec cannot give
// them back, and stays uid 0: a root-owned folder of mode 0700 around the checkout is still its
// own, while a mode-0444 file of its own can no longer be written and a mode-0200 file no longer
// read. Where that cannot be done (a container that forbids dropping capabilities), the tests that
// need the bits say so and are skipped; they never pass without the bits binding.
#pragma once

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>

namespace testing_support {

// In a child process, before it execs or runs the code under test: makes permission bits bind
// the process from here on. Returns false when root's capabilities could not be dropped.
inline bool bind_permission_bits() {
  if (geteuid() != 0) return true;
  constexpr int kOverrides[] = {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER};
  for (int cap : kOverrides) {
    if (prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0) return false;
  }
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  for (int cap : kOverrides) {
    const unsigned bit = 1u << (cap % 32);
    data[cap / 32].effective &= ~bit;
    data[cap / 32].permitted &= ~bit;
    data[cap / 32].inheritable &= ~bit;
  }
  if (syscall(SYS_capset, &header, data) != 0) return false;
  prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
  return true;
}

// Empty when a child can be made subject to permission bits; otherwise why not. Found out once,
// by a child that binds itself and then tries to write a mode-0444 file of its own and to read a
// mode-0200 one.
inline const std::string& why_permission_bits_cannot_bind() {
  static const std::string why = [] {
    char pattern[] = "/tmp/spectra-bits-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return std::string("cannot make a temporary folder");
    const std::string dir = pattern;
    const std::string read_only = dir + "/read-only";
    const std::string write_only = dir + "/write-only";
    for (const auto& [path, mode] : {std::pair{read_only, 0444}, std::pair{write_only, 0200}}) {
      const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
      if (fd >= 0) close(fd);
      chmod(path.c_str(), static_cast<mode_t>(mode));
    }
    const pid_t pid = fork();
    if (pid == 0) {
      if (!bind_permission_bits()) _exit(2);
      const bool write_refused = open(read_only.c_str(), O_WRONLY) < 0 && errno == EACCES;
      const bool read_refused = open(write_only.c_str(), O_RDONLY) < 0 && errno == EACCES;
      _exit(write_refused && read_refused ? 0 : 3);
    }
    int status = 0;
    if (pid > 0) waitpid(pid, &status, 0);
    unlink(read_only.c_str());
    unlink(write_only.c_str());
    rmdir(dir.c_str());
    if (pid < 0) return std::string("cannot start a child process");
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return std::string();
    if (WIFEXITED(status) && WEXITSTATUS(status) == 2) {
      return std::string("running as root where the capabilities that override permission bits "
                         "cannot be dropped (no CAP_SETPCAP?)");
    }
    return std::string("permission bits do not bind a child here even after dropping "
                       "capabilities");
  }();
  return why;
}

}  // namespace testing_support

// For a test whose child must be bound by permission bits: skips the test, saying why, where
// that cannot be arranged.
#define SKIP_UNLESS_PERMISSION_BITS_BIND()                                              \
  do {                                                                                  \
    if (const std::string& why = testing_support::why_permission_bits_cannot_bind();    \
        !why.empty()) {                                                                 \
      GTEST_SKIP() << "needs permission bits that bind a child process: " << why;       \
    }                                                                                   \
  } while (false)
