#include "batch/output_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "batch/cleanup.h"

namespace batch {
namespace {

std::atomic<unsigned long> g_temp_count{0};

}  // namespace

Folder::~Folder() {
  if (fd_ >= 0) close(fd_);
}

bool Folder::open(const std::string& path, bool make, std::string& error) {
  if (make) {
    std::error_code code;
    std::filesystem::create_directories(path, code);
    if (code) {
      error = code.message();
      return false;
    }
  }
  fd_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) {
    error = std::strerror(errno);
    return false;
  }
  path_ = path;
  return true;
}

std::string Folder::shown(std::string_view name) const {
  if (path_ == ".") return std::string(name);
  return path_ + (path_.ends_with('/') ? "" : "/") + std::string(name);
}

bool TempFile::create(std::string& error) {
  std::snprintf(name_, sizeof name_, ".spectra-batch-%ld-%lu.tmp", static_cast<long>(getpid()),
                g_temp_count.fetch_add(1));
  static_assert(sizeof name_ <= kTempNameSize);
  hold_temporary(slot_, folder_.fd(), name_);
  fd_ = openat(folder_.fd(), name_, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    error = std::strerror(errno);
    release_temporary(slot_);
    return false;
  }
  exists_ = true;
  return true;
}

bool TempFile::write(std::string_view bytes, std::string& error) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = std::strerror(n < 0 ? errno : EIO);
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool TempFile::commit(const std::string& name, std::string& error) {
  const int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0 && errno != EINTR) {
    error = std::strerror(errno);
    discard();
    return false;
  }
  if (renameat(folder_.fd(), name_, folder_.fd(), name.c_str()) != 0) {
    error = std::strerror(errno);
    discard();
    return false;
  }
  exists_ = false;
  release_temporary(slot_);
  return true;
}

void TempFile::discard() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (exists_) {
    unlinkat(folder_.fd(), name_, 0);
    exists_ = false;
    release_temporary(slot_);
  }
}

bool same_file(const Folder& folder, const std::string& name, dev_t device, ino_t inode) {
  struct stat info;
  return fstatat(folder.fd(), name.c_str(), &info, 0) == 0 && info.st_dev == device &&
         info.st_ino == inode;
}

}  // namespace batch
