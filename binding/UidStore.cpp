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
  const bool inKeychain = m_keychain.createKeychainValue(uid, key);
  m_userDefaults.setString(key, uid);
  const bool inUserDefaults = m_userDefaults.synchronize();  // why a write failed is each store's own line
  if (inKeychain && inUserDefaults) {
    m_lost.succeeded("device UID: the keychain and the user defaults keep it again");
  } else if (inUserDefaults) {
    m_lost.failed("device UID: the keychain did not keep it; the user defaults do");
  } else if (inKeychain) {
    m_lost.failed("device UID: the user defaults did not keep it; the keychain does");
  } else {
    m_lost.failed("device UID: the keychain did not keep it, nor did the user defaults; it is kept for this run only");
  }
}

}  // namespace Tessera
