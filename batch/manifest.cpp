#include "batch/manifest.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "batch/long_form.h"
#include "formats/text.h"

namespace batch {
namespace {

constexpr std::size_t kInputColumns = 3;

struct DigestDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

bool sha256_of_file(const std::string& path, std::string& digest, std::string& error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  std::unique_ptr<EVP_MD_CTX, DigestDeleter> context(EVP_MD_CTX_new());
  bool good = context != nullptr && EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) == 1;
  error = "the checksum could not be computed";
  char buffer[65536];
  while (good) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = std::strerror(errno);
      good = false;
    }
    if (n <= 0) break;
    good = EVP_DigestUpdate(context.get(), buffer, static_cast<std::size_t>(n)) == 1;
  }
  close(fd);
  unsigned char bytes[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!good || EVP_DigestFinal_ex(context.get(), bytes, &length) != 1) return false;
  static const char kHex[] = "0123456789abcdef";
  digest.clear();
  for (unsigned int k = 0; k < length; ++k) {
    digest += kHex[bytes[k] >> 4];
    digest += kHex[bytes[k] & 15];
  }
  return true;
}

std::string manifest_text(const std::vector<ManifestEntry>& entries) {
  std::string out = "table,damping,format,samples,dt";
  for (std::size_t k = 1; k <= kInputColumns; ++k) {
    out += ",input_" + std::to_string(k) + ",sha256_" + std::to_string(k);
  }
  out += ",unit\n";
  for (const ManifestEntry& entry : entries) {
    out += csv_field(entry.table) + ',' + entry.damping + ',' + entry.format + ',' +
           std::to_string(entry.samples) + ',' + formats::float_text(entry.dt);
    for (std::size_t k = 0; k < kInputColumns; ++k) {
      out += ',';
      if (k < entry.inputs.size()) out += csv_field(entry.inputs[k]) + ',' + entry.sha256[k];
      else out += ',';
    }
    out += ',' + entry.unit + '\n';
  }
  return out;
}

}  // namespace batch
