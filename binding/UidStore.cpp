#include "binding/UidStore.h"

#include "binding/KeychainWrapper.h"
#include "device/store/UserDefaults.h"

namespace Tessera {

namespace {

// Whether the keychain's answer tells what it holds (the item, or that there is none).
bool keychainRead(int status) {
  return status == farview::device::Keychain::STATUS_SUCCESS ||
         status == farview::device::Keychain::STATUS_ITEM_NOT_FOUND;
}

}  // namespace

bool UidStore::userDefaultsRead() {
  if (m_userDefaults.unread()) m_userDefaults.synchronize();  // reads the file again first
  return !m_userDefaults.unread();
}

std::string UidStore::getUid(const std::string& host) {
  const std::string key = keyForHost(host);
  const bool defaultsRead = userDefaultsRead();
  int status = farview::device::Keychain::STATUS_SUCCESS;
  std::optional<std::string> uid = m_keychain.keychainStringFromMatchingIdentifier(key, &status);
  if (uid) {
    m_userDefaults.setString(key, *uid);
    m_userDefaults.synchronize();
  } else if ((uid = m_userDefaults.stringForKey(key))) {
    m_keychain.createKeychainValue(*uid, key);  // a failure leaves the user defaults to restore it later
  }
  const auto registered = m_runUids.find(host);
  if (registered == m_runUids.end()) return uid.value_or("");
  if (uid) {
    m_runUids.erase(registered);
    m_lost.succeeded("device UID: the stored one is read again; the one registered in this run is dropped");
    return *uid;
  }
  const std::string runUid = registered->second;
  if (defaultsRead && keychainRead(status)) {
    m_runUids.erase(registered);
    store(key, runUid);
  }
  return runUid;
}

void UidStore::setUid(const std::string& host, const std::string& uid) {
  const std::string key = keyForHost(host);
  const bool defaultsRead = userDefaultsRead();
  int status = farview::device::Keychain::STATUS_SUCCESS;
  m_keychain.keychainStringFromMatchingIdentifier(key, &status);
  if (!defaultsRead || !keychainRead(status)) {
    // Not written while a store that may hold the old UID is unread: the user defaults would take the
    // new one over their file's old one once it reads, and the keychain's copy of the new one would win
    // over it at the next start; the old UID (the account of a person who logs in with "Device") would
    // be in neither store. getUid stores it once both are read and hold none.
    m_runUids[host] = uid;
    const std::string unread = !defaultsRead && !keychainRead(status) ? "the keychain and the user defaults cannot"
                               : defaultsRead                         ? "the keychain cannot"
                                                                      : "the user defaults cannot";
    m_lost.failed("device UID: " + unread + " be read; the one registered now is kept for this run only");
    return;
  }
  m_runUids.erase(host);
  store(key, uid);
}

void UidStore::store(const std::string& key, const std::string& uid) {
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
