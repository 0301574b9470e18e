/*
 * Builds the certificate set in a folder made by mkdtemp. The folder gets a copy of the test CA
 * configuration plus the index.txt and serial files that `openssl ca` needs. Each key, request and
 * certificate is then made by a separate `openssl` process started with posix_spawnp. A
 * function-local static CertFolder makes the set once; any failure throws std::runtime_error and
 * removes the partial folder. The folder is removed at normal exit, and only by the process that
 * created it.
 */
#include "tests/support/TestCertificates.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

// Passed to posix_spawnp so that each openssl child runs with the test process's environment.
extern char** environ;

namespace farview::test {
namespace {

// These base names must match the file names that make() writes.
const char* baseName(CertKind kind) {
  switch (kind) {
    case CertKind::Good: return "good";
    case CertKind::WrongHost: return "wrong-host";
    case CertKind::Expired: return "expired";
    case CertKind::SelfSigned: return "self-signed";
    case CertKind::UnknownCa: return "unknown-ca";
  }
  // Reached only for a value outside the enumerators.
  return "unknown";
}

// The test CA's whole OpenSSL configuration, shared with the reference service (Python).
const char* const kConfigFile = FARVIEW_SOURCE_DIR "/tests/peers/test-ca.cnf";

// Runs `openssl` with the given arguments in `dir`; its output goes to dir/openssl.log.
void openssl(const std::string& dir, std::vector<std::string> args) {
  args.insert(args.begin(), "openssl");
  std::vector<char*> argv;
  // args is a by-value copy, so these pointers stay valid through the spawn; argv ends with the
  // null pointer that exec requires.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string log = dir + "/openssl.log";
  // Standard input comes from /dev/null so openssl can never wait on a prompt. Standard error is
  // duplicated onto the appended log, so every run's messages pile up in one file.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // Every openssl call names its files relatively, so the child must start in `dir`.
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  pid_t pid = 0;
  const int error = posix_spawnp(&pid, "openssl", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  // A spawn error, a failed wait, a death by signal and a nonzero exit all throw; waitpid is
  // skipped when the spawn itself failed.
  if (error != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::string command;
    for (const std::string& a : args) command += a + " ";
    throw std::runtime_error("test certificates: failed: " + command + "(see " + log + ")");
  }
}

void newKey(const std::string& dir, const std::string& name) {
  // Each key is an unencrypted EC P-256 key in `<name>.key`.
  openssl(dir, {"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", name + ".key"});
}

void newRequest(const std::string& dir, const std::string& name, const std::string& commonName) {
  newKey(dir, name);
  openssl(dir, {"req", "-config", "openssl.cnf", "-new", "-key", name + ".key", "-subj", "/CN=" + commonName,
                "-out", name + ".csr"});
}

void newCa(const std::string& dir, const std::string& name, const std::string& commonName) {
  newKey(dir, name);
  openssl(dir, {"req", "-config", "openssl.cnf", "-new", "-x509", "-sha256", "-key", name + ".key", "-subj",
                "/CN=" + commonName, "-days", "3650", "-extensions", "ca_ext", "-out", name + ".crt"});
}

void signLeaf(const std::string& dir, const std::string& name, const std::string& ca, const std::string& extensions,
              int serial) {
  // The serial is given explicitly, so this path never touches the serial file. Each leaf gets its
  // own serial (2, 3, 4), and its extensions come from the named section of the copied
  // configuration.
  openssl(dir, {"x509", "-req", "-sha256", "-in", name + ".csr", "-CA", ca + ".crt", "-CAkey", ca + ".key",
                "-set_serial", std::to_string(serial), "-days", "3650", "-extfile", "openssl.cnf", "-extensions",
                extensions, "-out", name + ".crt"});
}

// Owns the temporary folder; removes it when the process that made it exits normally.
struct CertFolder {
  CertSet set;
  pid_t owner = getpid();

  CertFolder() {
    // mkdtemp replaces the trailing XXXXXX in place, so the string must be writable and keep that
    // suffix.
    std::string pattern = (std::filesystem::temp_directory_path() / "farview-certs-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("test certificates: mkdtemp failed");
    const std::string dir = pattern;
    set.dir = dir;
    set.caCert = dir + "/ca.crt";
    set.caKey = dir + "/ca.key";
    try {
      std::filesystem::copy_file(kConfigFile, dir + "/openssl.cnf");
      // A temporary ofstream creates the empty file and closes it at the end of the statement.
      std::ofstream(dir + "/index.txt");
      std::ofstream(dir + "/serial") << "1000\n";
      std::filesystem::create_directory(dir + "/issued");
      make(dir);
    } catch (...) {
      std::error_code ignored;
      std::filesystem::remove_all(dir, ignored);
      throw;
    }
  }

  static void make(const std::string& dir) {
    // Both CAs come first because the leaves below are signed with their crt and key files.
    newCa(dir, "ca", "Farview Test CA");
    newCa(dir, "other-ca", "Farview Untrusted Test CA");

    newRequest(dir, "good", "localhost");
    signLeaf(dir, "good", "ca", "localhost_ext", 2);
    newRequest(dir, "wrong-host", "wrong.example");
    signLeaf(dir, "wrong-host", "ca", "wrong_host_ext", 3);
    newRequest(dir, "unknown-ca", "localhost");
    // Signed by other-ca, which is not set.caCert, so a client trusting only the test CA rejects
    // it.
    signLeaf(dir, "unknown-ca", "other-ca", "localhost_ext", 4);

    // Fixed dates in the past: only `openssl ca` takes both ends of the validity period.
    newRequest(dir, "expired", "localhost");
    openssl(dir, {"ca", "-config", "openssl.cnf", "-batch", "-notext", "-in", "expired.csr", "-cert", "ca.crt",
                  "-keyfile", "ca.key", "-startdate", "20200101000000Z", "-enddate", "20200102000000Z",
                  "-extensions", "localhost_ext", "-out", "expired.crt"});

    newKey(dir, "self-signed");
    // The self-signed certificate uses the leaf extensions, not ca_ext.
    openssl(dir, {"req", "-config", "openssl.cnf", "-new", "-x509", "-sha256", "-key", "self-signed.key", "-subj",
                  "/CN=localhost", "-days", "3650", "-extensions", "localhost_ext", "-out", "self-signed.crt"});
  }

  ~CertFolder() {
    if (getpid() != owner) return;  // a forked child (a death test) must not take the parent's files
    std::error_code ignored;
    std::filesystem::remove_all(set.dir, ignored);
  }
};

}  // namespace

std::string CertSet::leafCert(CertKind kind) const { return dir + "/" + baseName(kind) + ".crt"; }
std::string CertSet::leafKey(CertKind kind) const { return dir + "/" + baseName(kind) + ".key"; }

const CertSet& testCertificates() {
  // Built by the first call; the language makes this initialisation thread-safe, and the
  // destructor runs at normal exit.
  static const CertFolder folder;
  return folder.set;
}

}  // namespace farview::test
