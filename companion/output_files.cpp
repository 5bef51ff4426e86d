/*
 * Puts output into a folder through descriptors: a TempFile is made by create(), filled by write()
 * and given its final name by commit(), which renames within that one folder; a pipe or device
 * goes through open_stream() instead. What already stands at the name decides between the two ways
 * or refuses the output. Steps that give or take away a temporary name run inside a Stretch, so
 * that a hook's registry keeps pace with the folder. System errors come back as a Problem carrying
 * the error number, and a TempFile that is not committed cleans up after itself in discard().
 */
#include "companion/output_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace companion {
namespace {

// Shared by all threads, hence atomic: each name takes its own number, and together with the
// process id this keeps names of running processes apart.
std::atomic<unsigned long> g_temp_count{0};

constexpr std::string_view kTempSuffix = ".tmp";

// Whether unnamed files can be linked into place by their descriptor's name in /proc.
bool proc_descriptors() {
  // Asked once per process and remembered. Without /proc an unnamed file could be made but not
  // linked by link_into_place, so create() then goes straight to a named one.
  static const bool there = access("/proc/self/fd", X_OK) == 0;
  return there;
}

// Whether an O_TMPFILE failure means the file system (or the kernel) cannot make unnamed files.
bool unnamed_unsupported(int error) {
  // Kernels that do not know O_TMPFILE may see only a folder opened for writing and answer EISDIR.
  // Other errors, such as a full disk or a missing permission, would hit a named file too, so
  // create() reports them instead of trying again.
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOENT;
}

// The system's description of `error`, as a failure of no file.
base::Problem system_failure(int error) {
  base::Problem problem = base::problem_of(std::strerror(error));
  problem.system_error = error;
  return problem;
}

// A guarded stretch of the caller's hook, if there is one, for as long as it lives.
class Stretch {
 public:
  // Without a hook the stretch counts as open, so a closed one implies that a hook exists; callers
  // rely on this when they ask cleanup_.hook for its ending().
  explicit Stretch(Cleanup cleanup)
      : cleanup_(cleanup), open_(cleanup.hook == nullptr || cleanup.hook->enter(cleanup.slot)) {}
  // Leaves even when enter() returned false, as CleanupHook requires. Copying is deleted because a
  // copy would leave the same slot twice.
  ~Stretch() {
    if (cleanup_.hook != nullptr) cleanup_.hook->leave(cleanup_.slot);
  }
  Stretch(const Stretch&) = delete;
  Stretch& operator=(const Stretch&) = delete;
  bool open() const { return open_; }
  void hold(int dir_fd, const char* name) {
    if (cleanup_.hook != nullptr) cleanup_.hook->hold(cleanup_.slot, dir_fd, name);
  }
  void release() {
    if (cleanup_.hook != nullptr) cleanup_.hook->release(cleanup_.slot);
  }

 private:
  Cleanup cleanup_;
  bool open_;
};

// The process id of a temporary file's name made with `prefix`, or 0 when the name is not one.
pid_t temporary_owner(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix) || !name.ends_with(kTempSuffix)) return 0;
  name.remove_prefix(prefix.size());
  long pid = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
  // The end is tested before *end is read. With prefix ".spectra-table-", the name
  // ".spectra-table-123-4.tmp" yields 123, while ".spectra-table-x.tmp" yields 0 because no number
  // follows the prefix.
  if (error != std::errc() || pid <= 0 || end == name.data() + name.size() || *end != '-') {
    return 0;
  }
  return static_cast<pid_t>(pid);
}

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
    if (code) {
      base::Problem problem = base::problem_of(code.message());
      problem.system_error = code.value();
      return problem;
    }
  }
  // O_DIRECTORY makes the call fail on anything but a folder. path_ is set only after success.
  fd_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) return system_failure(errno);
  path_ = path;
  return {};
}

// The lock belongs to the open descriptor, so it lasts as long as fd_ stays open; the Folder must
// outlive the work it protects.
bool Folder::lock() { return flock(fd_, LOCK_EX | LOCK_NB) == 0; }

std::string Folder::shown(std::string_view name) const {
  if (path_ == ".") return std::string(name);
  return path_ + (path_.ends_with('/') ? "" : "/") + std::string(name);
}

