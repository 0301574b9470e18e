#include "device/net/CaFile.h"

#include <sys/stat.h>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cerrno>
#include <cstring>

namespace farview::device {

std::optional<std::string> caFileProblem(const std::string& path) {
  const auto unreadable = [](int error) { return "cannot read it (" + std::string(std::strerror(error)) + ")"; };
  // A folder opens for reading like a file and then reads nothing.
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return unreadable(EISDIR);
  errno = 0;
  BIO* file = BIO_new_file(path.c_str(), "r");
  if (file == nullptr) {
    const int error = errno;
    ERR_clear_error();
    return unreadable(error != 0 ? error : ENOENT);
  }
  X509* certificate = PEM_read_bio_X509(file, nullptr, nullptr, nullptr);
  const bool found = certificate != nullptr;
  X509_free(certificate);
  BIO_free(file);
  ERR_clear_error();
  if (!found) return std::string("no PEM certificate in it");
  return std::nullopt;
}

}  // namespace farview::device
