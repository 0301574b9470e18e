#pragma once
// The device UID of each broker host, kept in the keychain and in the user defaults under the key
// "UID[<host>]". The keychain wins: a UID found there is copied to the user defaults; a UID found only
// in the user defaults is copied back to the keychain. So a UID survives the loss of either store.
// A store that does not write the UID is said in one line, after both writes, when that starts (or
// which store fails changes) and one when it ends.
// Threads: the main thread.

#include <string>

#include "device/RepeatedFailure.h"

class KeychainWrapper;

namespace farview::device {
class UserDefaults;
}

namespace Tessera {

class UidStore {
 public:
  UidStore(KeychainWrapper& keychain, farview::device::UserDefaults& userDefaults)
      : m_keychain(keychain), m_userDefaults(userDefaults) {}

  static std::string keyForHost(const std::string& host) { return "UID[" + host + "]"; }

  // The stored UID of that host, or "" (then nothing is written).
  std::string getUid(const std::string& host);
  void setUid(const std::string& host, const std::string& uid);

 private:
  KeychainWrapper& m_keychain;
  farview::device::UserDefaults& m_userDefaults;
  farview::device::RepeatedFailure m_lost;
};

}  // namespace Tessera
