#include "binding/UidStore.h"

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
    m_keychainLost.failed("device UID: the keychain did not keep it; the user defaults still do");
  } else {
    m_keychainLost.succeeded("device UID: the keychain keeps it again");
  }
  m_userDefaults.setString(key, uid);
  m_userDefaults.synchronize();  // a failed write is the user defaults' own line
  if (m_userDefaults.stringForKey(key) != uid) {
    m_userDefaultsLost.failed("device UID: the user defaults did not keep it");
  } else {
    m_userDefaultsLost.succeeded("device UID: the user defaults keep it again");
  }
}

}  // namespace Tessera
