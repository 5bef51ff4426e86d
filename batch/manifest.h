// The manifest of a batch, DIR/manifest.csv: one line per table written, with what made it, so
// that a table can be traced to its inputs:
//   table,damping,format,samples,dt,input_1,sha256_1,input_2,sha256_2,input_3,sha256_3,unit
// (samples: the count of every component, or each component's separated by ';' when they
// differ; the inputs as named on the command line; the fields of absent components empty; the
// unit the spectra are in, that of the samples computed, formats/units.h, empty when the files
// state none), then, for a batch that processes its records (--process), the processing's fields
// (processed.h: kProcessingFields).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace batch {

inline constexpr std::string_view kManifestName = "manifest.csv";

struct ManifestEntry {
  std::string table;    // the table's name in DIR
  std::string damping;  // as typed
  std::string format;
  std::vector<std::size_t> samples;  // one per component
  float dt = 0;
  std::vector<std::string> inputs;
  std::vector<std::string> sha256;  // one per input, lower-case hex
  std::string unit;                 // "g", "m/s2", "cm/s2", "mm/s2", or "" when unknown
  std::string processing;           // the processing's fields (processed.h); empty: not processed
};

// The SHA-256 of `bytes` (a file's content as it was read) as 64 lower-case hex digits; empty
// when the digest could not be computed (no memory for it).
std::string sha256_of(std::string_view bytes);

// The manifest's text: its header and one line per entry, in the order given.
std::string manifest_text(const std::vector<ManifestEntry>& entries);

}  // namespace batch
