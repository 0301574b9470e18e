// The test certificates are what their names say, checked by OpenSSL's own verifier, so that a failing
// TLS test points at the code under test and not at its fixtures.
#include "tests/support/TestCertificates.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>

namespace farview::test {
namespace {

// Returns the first PEM certificate in the file, or nullptr when the file cannot be opened or
// holds none. The caller frees the result with X509_free.
X509* readCert(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) return nullptr;
  X509* cert = PEM_read_X509(f, nullptr, nullptr, nullptr);
  std::fclose(f);
  return cert;
}

// Verifies the kind's leaf against the set's CA alone, as a TLS server certificate, optionally
// matching a host name or an IP address. Returns X509_V_OK or the verifier's error code.
int verify(const CertSet& set, CertKind kind, const char* host, const char* ip) {
  std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), X509_STORE_free);
  EXPECT_EQ(1, X509_STORE_load_file(store.get(), set.caCert.c_str()));
  std::unique_ptr<X509, decltype(&X509_free)> leaf(readCert(set.leafCert(kind)), X509_free);
  EXPECT_NE(nullptr, leaf);
  std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> ctx(X509_STORE_CTX_new(), X509_STORE_CTX_free);
  // No untrusted chain is passed, so the leaf must be issued directly by a certificate in the
  // store.
  X509_STORE_CTX_init(ctx.get(), store.get(), leaf.get(), nullptr);
  X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx.get());
  if (host != nullptr) X509_VERIFY_PARAM_set1_host(param, host, 0);
  if (ip != nullptr) X509_VERIFY_PARAM_set1_ip_asc(param, ip);
  X509_VERIFY_PARAM_set_purpose(param, X509_PURPOSE_SSL_SERVER);
  // On failure the context holds the error that stopped verification, and the cases compare it by
  // value.
  return X509_verify_cert(ctx.get()) == 1 ? X509_V_OK : X509_STORE_CTX_get_error(ctx.get());
}

TEST(TestCertificates, EachKindFailsVerificationForItsOwnReason) {
  const CertSet& set = testCertificates();
  struct Case {
    CertKind kind;
    const char* host;
    const char* ip;
    int expected;
  };
  // WrongHost passes for "wrong.example", so the name is all that sets it apart from Good. Good is
  // checked for a host name and for both the IPv4 and the IPv6 loopback address.
  for (const Case& c : {Case{CertKind::Good, "localhost", nullptr, X509_V_OK},
                        Case{CertKind::Good, nullptr, "127.0.0.1", X509_V_OK},
                        Case{CertKind::Good, nullptr, "::1", X509_V_OK},
                        Case{CertKind::WrongHost, "localhost", nullptr, X509_V_ERR_HOSTNAME_MISMATCH},
                        Case{CertKind::WrongHost, "wrong.example", nullptr, X509_V_OK},
                        Case{CertKind::Expired, "localhost", nullptr, X509_V_ERR_CERT_HAS_EXPIRED},
                        Case{CertKind::SelfSigned, "localhost", nullptr, X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT},
                        Case{CertKind::UnknownCa, "localhost", nullptr,
                             X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY}}) {
    EXPECT_EQ(c.expected, verify(set, c.kind, c.host, c.ip))
        << set.leafCert(c.kind) << " " << (c.host ? c.host : c.ip);
  }
  // testCertificates returns the same object on each call.
  EXPECT_EQ(&set, &testCertificates());  // made once
}

}  // namespace
}  // namespace farview::test
