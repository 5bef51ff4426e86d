/*
 * Hashes input bytes and lays out the manifest as one CSV text, both in memory; reading and
 * writing files is left to the caller. Header and lines loop over the same fixed number of input
 * columns, so a line keeps its shape however few components its record has.
 */
#include "batch/manifest.h"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>

#include "batch/long_form.h"
#include "batch/processed.h"
#include "formats/text.h"

namespace batch {
namespace {

constexpr std::size_t kInputColumns = 3;

// Lets the unique_ptr free the context on each way out of sha256_of, the failing ones included.
struct DigestDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// "2000" for components of one length; "13876;13874;13876" for components that differ.
std::string samples_text(const std::vector<std::size_t>& samples) {
  if (samples.empty()) return "0";
  if (std::ranges::all_of(samples, [&](std::size_t n) { return n == samples[0]; })) {
    return std::to_string(samples[0]);
  }
  std::string out;
  for (const std::size_t n : samples) out += (out.empty() ? "" : ";") + std::to_string(n);
  return out;
}

}  // namespace

std::string sha256_of(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  std::unique_ptr<EVP_MD_CTX, DigestDeleter> context(EVP_MD_CTX_new());
  // Only a failure to allocate the context could fail these.
  if (context == nullptr || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1 ||
      EVP_DigestUpdate(context.get(), bytes.data(), bytes.size()) != 1 ||
      EVP_DigestFinal_ex(context.get(), digest, &length) != 1) {
    return {};
  }
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned int k = 0; k < length; ++k) {
    // The high half of the byte comes first: 0xa7 gives "a7".
    text += kHex[digest[k] >> 4];
    text += kHex[digest[k] & 15];
  }
  return text;
}

std::string manifest_text(const std::vector<ManifestEntry>& entries) {
  std::string out = "table,damping,format,samples,dt";
  for (std::size_t k = 1; k <= kInputColumns; ++k) {
    out += ",input_" + std::to_string(k) + ",sha256_" + std::to_string(k);
  }
  // One processed entry is enough to add the processing fields to the header and to the lines of
  // the whole manifest.
  const bool processed =
      std::ranges::any_of(entries, [](const ManifestEntry& e) { return !e.processing.empty(); });
  out += ",unit";
  if (processed) out += ',' + std::string(kProcessingFields);
  out += '\n';
  for (const ManifestEntry& entry : entries) {
    out += csv_field(entry.table) + ',' + entry.damping + ',' + entry.format + ',' +
           samples_text(entry.samples) + ',' + formats::float_text(entry.dt);
    for (std::size_t k = 0; k < kInputColumns; ++k) {
      out += ',';
      // An absent component still gets two commas, the one above and the one in the else branch.
      // The checksum is read at the input's index, so sha256 must be as long as inputs.
      if (k < entry.inputs.size()) out += csv_field(entry.inputs[k]) + ',' + entry.sha256[k];
      else out += ',';
    }
    out += ',' + entry.unit;
    if (processed) out += ',' + entry.processing;
    out += '\n';
  }
  return out;
}

}  // namespace batch
