// Writing the batch's files: each under a temporary name in its folder, renamed into place only
// when whole, so that a failure or an interrupt leaves either the older file or the new one,
// never a part. Failures (a full disk, a folder that may not be written) come back as the
// system's message; they fail the file, not the batch.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace batch {

// A folder the batch writes into, open for the *at calls.
class Folder {
 public:
  Folder() = default;
  ~Folder();
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  // Opens the folder `path`, made first with its parents when `make` and it is missing. False
  // with the system's message.
  bool open(const std::string& path, bool make, std::string& error);
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  // `name` in the folder, as messages show it ("tables/x-h0.05.csv"; "x-h0.05.csv" in ".").
  std::string shown(std::string_view name) const;

 private:
  int fd_ = -1;
  std::string path_;
};

// A new file under a temporary name in a folder, registered for removal by the interrupt
// handlers (cleanup.h) in the slot given, which its thread alone uses.
class TempFile {
 public:
  TempFile(const Folder& folder, std::size_t slot) : folder_(folder), slot_(slot) {}
  ~TempFile() { discard(); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  // Creates the file (mode 0666 less the umask). False with the system's message.
  bool create(std::string& error);
  // Appends `bytes`. False with the system's message.
  bool write(std::string_view bytes, std::string& error);
  // Closes the file and renames it to `name` in its folder, replacing a file of that name.
  // False with the system's message (the temporary file is then removed).
  bool commit(const std::string& name, std::string& error);
  // Removes the file if it is still there.
  void discard();

 private:
  const Folder& folder_;
  std::size_t slot_;
  int fd_ = -1;
  bool exists_ = false;
  char name_[64] = {};
};

// Whether `name` in `folder` is the file (device and inode) `device`/`inode`.
bool same_file(const Folder& folder, const std::string& name, dev_t device, ino_t inode);

}  // namespace batch
