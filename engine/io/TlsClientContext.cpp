#include "engine/io/TlsClientContext.h"

#include <sys/stat.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

namespace hearth {
namespace {

// A CA file as it was loaded: its path, and what tells a changed or replaced file from it.
struct CaFileKey {
  std::string path;
  dev_t device;
  ino_t inode;
  off_t size;
  long modifiedSeconds;
  long modifiedNanoseconds;

  bool operator<(const CaFileKey& other) const {
    return std::tie(path, device, inode, size, modifiedSeconds, modifiedNanoseconds) <
           std::tie(other.path, other.device, other.inode, other.size, other.modifiedSeconds,
                    other.modifiedNanoseconds);
  }
};

// Everything below lives until the process ends: sockets of any thread may use it at any time.
std::mutex g_mutex;
SSL_CTX* g_context = nullptr;                     // g_mutex while null; then never changed
std::map<CaFileKey, X509_STORE*>* g_caStores = nullptr;  // g_mutex
std::atomic<unsigned> g_defaultTrustLoads{0};
std::atomic<unsigned> g_caFileLoads{0};

// Prints the reason of the library's first queued error, then forgets the queue.
void contextNotCreated() {
  char text[256];
  ERR_error_string_n(ERR_get_error(), text, sizeof text);
  std::printf("ssl context not created %s\n", text);
  ERR_clear_error();
}

// Makes the context and loads the default trust into it (g_mutex held).
SSL_CTX* sharedLocked() {
  if (g_context != nullptr) return g_context;
  // OpenSSL 3 sets itself up once per process and guards its shared state with its own locks, so
  // there are no lock callbacks to install: only the error texts are loaded.
  OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  if (context == nullptr) {
    contextNotCreated();
    return nullptr;
  }
  SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_OFF);
  if (SSL_CTX_set_default_verify_paths(context) != 1) {
    contextNotCreated();
    SSL_CTX_free(context);
    return nullptr;
  }
  ++g_defaultTrustLoads;
  g_context = context;
  return g_context;
}

// A store with the default trust: the certificates the context read from the system's bundle, and
// the lookups of the system's certificate folder that the default paths add, without reading the
// bundle again (g_mutex held).
X509_STORE* storeWithDefaultTrust(SSL_CTX* context) {
  X509_STORE* store = X509_STORE_new();
  if (store == nullptr) return nullptr;
  STACK_OF(X509)* certificates = X509_STORE_get1_all_certs(SSL_CTX_get_cert_store(context));
  bool ok = certificates != nullptr;
  for (int i = 0; ok && i < sk_X509_num(certificates); ++i) {
    ok = X509_STORE_add_cert(store, sk_X509_value(certificates, i)) == 1;
  }
  sk_X509_pop_free(certificates, X509_free);
  X509_LOOKUP* folder = ok ? X509_STORE_add_lookup(store, X509_LOOKUP_hash_dir()) : nullptr;
  ok = folder != nullptr && X509_LOOKUP_add_dir(folder, nullptr, X509_FILETYPE_DEFAULT) == 1;
  X509_LOOKUP* uri = ok ? X509_STORE_add_lookup(store, X509_LOOKUP_store()) : nullptr;
  ok = uri != nullptr && X509_LOOKUP_add_store(uri, nullptr) == 1;
  if (!ok) {
    X509_STORE_free(store);
    return nullptr;
  }
  return store;
}

}  // namespace

SSL_CTX* TlsClientContext::shared() {
  std::lock_guard lock(g_mutex);
  return sharedLocked();
}

X509_STORE* TlsClientContext::storeWithCaFile(const char* path) {
  struct stat file {};
  if (path == nullptr || ::stat(path, &file) != 0 || !S_ISREG(file.st_mode)) return nullptr;
  const CaFileKey key{path, file.st_dev, file.st_ino, file.st_size, static_cast<long>(file.st_mtim.tv_sec),
                      static_cast<long>(file.st_mtim.tv_nsec)};
  std::lock_guard lock(g_mutex);
  SSL_CTX* context = sharedLocked();
  if (context == nullptr) return nullptr;
  if (g_caStores == nullptr) g_caStores = new std::map<CaFileKey, X509_STORE*>();
  auto found = g_caStores->find(key);
  if (found == g_caStores->end()) {
    X509_STORE* store = storeWithDefaultTrust(context);
    if (store == nullptr || X509_STORE_load_file(store, path) != 1) {
      X509_STORE_free(store);
      ERR_clear_error();
      return nullptr;
    }
    ++g_caFileLoads;
    found = g_caStores->emplace(key, store).first;
  }
  X509_STORE_up_ref(found->second);
  return found->second;
}

unsigned TlsClientContext::defaultTrustLoads() { return g_defaultTrustLoads; }

unsigned TlsClientContext::caFileLoads() { return g_caFileLoads; }

}  // namespace hearth
