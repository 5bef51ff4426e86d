/*
 * Puts a block of bytes at a path so that a reader finds the old file or the complete new one. The
 * target's kind chooses the way: pipes and character devices are written in place, a regular or
 * absent file through a temporary one and a rename.
 */
#include "companion/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace companion {

namespace {

// Writes all of `bytes` to the descriptor `fd`; 0, or the system's error number.
int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes counts as an error, or the loop would not end.
    if (n <= 0) return n < 0 ? errno : EIO;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

// Keeps the temporary names of threads in one process apart; the process id does so between
// processes.
std::atomic<unsigned long> g_temporary_count{0};

}  // namespace

int write_whole_file(const std::string& path, std::string_view bytes) {
  struct stat info;
  const bool exists = stat(path.c_str(), &info) == 0;
  int error = 0;
  if (exists && (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode))) {
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    error = fd < 0 ? errno : write_all(fd, bytes);
    if (fd >= 0 && close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
    return error;
  }
  if (exists && !S_ISREG(info.st_mode)) return S_ISDIR(info.st_mode) ? EISDIR : EEXIST;
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  char name[96];
  std::snprintf(name, sizeof name, ".spectra-table-%ld-%lu.tmp", static_cast<long>(getpid()),
                g_temporary_count.fetch_add(1));
  const std::string temporary = folder + name;
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  // Returns before the unlink below: under O_EXCL the name may be another writer's file.
  if (fd < 0) return errno;
  error = write_all(fd, bytes);
  if (close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
  if (error == 0 && rename(temporary.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) unlink(temporary.c_str());
  return error;
}

}  // namespace companion
