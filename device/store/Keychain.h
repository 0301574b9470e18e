#pragma once
// The device keychain: generic-password items kept in one binary property list of mode 0600 inside a
// 0700 folder. An item is found by its service, generic attribute and account; its data are bytes.
// Each operation reads the file afresh and writes it back (temporary file, then rename), and answers
// with the status codes of the phone's keychain.
// Threads: any; m_mutex serialises the operations of this object.

#include <filesystem>
#include <mutex>
#include <string>

namespace farview::device {

class Keychain {
 public:
  static constexpr int STATUS_SUCCESS = 0;
  static constexpr int STATUS_IO = -36;
  static constexpr int STATUS_PARAM = -50;
  static constexpr int STATUS_DUPLICATE_ITEM = -25299;
  static constexpr int STATUS_ITEM_NOT_FOUND = -25300;
  static constexpr int STATUS_DECODE = -26275;  // the keychain file is damaged; it is left as it is

  struct Query {
    std::string service;
    std::string generic;
    std::string account;
  };

  explicit Keychain(std::filesystem::path file) : m_file(std::move(file)) {}
  Keychain(const Keychain&) = delete;
  Keychain& operator=(const Keychain&) = delete;

  // Adds an item; STATUS_DUPLICATE_ITEM when one matches the query already.
  int add(const Query& query, const std::string& data, bool accessibleWhenUnlocked);
  // The data of the matching item; STATUS_ITEM_NOT_FOUND when none.
  int copyMatching(const Query& query, std::string* data);
  // Replaces the data of the matching item; STATUS_ITEM_NOT_FOUND when none.
  int update(const Query& query, const std::string& data);
  int remove(const Query& query);

  const std::filesystem::path& file() const { return m_file; }

 private:
  // Runs `operation` on the item list read from the file, with m_mutex held; the file's status when
  // it cannot be read.
  template <typename Operation>
  int withItems(Operation&& operation);

  const std::filesystem::path m_file;
  std::mutex m_mutex;
};

}  // namespace farview::device