namespace {

// target_of, with `refusal` the error number that refusing an `other` target reports.
Target examine(int dir_fd, const std::string& name, std::string* what, int* refusal) {
  struct stat info;
  if (fstatat(dir_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return Target::missing;
    if (what != nullptr) *what = std::string("unreachable (") + std::strerror(errno) + ")";
    if (refusal != nullptr) *refusal = errno;
    return Target::other;
  }
  if (S_ISREG(info.st_mode)) return Target::regular;
  mode_t mode = info.st_mode;
  struct stat followed;
  if (S_ISLNK(mode) && fstatat(dir_fd, name.c_str(), &followed, 0) == 0 &&
      (S_ISFIFO(followed.st_mode) || S_ISCHR(followed.st_mode))) {
    mode = followed.st_mode;
  }
  if (S_ISFIFO(mode) || S_ISCHR(mode)) {
    if (what != nullptr) *what = "a pipe or a device";
    return Target::stream;
  }
  if (what != nullptr) *what = kind_of(mode);
  if (refusal != nullptr) *refusal = S_ISDIR(mode) ? EISDIR : EEXIST;
  return Target::other;
}

// The refusal of `name`, which is `what`, not a regular file.
base::Problem refused(const std::string& what, int refusal) {
  base::Problem problem = base::problem_of("it is " + what + ", not a regular file");
  problem.system_error = refusal;
  return problem;
}

}  // namespace

void temporary_name(char (&name)[kTempNameSize], std::string_view prefix, unsigned long count) {
  std::snprintf(name, sizeof name, "%.*s%ld-%lu%.*s", static_cast<int>(prefix.size()),
                prefix.data(), static_cast<long>(getpid()), count,
                static_cast<int>(kTempSuffix.size()), kTempSuffix.data());
}

void remove_stale_temporaries(int dir_fd, std::string_view prefix) {
  // Opens the folder anew because closedir() closes the descriptor it reads from; the caller's
  // dir_fd must stay open and keep its own position.
  const int listing = openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return;
  DIR* dir = fdopendir(listing);
  if (dir == nullptr) {
    close(listing);
    return;
  }
  while (const dirent* entry = readdir(dir)) {
    const pid_t owner = temporary_owner(entry->d_name, prefix);
    if (owner == 0 || owner == getpid()) continue;
    // Signal 0 sends nothing and only asks whether the process exists. Just ESRCH proves it gone:
    // EPERM means it runs under another user, so its file stays.
    if (kill(owner, 0) != 0 && errno == ESRCH) unlinkat(dir_fd, entry->d_name, 0);
  }
  closedir(dir);
}

Target target_of(int dir_fd, const std::string& name, std::string* what) {
  return examine(dir_fd, name, what, nullptr);
}

std::string_view TempFile::prefix() const {
  return cleanup_.hook != nullptr ? cleanup_.hook->temporary_prefix() : kUnhookedPrefix;
}

base::Status TempFile::create() {
  Stretch section(cleanup_);
  if (!section.open()) return base::problem_of(std::string(cleanup_.hook->ending()));
  if (proc_descriptors()) {
    fd_ = openat(folder_.fd(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd_ >= 0) return {};
    if (!unnamed_unsupported(errno)) return system_failure(errno);
  }
  temporary_name(name_, prefix(), g_temp_count.fetch_add(1));
  // Registered before the file exists: an interrupt between the two calls then finds a name to
  // remove, where the other order could leave a file nobody knows of.
  section.hold(folder_.fd(), name_);
  // O_EXCL refuses a name that is already taken, so another file is never opened and overwritten
  // here.
  fd_ = openat(folder_.fd(), name_, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    // Saved before release(), whose calls may change errno.
    const int error = errno;
    section.release();
    return system_failure(error);
  }
  named_ = true;
  return {};
}

base::Status TempFile::open_stream(const std::string& name) {
  // Without O_CREAT a name that has vanished is an error, not a new regular file. O_NOCTTY keeps a
  // terminal from becoming the controlling one.
  fd_ = openat(folder_.fd(), name.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (fd_ < 0) return system_failure(errno);
  stream_ = true;
  return {};
}

base::Status TempFile::write(std::string_view bytes) {
  // write() may take only part of the bytes, so the rest is offered again; an interrupted call is
  // repeated. A return of 0 is reported as EIO, since retrying it could loop forever.
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return system_failure(n < 0 ? errno : EIO);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Gives the unnamed file a temporary name (the named one has it already), then renames it to
// `name`: the temporary name lasts for these two calls only, within one guarded stretch.
base::Status TempFile::link_into_place(const std::string& name) {
  Stretch section(cleanup_);
  if (!section.open()) return base::problem_of(std::string(cleanup_.hook->ending()));
  if (!named_) {
    char descriptor[32];
    std::snprintf(descriptor, sizeof descriptor, "/proc/self/fd/%d", fd_);
    temporary_name(name_, prefix(), g_temp_count.fetch_add(1));
    section.hold(folder_.fd(), name_);
    // The unnamed file is reached through its /proc entry, a symbolic link that AT_SYMLINK_FOLLOW
    // resolves to the file itself; its descriptor must therefore still be open.
    if (linkat(AT_FDCWD, descriptor, folder_.fd(), name_, AT_SYMLINK_FOLLOW) != 0) {
      const int error = errno;
      section.release();
      return system_failure(error);
    }
    named_ = true;
  }
  // linkat() cannot replace an existing name but a rename does so in one step, hence the short
  // temporary name. On failure named_ and the registration remain, and commit() calls discard() to
  // clear both.
  if (renameat(folder_.fd(), name_, folder_.fd(), name.c_str()) != 0) return system_failure(errno);
  named_ = false;
  section.release();
  return {};
}

base::Status TempFile::commit(const std::string& name) {
  if (stream_) {
    stream_ = false;
    const int fd = fd_;
    // Forgotten before closing, so that the later discard() in the destructor does not close the
    // number again, which another thread may have reused.
    fd_ = -1;
    if (close(fd) != 0 && errno != EINTR) return system_failure(errno);
    return {};
  }
  std::string what;
  int refusal = EEXIST;
  // Examined at this late point because the name may have changed while the bytes were written.
  if (const Target target = examine(folder_.fd(), name, &what, &refusal);
      target == Target::other || target == Target::stream) {
    discard();
    return refused(what, refusal);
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
  // An unnamed file reaches this point with its descriptor open, since closing it earlier would
  // have destroyed the file.
  base::Status placed = link_into_place(name);
  if (!placed) discard();
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  return placed;
}

// May be called repeatedly: each state is cleared once handled. An unnamed file disappears with
// its descriptor; a named one is unlinked before its slot is released, so the registry covers it
// until it is gone.
void TempFile::discard() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  stream_ = false;
  if (named_) {
    Stretch section(cleanup_);
    unlinkat(folder_.fd(), name_, 0);
    named_ = false;
    section.release();
  }
}

bool same_file(const Folder& folder, const std::string& name, dev_t device, ino_t inode) {
  struct stat info;
  // Flag 0 follows symbolic links, so a link to the file counts as the file.
  return fstatat(folder.fd(), name.c_str(), &info, 0) == 0 && info.st_dev == device &&
         info.st_ino == inode;
}

base::Status write_whole_file(const std::string& path, std::string_view bytes) {
  const std::size_t slash = path.rfind('/');
  // "out/a.csv" splits into "out" and "a.csv", "/a.csv" into "/" and "a.csv", and a bare "a.csv"
  // belongs to ".".
  const std::string folder_path = slash == std::string::npos ? std::string(".")
                                  : slash == 0               ? std::string("/")
                                                             : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  Folder folder;
  if (base::Status opened = folder.open(folder_path, false); !opened) return opened;
  // Declared after `folder`, so destroyed before it: the TempFile keeps a reference to the folder,
  // and its destructor may still unlink through that descriptor.
  TempFile file(folder);
  std::string what;
  int refusal = EEXIST;
  switch (examine(folder.fd(), name, &what, &refusal)) {
    case Target::other:
      return refused(what, refusal);
    case Target::stream:
      if (base::Status opened = file.open_stream(name); !opened) return opened;
      break;
    case Target::missing:
    case Target::regular:
      if (base::Status made = file.create(); !made) return made;
      break;
  }
  if (base::Status written = file.write(bytes); !written) return written;
  return file.commit(name);
}

}  // namespace companion
