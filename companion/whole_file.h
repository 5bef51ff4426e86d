// Writing a file whole or not at all, for the companion tools' outputs of one piece.
#pragma once

#include <string>
#include <string_view>

namespace companion {

// Writes `bytes` as the file `path`, whole or not at all: into a temporary file of its folder
// (".spectra-table-PID-N.tmp", mode 0666 less the umask), renamed over `path` when whole, so
// that a full disk or a size limit leaves an older file as it was and no part. Only a regular
// file is replaced: a pipe or a character device is written directly, anything else refused (a
// folder: EISDIR, others EEXIST). Returns 0, or the system's error number, the temporary file
// removed.
int write_whole_file(const std::string& path, std::string_view bytes);

}  // namespace companion
