#pragma once
// A parsed URL held as plain strings, filled from the platform's parser; every part agrees with the
// text because every change parses a whole text afresh.
// Threads: main thread only; no lock.

#include <string>

namespace Tessera {

class Platform;

class Url {
 public:
  explicit Url(Platform& platform);  // every part empty, port -1
  Url(Platform& platform, const std::string& text);
  Url(const Url& other);
  Url& operator=(const std::string& text);
  Url& operator=(const Url& other);  // both must use the same platform
  ~Url() = default;

  // The platform's percent-escape of one URL component: every byte but ASCII letters, digits and
  // -_.!~*'() becomes "%" and two upper-case hexadecimal digits.
  static std::string encode(Platform& platform, const std::string& text);

  // Puts "user:password@" in front of the host, both escaped with `encode`, so neither can add a
  // ':', '@' or '/' of its own. The user is trimmed of white space first; a blank user leaves the
  // address as it is (true). An address that already carries user information, or that has no
  // "://", is refused: false, and the address is unchanged.
  bool addUserAndPassword(const std::string& user, const std::string& password);

  Platform& getPlatform() const { return m_platform; }
  const std::string& getText() const { return m_text; }  // the absolute string as the parser gives it
  const std::string& getScheme() const { return m_scheme; }
  const std::string& getUser() const { return m_user; }  // percent-decoded
  const std::string& getPassword() const { return m_password; }  // percent-decoded
  const std::string& getHost() const { return m_host; }
  int getPort() const { return m_port; }  // -1 when the URL names none
  const std::string& getPath() const { return m_path; }  // percent-decoded
  const std::string& getQuery() const { return m_query; }  // as written, without "?"

 private:
  void parse(const std::string& text);

  Platform& m_platform;
  std::string m_text;
  std::string m_scheme;
  std::string m_user;
  std::string m_password;
  std::string m_host;
  int m_port = -1;
  std::string m_path;
  std::string m_query;
};

}  // namespace Tessera
