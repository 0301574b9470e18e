#pragma once
// The device UID of each broker host, kept in the keychain and in the user defaults under the key
// "UID[<host>]". The keychain wins: a UID found there is copied to the user defaults; a UID found only
// in the user defaults is copied back to the keychain. So a UID survives the loss of either store.
// A store that does not write the UID is said in one line, after both writes, when that starts (or
// which store fails changes) and one when it ends.
// A UID registered while a store that may hold one cannot be read this time (the user defaults' file
// unread, the keychain answering neither an item nor "not found") is kept for this run only, with one
// line, and neither store is written with it: each getUid first lets the user defaults read again,
// then a stored UID wins (and the run's one goes) as above; once both stores are read and hold none,
// the run's UID is written to both.
// Threads: the main thread.

#include <map>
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
  // The user defaults read again when they were unread; true when their file is read.
  bool userDefaultsRead();
  // Writes the UID to both stores, saying a store that does not keep it.
  void store(const std::string& key, const std::string& uid);

  KeychainWrapper& m_keychain;
  farview::device::UserDefaults& m_userDefaults;
  farview::device::RepeatedFailure m_lost;
  std::map<std::string, std::string> m_runUids;  // host -> UID registered in this run that no store was given
};

}  // namespace Tessera
