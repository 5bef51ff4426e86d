// Writing the batch's files: each made unnamed in its folder (O_TMPFILE; where the file system
// cannot, under a temporary name) and linked into place only when whole, so that a failure or an
// interrupt leaves either the older file or the new one, never a part, and nothing else
// (cleanup.h). Only a regular file is ever replaced; a pipe or a character device named as the
// long form is written directly. Failures (a full disk, a folder that may not be written) come
// back as a Status whose problem's message is the system's (no file: the caller names it); they
// fail the file, not the batch.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.h"
#include "batch/cleanup.h"

namespace batch {

// A folder the batch writes into, open for the *at calls.
class Folder {
 public:
  Folder() = default;
  ~Folder();
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  // Opens the folder `path`, made first with its parents when `make` and it is missing. Else the
  // system's message.
  base::Status open(const std::string& path, bool make);
  // Takes the folder's advisory lock (flock) for the rest of the process, without waiting. False
  // when another process holds it.
  bool lock();
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  // `name` in the folder, as messages show it ("tables/x-h0.05.csv"; "x-h0.05.csv" in ".").
  std::string shown(std::string_view name) const;

 private:
  int fd_ = -1;
  std::string path_;
};

// What a name an output would take stands for now.
enum class Target {
  missing,    // nothing: the output is made
  regular,    // a regular file: the output replaces it when whole
  stream,     // a pipe or a character device: written directly (the long form only)
  other,      // a folder, a symbolic link, a socket, a block device: never replaced
};

// What `name` in the folder open as `dir_fd` is (not following a symbolic link, except to a pipe
// or a character device, which counts as a stream); `what` its kind in words for a message ("a
// folder").
Target target_of(int dir_fd, const std::string& name, std::string* what = nullptr);

// A new file in a folder, registered for removal by the interrupt handlers (cleanup.h) in the
// slot given, which its thread alone uses.
class TempFile {
 public:
  TempFile(const Folder& folder, std::size_t slot) : folder_(folder), slot_(slot) {}
  ~TempFile() { discard(); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  // Creates the file (mode 0666 less the umask). Else the system's message, or that the batch is
  // ending.
  base::Status create();
  // Opens the pipe or character device `name` in the folder to write into it directly: commit
  // then only closes it. Else the system's message.
  base::Status open_stream(const std::string& name);
  // Appends `bytes`. Else the system's message.
  base::Status write(std::string_view bytes);
  // Closes the file and puts it in place as `name` in its folder, replacing a regular file of
  // that name (anything else there is refused: the file is then removed). Else the system's
  // message.
  base::Status commit(const std::string& name);
  // Removes the file if it is still there.
  void discard();

 private:
  base::Status link_into_place(const std::string& name);

  const Folder& folder_;
  std::size_t slot_;
  int fd_ = -1;
  bool named_ = false;    // made under name_ (no O_TMPFILE), not yet renamed
  bool stream_ = false;   // a pipe or a device written directly
  char name_[kTempNameSize] = {};
};

// Whether `name` in `folder` is the file (device and inode) `device`/`inode`.
bool same_file(const Folder& folder, const std::string& name, dev_t device, ino_t inode);

}  // namespace batch
