// Writing the companion tools' files whole or not at all: each made unnamed in its folder
// (O_TMPFILE; where the file system cannot, under a temporary name) and linked into place only
// when whole, so that a failure or an interrupt leaves either the older file or the new one, never
// a part. Only a regular file is ever replaced; a pipe or a character device is written directly.
// Failures (a full disk, a folder that may not be written) come back as a Status whose problem's
// message is the system's and whose system_error its error number (no file: the caller names it).
//
// A tool that ends on signals registers its named temporaries for removal through a CleanupHook
// (the batch: cleanup.h); without one, nothing is registered.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.h"

namespace companion {

// Longest name of a temporary file, its end included.
inline constexpr std::size_t kTempNameSize = 64;

// How a tool's interrupt handlers learn of the named temporary files, to remove them before the
// process ends. Every making, linking, renaming and removing of a temporary happens between an
// enter and its leave on the file's slot (a guarded stretch: never nested, one thread at a time
// on a slot). The handlers run the hook's registry and must use only async-signal-safe calls.
class CleanupHook {
 public:
  // Begins a guarded stretch on `slot`; false when the process is ending (then nothing may be
  // made). Always followed by leave(slot), whatever it returned.
  virtual bool enter(std::size_t slot) = 0;
  virtual void leave(std::size_t slot) = 0;
  // Registers the temporary `name` in the folder open as `dir_fd` in `slot`; release frees the
  // slot once the file is renamed or removed. Both within a guarded stretch of that slot.
  virtual void hold(std::size_t slot, int dir_fd, const char* name) = 0;
  virtual void release(std::size_t slot) = 0;
  // The start of the tool's temporary names (temporary_name).
  virtual std::string_view temporary_prefix() const = 0;
  // What a file says that may not be made because the process is ending ("the batch is ending").
  virtual std::string_view ending() const = 0;

 protected:
  ~CleanupHook() = default;
};

// Where a file's temporary is registered: no hook, or a hook and the slot its thread alone uses.
struct Cleanup {
  CleanupHook* hook = nullptr;
  std::size_t slot = 0;
};

// The start of the temporary names of a file written with no hook.
inline constexpr std::string_view kUnhookedPrefix = ".spectra-table-";

// The name of this process's `count`-th named temporary file: "PREFIXPID-COUNT.tmp".
void temporary_name(char (&name)[kTempNameSize], std::string_view prefix, unsigned long count);

// Removes, in the folder open as `dir_fd`, the named temporary files (temporary_name with
// `prefix`) of processes that are gone: what a process ended by SIGKILL left. Those of running
// processes stay.
void remove_stale_temporaries(int dir_fd, std::string_view prefix);

// A folder written into, open for the *at calls.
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
  stream,     // a pipe or a character device: written directly
  other,      // a folder, a symbolic link, a socket, a block device: never replaced
};

// What `name` in the folder open as `dir_fd` is (not following a symbolic link, except to a pipe
// or a character device, which counts as a stream); `what` its kind in words for a message ("a
// folder").
Target target_of(int dir_fd, const std::string& name, std::string* what = nullptr);

// A new file in a folder, its temporary registered through `cleanup`.
class TempFile {
 public:
  explicit TempFile(const Folder& folder, Cleanup cleanup = {})
      : folder_(folder), cleanup_(cleanup) {}
  ~TempFile() { discard(); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  // Creates the file (mode 0666 less the umask). Else the system's message, or the hook's ending.
  base::Status create();
  // Opens the pipe or character device `name` in the folder to write into it directly: commit
  // then only closes it. Else the system's message.
  base::Status open_stream(const std::string& name);
  // Appends `bytes`. Else the system's message.
  base::Status write(std::string_view bytes);
  // Closes the file and puts it in place as `name` in its folder, replacing a regular file of
  // that name (anything else there is refused, system_error EISDIR for a folder, else EEXIST:
  // the file is then removed). Else the system's message.
  base::Status commit(const std::string& name);
  // Removes the file if it is still there.
  void discard();

 private:
  base::Status link_into_place(const std::string& name);
  std::string_view prefix() const;

  const Folder& folder_;
  Cleanup cleanup_;
  int fd_ = -1;
  bool named_ = false;    // made under name_ (no O_TMPFILE), not yet renamed
  bool stream_ = false;   // a pipe or a device written directly
  char name_[kTempNameSize] = {};
};

// Whether `name` in `folder` is the file (device and inode) `device`/`inode`.
bool same_file(const Folder& folder, const std::string& name, dev_t device, ino_t inode);

// Writes `bytes` as the file `path` through a TempFile of its folder, with no hook: a regular
// file (or none) replaced whole, so that a full disk or a size limit leaves an older file as it
// was and no part; a pipe or a character device written directly; anything else refused before
// anything is written (a folder: system_error EISDIR, others EEXIST). Else the system's message
// and error number.
base::Status write_whole_file(const std::string& path, std::string_view bytes);

}  // namespace companion
