#pragma once
// Generic-password items of the device keychain addressed by one identifier: the item's service is
// the bundle identifier, its generic attribute and account are the identifier's bytes, its data the
// stored value's bytes.
// Threads: the main thread (the keychain itself serialises its operations).

#include <optional>
#include <string>

#include "device/store/Keychain.h"

class KeychainWrapper {
 public:
  KeychainWrapper(farview::device::Keychain& keychain, std::string service, std::string systemVersion);

  farview::device::Keychain::Query setupSearchDirectoryForIdentifier(const std::string& identifier) const;
  // The item's data; none when the search fails or finds nothing. `status` (when given) is the
  // keychain's answer: Keychain::STATUS_ITEM_NOT_FOUND when there is no such item.
  std::optional<std::string> searchKeychainCopyMatchingIdentifier(const std::string& identifier,
                                                                   int* status = nullptr);
  // The item's data when it is UTF-8 text; none otherwise, `status` as above.
  std::optional<std::string> keychainStringFromMatchingIdentifier(const std::string& identifier,
                                                                  int* status = nullptr);
  // Adds the item; when one exists already, updates it instead. True on success.
  bool createKeychainValue(const std::string& value, const std::string& identifier);
  // Replaces the item's data; true exactly when the update succeeded.
  bool updateKeychainValue(const std::string& value, const std::string& identifier);
  void deleteItemFromKeychainWithIdentifier(const std::string& identifier);

 private:
  farview::device::Keychain& m_keychain;
  const std::string m_service;
  const bool m_unlockedOnly;  // the system knows the "readable only while unlocked" attribute (4.0 on)
};
