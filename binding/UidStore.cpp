#include "binding/UidStore.h"

#include <cstdio>

#include "binding/KeychainWrapper.h"
#include "device/store/UserDefaults.h"

namespace Tessera {

std::string UidStore::getUid(const std::string& host) {
  const std::string key = keyForHost(host);
  if (std::optional<std::string> uid = m_keychain.keychainStringFromMatchingIdentifier(key)) {
    m_userDefaults.setString(key, *uid);
    m_userDefaults.synchronize();
    return *uid;
  }
  std::optional<std::string> uid = m_userDefaults.stringForKey(key);
  if (!uid) return "";
  m_keychain.createKeychainValue(*uid, key);  // a failure leaves the user defaults to restore it later
  return *uid;
}

void UidStore::setUid(const std::string& host, const std::string& uid) {
  const std::string key = keyForHost(host);
  m_keychain.createKeychainValue(uid, key);
  if (m_keychain.keychainStringFromMatchingIdentifier(key) != uid) {
    std::fprintf(stderr, "device UID: the keychain did not keep it; the user defaults still do\n");
  }
  m_userDefaults.setString(key, uid);
  m_userDefaults.synchronize();
  if (m_userDefaults.stringForKey(key) != uid) {
    std::fprintf(stderr, "device UID: the user defaults did not keep it\n");
  }
}

}  // namespace Tessera
