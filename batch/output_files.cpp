/*
 * Writes each output into a temporary file in the destination folder and renames it over the final
 * name at the end, so a reader of that name finds the old content or the complete new one. A pipe
 * or device cannot be replaced this way and is written directly. Calls run in order: a folder is
 * opened, a file is begun with create() or open_stream(), write() fills it, then commit() or
 * discard() ends it. Temporary names are handed to the file's slot before they exist on disk and
 * released once they are gone.
 */
#include "batch/output_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace batch {
namespace {

// Shared by all temporary files; the atomic increment gives each name its own number even when
// several threads create files at once.
std::atomic<unsigned long> g_temp_count{0};

constexpr const char* kEnding = "the batch is ending";

// Whether unnamed files can be linked into place by their descriptor's name in /proc.
bool proc_descriptors() {
  static const bool there = access("/proc/self/fd", X_OK) == 0;
  return there;
}

// Whether an O_TMPFILE failure means the file system (or the kernel) cannot make unnamed files.
bool unnamed_unsupported(int error) {
  // EISDIR belongs here because O_TMPFILE contains the O_DIRECTORY bit: a kernel that doesn't know
  // the flag sees a directory opened for writing.
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOENT;
}

// The system's description of `error`, as a failure of no file.
base::Problem system_failure(int error) { return base::problem_of(std::strerror(error)); }

const char* kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISLNK(mode)) return "a symbolic link";
  return "a special file";
}

}  // namespace

Folder::~Folder() {
  if (fd_ >= 0) close(fd_);
}

base::Status Folder::open(const std::string& path, bool make) {
  if (make) {
    std::error_code code;
    std::filesystem::create_directories(path, code);
    if (code) return base::problem_of(code.message());
  }
  fd_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) return system_failure(errno);
  path_ = path;
  return {};
}

// Doesn't wait: false when another open of the folder holds the lock. The lock lasts until the
// descriptor is closed.
bool Folder::lock() { return flock(fd_, LOCK_EX | LOCK_NB) == 0; }

// With path "out", "a.csv" is shown as "out/a.csv"; with path ".", as plain "a.csv".
std::string Folder::shown(std::string_view name) const {
  if (path_ == ".") return std::string(name);
  return path_ + (path_.ends_with('/') ? "" : "/") + std::string(name);
}

Target target_of(int dir_fd, const std::string& name, std::string* what) {
  struct stat info;
  if (fstatat(dir_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return Target::missing;
    if (what != nullptr) *what = std::string("unreachable (") + std::strerror(errno) + ")";
    return Target::other;
  }
  if (S_ISREG(info.st_mode)) return Target::regular;
  mode_t mode = info.st_mode;
  struct stat followed;
  // A link counts as a stream only if it leads to a pipe or character device. A link to a regular
  // file, or a dangling one, stays "a symbolic link", since a rename would replace the link
  // itself.
  if (S_ISLNK(mode) && fstatat(dir_fd, name.c_str(), &followed, 0) == 0 &&
      (S_ISFIFO(followed.st_mode) || S_ISCHR(followed.st_mode))) {
    mode = followed.st_mode;
  }
  if (S_ISFIFO(mode) || S_ISCHR(mode)) {
    if (what != nullptr) *what = "a pipe or a device";
    return Target::stream;
  }
  if (what != nullptr) *what = kind_of(mode);
  return Target::other;
}

base::Status TempFile::create() {
  TemporarySection section(slot_);
  if (!section.open()) return base::problem_of(kEnding);
  if (proc_descriptors()) {
    fd_ = openat(folder_.fd(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd_ >= 0) return {};
    if (!unnamed_unsupported(errno)) return system_failure(errno);
  }
  temporary_name(name_, g_temp_count.fetch_add(1));
  hold_temporary(slot_, folder_.fd(), name_);
  fd_ = openat(folder_.fd(), name_, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    // Saved first, as the release may change errno.
    const int error = errno;
    release_temporary(slot_);
    return system_failure(error);
  }
  named_ = true;
  return {};
}

base::Status TempFile::open_stream(const std::string& name) {
  fd_ = openat(folder_.fd(), name.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (fd_ < 0) return system_failure(errno);
  stream_ = true;
  return {};
}

base::Status TempFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // A write that takes nothing sets no errno, so it is reported as EIO instead of looping
    // forever.
    if (n <= 0) return system_failure(n < 0 ? errno : EIO);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Gives the unnamed file a temporary name (the named one has it already), then renames it to
// `name`: the temporary name lasts for these two calls only, within one guarded stretch.
base::Status TempFile::link_into_place(const std::string& name) {
  TemporarySection section(slot_);
  if (!section.open()) return base::problem_of(kEnding);
  if (!named_) {
    char descriptor[32];
    std::snprintf(descriptor, sizeof descriptor, "/proc/self/fd/%d", fd_);
    temporary_name(name_, g_temp_count.fetch_add(1));
    hold_temporary(slot_, folder_.fd(), name_);
    // The /proc entry is itself a symbolic link, so it must be followed to reach the open file.
    // linkat cannot replace an existing name, hence the rename afterwards.
    if (linkat(AT_FDCWD, descriptor, folder_.fd(), name_, AT_SYMLINK_FOLLOW) != 0) {
      const int error = errno;
      release_temporary(slot_);
      return system_failure(error);
    }
    named_ = true;
  }
  // On failure named_ stays true, so that discard() in commit() removes the temporary name.
  if (renameat(folder_.fd(), name_, folder_.fd(), name.c_str()) != 0) return system_failure(errno);
  named_ = false;
  release_temporary(slot_);
  return {};
}

base::Status TempFile::commit(const std::string& name) {
  if (stream_) {
    stream_ = false;
    const int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0 && errno != EINTR) return system_failure(errno);
    return {};
  }
  std::string what;
  if (const Target target = target_of(folder_.fd(), name, &what);
      target == Target::other || target == Target::stream) {
    discard();
    return base::problem_of("it is " + what + ", not a regular file");
  }
  if (named_) {
    // A named file is closed first, so that a failure its closing reports fails it.
    const int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0 && errno != EINTR) {
      const int error = errno;
      discard();
      return system_failure(error);
    }
  }
  // An unnamed file must still be open here, as its descriptor is all that keeps it alive until it
  // is linked.
  base::Status placed = link_into_place(name);
  if (!placed) discard();
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  return placed;
}

void TempFile::discard() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  stream_ = false;
  if (named_) {
    TemporarySection section(slot_);
    unlinkat(folder_.fd(), name_, 0);
    named_ = false;
    release_temporary(slot_);
  }
}

// Follows symbolic links, unlike target_of(); a missing name gives false.
bool same_file(const Folder& folder, const std::string& name, dev_t device, ino_t inode) {
  struct stat info;
  return fstatat(folder.fd(), name.c_str(), &info, 0) == 0 && info.st_dev == device &&
         info.st_ino == inode;
}

}  // namespace batch
