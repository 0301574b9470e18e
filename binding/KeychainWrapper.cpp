/*
 * Reads and writes keychain items addressed by one identifier through a single query shape, built
 * by setupSearchDirectoryForIdentifier. When an add meets an existing item, the write becomes an
 * update. Whether new items are readable only while unlocked is fixed once, from the system
 * version given at construction.
 */
#include "binding/KeychainWrapper.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "device/text/Utf8.h"

namespace {

// The numbers of a dotted version ("6.1" gives 6, 1); a part that is not a number counts as 0.
std::vector<long> versionNumbers(const std::string& version) {
  std::vector<long> numbers;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = version.find('.', start);
    // strtol gives 0 for an empty or non-numeric part, so "6." gives 6, 0. With no dot left, the
    // substring runs to the end of the text.
    numbers.push_back(std::strtol(version.substr(start, dot - start).c_str(), nullptr, 10));
    if (dot == std::string::npos) return numbers;
    start = dot + 1;
  }
}

// Compares two dotted versions numerically, part by part ("10.0" is above "4.0"; "4" equals "4.0").
int compareVersions(const std::string& a, const std::string& b) {
  std::vector<long> x = versionNumbers(a);
  std::vector<long> y = versionNumbers(b);
  // The shorter list is padded with zeros, so the vectors' lexicographic order compares part by
  // part. For example, "3.1.3" against "4.0" compares {3,1,3} with {4,0,0} and gives -1.
  x.resize(std::max(x.size(), y.size()));
  y.resize(x.size());
  return x < y ? -1 : (x == y ? 0 : 1);
}

}  // namespace

KeychainWrapper::KeychainWrapper(farview::device::Keychain& keychain, std::string service, std::string systemVersion)
    : m_keychain(keychain), m_service(std::move(service)), m_unlockedOnly(compareVersions(systemVersion, "4.0") >= 0) {}

farview::device::Keychain::Query KeychainWrapper::setupSearchDirectoryForIdentifier(
    const std::string& identifier) const {
  // The identifier serves as both generic attribute and account, so every method addresses the
  // same single item.
  return {m_service, identifier, identifier};
}

std::optional<std::string> KeychainWrapper::searchKeychainCopyMatchingIdentifier(const std::string& identifier,
                                                                                 int* status) {
  std::string data;
  const int answer = m_keychain.copyMatching(setupSearchDirectoryForIdentifier(identifier), &data);
  // status is written before the success check, so the caller gets the keychain's answer even when
  // no data comes back.
  if (status != nullptr) *status = answer;
  if (answer != farview::device::Keychain::STATUS_SUCCESS) return std::nullopt;
  return data;
}

std::optional<std::string> KeychainWrapper::keychainStringFromMatchingIdentifier(const std::string& identifier,
                                                                                int* status) {
  std::optional<std::string> data = searchKeychainCopyMatchingIdentifier(identifier, status);
  // Bytes that are not valid UTF-8 give none while status still reports success.
  if (!data || !farview::device::isValidUtf8(*data)) return std::nullopt;
  return data;
}

bool KeychainWrapper::createKeychainValue(const std::string& value, const std::string& identifier) {
  const int status = m_keychain.add(setupSearchDirectoryForIdentifier(identifier), value, m_unlockedOnly);
  if (status == farview::device::Keychain::STATUS_SUCCESS) return true;
  // A duplicate turns the add into an update, so creating twice leaves the second value stored.
  if (status == farview::device::Keychain::STATUS_DUPLICATE_ITEM) return updateKeychainValue(value, identifier);
  return false;
}

bool KeychainWrapper::updateKeychainValue(const std::string& value, const std::string& identifier) {
  return m_keychain.update(setupSearchDirectoryForIdentifier(identifier), value) ==
         farview::device::Keychain::STATUS_SUCCESS;
}

void KeychainWrapper::deleteItemFromKeychainWithIdentifier(const std::string& identifier) {
  m_keychain.remove(setupSearchDirectoryForIdentifier(identifier));
}
