#pragma once
// Certificates for tests against real TLS peers: a test CA and server certificates of every kind a
// client must tell apart, made by the `openssl` command into a private temporary folder the first time
// they are asked for, and kept for the rest of the test process (the folder is removed at exit).
// Threads: testCertificates() may be called from any thread; the set is made once (a function-local
// static) and is read-only afterwards.

#include <string>

namespace farview::test {

enum class CertKind {
  Good,        // signed by the test CA, for DNS:localhost, IP:127.0.0.1 and IP:::1
  WrongHost,   // signed by the test CA, for DNS:wrong.example only
  Expired,     // signed by the test CA, for localhost, but valid only during 2020-01-01..2020-01-02
  SelfSigned,  // for localhost, signed by its own key
  UnknownCa,   // for localhost, signed by a second CA that no client trusts
};

struct CertSet {
  std::string dir;     // the temporary folder holding every file below
  std::string caCert;  // PEM certificate of the test CA (the file a client is told to trust)
  std::string caKey;   // PEM private key of the test CA

  // PEM files of a server certificate and its private key (unencrypted).
  std::string leafCert(CertKind kind) const;
  std::string leafKey(CertKind kind) const;
};

// Makes the set on first use (throws std::runtime_error if `openssl` fails) and returns it.
const CertSet& testCertificates();

}  // namespace farview::test
