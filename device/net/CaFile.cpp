#include "device/net/CaFile.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "device/LocalFile.h"

namespace farview::device {

namespace {

// A file of CAs is some kilobytes; the system's whole bundle of trusted CAs is a quarter of this.
constexpr std::size_t kMaxCaFileBytes = 1 << 20;

}  // namespace

std::optional<std::string> caFileProblem(const std::string& path) {
  LocalFileProblem problem;
  const std::optional<std::string> bytes = readLocalFile(path, {kMaxCaFileBytes, true, {}}, &problem);
  if (!bytes) return "it " + problem.reason;
  BIO* file = BIO_new_mem_buf(bytes->data(), static_cast<int>(bytes->size()));
  X509* certificate = file != nullptr ? PEM_read_bio_X509(file, nullptr, nullptr, nullptr) : nullptr;
  const bool found = certificate != nullptr;
  X509_free(certificate);
  BIO_free(file);
  ERR_clear_error();
  if (!found) return std::string("no PEM certificate in it");
  return std::nullopt;
}

}  // namespace farview::device
