/*
 * Keeps generic-password items in a keyring when one is given, and otherwise in a property-list
 * file holding an array of dictionaries. When a keyring is present, the file holds items that were
 * saved while the keyring refused. Every public call takes m_mutex and asks keyringUsable, which
 * moves the file's items into the keyring on first use. Once the keyring refuses, keyringRefused
 * marks it unusable for the rest of the process, and m_refusedWrites then sends writes to the file
 * or fails them. File work goes through withItems, which reads the whole list (loadItems) and, on
 * a change, writes it back whole (saveItems).
 */
#include "device/store/Keychain.h"

#include <vector>

#include "device/ProgramLine.h"
#include "device/store/DataFolder.h"
#include "device/store/Keyring.h"
#include "device/store/PropertyList.h"

namespace farview::device {
namespace {

bool matches(plist_t item, const Keychain::Query& query) {
  // An entry that is no dictionary never matches; the file key is service, generic and account,
  // and all three must be equal.
  return plist_get_node_type(item) == PLIST_DICT &&
         plistString(plist_dict_get_item(item, "service")) == query.service &&
         plistData(plist_dict_get_item(item, "generic")) == query.generic &&
         plistData(plist_dict_get_item(item, "account")) == query.account;
}

// The index of the matching item, or -1.
int findItem(plist_t items, const Keychain::Query& query) {
  const std::uint32_t count = plist_array_get_size(items);
  for (std::uint32_t i = 0; i < count; ++i) {
    // The first match wins; a later duplicate is never found.
    if (matches(plist_array_get_item(items, i), query)) return static_cast<int>(i);
  }
  return -1;
}

// The keyring key drops `generic`, so two queries that differ only there name the same keyring
// item.
Keyring::Item keyringItem(const Keychain::Query& query) { return {query.service, query.account}; }

}  // namespace

PlistPtr Keychain::loadItems(int* status) {
  *status = STATUS_SUCCESS;
  LocalFileProblem problem;
  // Never through a link: what is saved would replace the link, not what it points at.
  PlistPtr items = readPropertyListFile(m_file, {kMaxFileBytes, false, {}}, PLIST_ARRAY, "a list of keychain items",
                                        &problem);
  // A successful read leaves the default fate, Missing, so a read list and an absent file share
  // one case: the list, or a new empty one.
  const UnreadStoreFile unread = items ? UnreadStoreFile{} : settleUnreadStoreFile(m_file, problem);
  switch (unread.fate) {
    case UnreadStoreFile::Fate::Missing:
      m_unreadable.succeeded("keychain: the keychain file " + m_file.string() + " is usable again");
      return items ? std::move(items) : PlistPtr(plist_new_array());
    case UnreadStoreFile::Fate::MovedAside:
      writeProgramLine("keychain: the keychain file is damaged (" + problem.text + "); moved aside to " +
                       unread.aside.string() + ", the keychain starts empty");
      return PlistPtr(plist_new_array());
    // A damaged file that stays returns STATUS_DECODE; a file not read this time returns
    // STATUS_IO; keyringWritable blocks keyring writes only for the second.
    case UnreadStoreFile::Fate::NotMoved:
      m_unreadable.failed("keychain: the keychain file is damaged (" + problem.text + ") and cannot be moved aside (" +
                          unread.whyNotMoved + "); nothing is kept in it until it is removed");
      *status = STATUS_DECODE;
      return nullptr;
    case UnreadStoreFile::Fate::Kept:
      break;
  }
  m_unreadable.failed("keychain: the keychain file cannot be read (" + problem.text +
                      "); it is left as it is, and nothing is saved in the keychain until it can be read");
  *status = STATUS_IO;
  return nullptr;
}

int Keychain::saveItems(plist_t items) {
  std::string problem;
  if (writeStorePropertyList(m_file, items, kMaxFileBytes, &problem)) {
    m_unwritable.succeeded("keychain: " + m_file.string() + " is written again");
    return STATUS_SUCCESS;
  }
  m_unwritable.failed("keychain: " + problem + "; what is saved in the keychain is not kept");
  return STATUS_IO;
}

template <typename Operation>
int Keychain::withItems(Operation&& operation) {
  int status = STATUS_SUCCESS;
  // The operation runs only on a loaded list; otherwise loadItems' status is the answer and
  // nothing is written.
  PlistPtr items = loadItems(&status);
  return items ? operation(items.get()) : status;
}

// The file store.

int Keychain::fileAdd(const Query& query, const std::string& data, bool accessibleWhenUnlocked) {
  return withItems([&](plist_t items) {
    // A duplicate key is refused before anything changes; the flag adds "accessible" only when
    // true.
    if (findItem(items, query) >= 0) return STATUS_DUPLICATE_ITEM;
    plist_t item = plist_new_dict();
    plist_dict_set_item(item, "class", plist_new_string("genp"));
    plist_dict_set_item(item, "service", plist_new_string(query.service.c_str()));
    plist_dict_set_item(item, "generic", plist_new_data(query.generic.data(), query.generic.size()));
    plist_dict_set_item(item, "account", plist_new_data(query.account.data(), query.account.size()));
    plist_dict_set_item(item, "data", plist_new_data(data.data(), data.size()));
    if (accessibleWhenUnlocked) plist_dict_set_item(item, "accessible", plist_new_string("whenUnlocked"));
    plist_array_append_item(items, item);
    return saveItems(items);
  });
}

int Keychain::fileCopyMatching(const Query& query, std::string* data) {
  return withItems([&](plist_t items) {
    const int index = findItem(items, query);
    if (index < 0) return STATUS_ITEM_NOT_FOUND;
    std::optional<std::string> bytes = plistData(plist_dict_get_item(plist_array_get_item(items, index), "data"));
    // An item without "data", or with a non-data value there, answers STATUS_DECODE.
    if (!bytes) return STATUS_DECODE;
    *data = *bytes;
    return STATUS_SUCCESS;
  });
}

int Keychain::fileUpdate(const Query& query, const std::string& data) {
  return withItems([&](plist_t items) {
    const int index = findItem(items, query);
    if (index < 0) return STATUS_ITEM_NOT_FOUND;
    // Setting "data" replaces the old value in place; the whole list is then written again.
    plist_dict_set_item(plist_array_get_item(items, index), "data", plist_new_data(data.data(), data.size()));
    return saveItems(items);
  });
}

int Keychain::fileRemove(const Query& query) {
  return withItems([&](plist_t items) {
    const int index = findItem(items, query);
    if (index < 0) return STATUS_ITEM_NOT_FOUND;
    plist_array_remove_item(items, static_cast<std::uint32_t>(index));
    return saveItems(items);
  });
}

// The keyring, the file holding what it refused.

bool Keychain::keyringUsable() {
  // With no keyring, or after a refusal, only the file is used. The move is retried on each call
  // until it succeeds, and its status stays in m_fileStatus for keyringWritable. The result is
  // read again afterwards because the move itself may have refused.
  if (!m_keyring || m_refused) return false;
  if (!m_moved) {
    m_fileStatus = moveFileItems();
    m_moved = m_fileStatus == STATUS_SUCCESS;
  }
  return !m_refused;
}

int Keychain::keyringWritable() const {
  // The file may hold a copy of the item that would move over what the keyring is told now, or bring
  // back one removed now, when it reads again, at this start or a later one. A damaged file that could
  // not be moved aside holds nothing to lose.
  return m_fileStatus == STATUS_IO ? STATUS_IO : STATUS_SUCCESS;
}

int Keychain::moveFileItems() {
  // STATUS_IO stays only when the operation never ran (the list could not be read); then
  // loadItems' status is returned and m_moved stays false.
  int status = STATUS_IO;
  const int loaded = withItems([&](plist_t items) {
    status = STATUS_SUCCESS;
    std::vector<std::uint32_t> moved;
    const std::uint32_t count = plist_array_get_size(items);
    for (std::uint32_t i = 0; i < count; ++i) {
      plist_t item = plist_array_get_item(items, i);
      if (plist_get_node_type(item) != PLIST_DICT) continue;
      const std::optional<std::string> service = plistString(plist_dict_get_item(item, "service"));
      const std::optional<std::string> account = plistData(plist_dict_get_item(item, "account"));
      const std::optional<std::string> data = plistData(plist_dict_get_item(item, "data"));
      // Entries that lack service, account or data are skipped and stay in the file.
      if (!service || !account || !data) continue;
      if (m_keyring->store({*service, *account}, *data) != Keyring::Answer::Done) {
        keyringRefused();
        break;
      }
      moved.push_back(i);
    }
    if (moved.empty()) return STATUS_SUCCESS;
    // Removal runs from the highest index down, so earlier indices stay valid: with {1, 3} moved,
    // removing 1 first would shift item 3 to index 2.
    for (auto at = moved.rbegin(); at != moved.rend(); ++at) plist_array_remove_item(items, *at);
    return saveItems(items);
  });
  // A file that could not be read is tried again at the next operation.
  return status == STATUS_SUCCESS ? status : loaded;
}

void Keychain::keyringRefused() {
  // Only the first refusal is reported.
  if (m_refused) return;
  m_refused = true;
  const std::string rest = m_refusedWrites == RefusedWrites::GoToFile
                               ? "what is saved goes to " + m_file.string()
                               : "nothing can be saved";
  writeProgramLine("keychain: the keyring refused (" + m_keyring->refusal() +
                   "): until the next start, items stay where they are and " + rest);
}

int Keychain::answered(Keyring::Answer answer, int notFound, int refused) {
  switch (answer) {
    case Keyring::Answer::Done:
      return STATUS_SUCCESS;
    case Keyring::Answer::NotFound:
      return notFound;
    case Keyring::Answer::Refused:
      break;
  }
  keyringRefused();
  return refused;
}

int Keychain::refusedWrite(const Query& query, const std::string& data, bool inFile) {
  // inFile picks between updating the file's existing copy and adding a new one marked accessible
  // when unlocked.
  if (m_refusedWrites == RefusedWrites::Fail) return STATUS_INTERACTION_NOT_ALLOWED;
  return inFile ? fileUpdate(query, data) : fileAdd(query, data, true);
}

int Keychain::add(const Query& query, const std::string& data, bool accessibleWhenUnlocked) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!keyringUsable()) {
    // With no keyring at all the file is the store and keeps the caller's flag; with a refused
    // keyring, refusedWrite decides.
    return m_keyring ? refusedWrite(query, data, false) : fileAdd(query, data, accessibleWhenUnlocked);
  }
  if (const int unread = keyringWritable(); unread != STATUS_SUCCESS) return unread;
  std::string existing;
  // A copy left in the file while the keyring refused counts as a duplicate, as does one the
  // keyring already holds; only NotFound leads to a store.
  if (fileCopyMatching(query, &existing) == STATUS_SUCCESS) return STATUS_DUPLICATE_ITEM;
  Keyring::Answer answer = m_keyring->lookup(keyringItem(query), &existing);
  if (answer == Keyring::Answer::Done) return STATUS_DUPLICATE_ITEM;
  if (answer == Keyring::Answer::NotFound) answer = m_keyring->store(keyringItem(query), data);
  if (answer == Keyring::Answer::Done) return STATUS_SUCCESS;
  keyringRefused();
  return refusedWrite(query, data, false);
}

int Keychain::copyMatching(const Query& query, std::string* data) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const bool keyring = keyringUsable();
  // The file is read even when the keyring is usable, because a copy there was written while the
  // keyring refused.
  const int inFile = fileCopyMatching(query, data);
  if (!keyring) return inFile;
  if (inFile == STATUS_SUCCESS) {
    // Written to the file while the keyring refused: it moves now, and this value is the newest.
    if (m_keyring->store(keyringItem(query), *data) == Keyring::Answer::Done) {
      fileRemove(query);
    } else {
      keyringRefused();
    }
    return STATUS_SUCCESS;
  }
  // A keyring NotFound returns the file's answer. A refusal returns INTERACTION_NOT_ALLOWED when
  // the file held nothing, else the file's error; for example, STATUS_IO from the file stays
  // STATUS_IO.
  return answered(m_keyring->lookup(keyringItem(query), data), inFile,
                  inFile == STATUS_ITEM_NOT_FOUND ? STATUS_INTERACTION_NOT_ALLOWED : inFile);
}

int Keychain::update(const Query& query, const std::string& data) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!keyringUsable()) return m_keyring ? refusedWrite(query, data, true) : fileUpdate(query, data);
  if (const int unread = keyringWritable(); unread != STATUS_SUCCESS) return unread;
  std::string existing;
  const int inFile = fileCopyMatching(query, &existing);
  Keyring::Answer answer = Keyring::Answer::Done;
  // A copy in the file proves the item exists, so the keyring lookup is skipped; otherwise a
  // keyring NotFound returns the file's answer.
  if (inFile != STATUS_SUCCESS) {
    answer = m_keyring->lookup(keyringItem(query), &existing);
    if (answer == Keyring::Answer::NotFound) return inFile;
  }
  if (answer == Keyring::Answer::Done) answer = m_keyring->store(keyringItem(query), data);
  if (answer == Keyring::Answer::Done) {
    // After the keyring holds the new value, the older file copy is removed so a later read cannot
    // bring it back.
    if (inFile == STATUS_SUCCESS) fileRemove(query);
    return STATUS_SUCCESS;
  }
  keyringRefused();
  // The file copy, when there is one, is updated; otherwise a new file item is added.
  return refusedWrite(query, data, inFile == STATUS_SUCCESS);
}

int Keychain::remove(const Query& query) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const bool keyring = keyringUsable();
  if (keyring) {
    if (const int unread = keyringWritable(); unread != STATUS_SUCCESS) return unread;
  }
  // The file copy goes first; the keyring is cleared only when it is usable.
  const int inFile = fileRemove(query);
  if (!keyring) return inFile;
  const Keyring::Answer answer = m_keyring->clear(keyringItem(query));
  // Keyring NotFound returns the file's result, so an item held only in the file counts as
  // removed. After a refusal, success holds only when the file removal succeeded.
  return answered(answer, inFile,
                  inFile == STATUS_SUCCESS ? STATUS_SUCCESS : STATUS_INTERACTION_NOT_ALLOWED);
}

}  // namespace farview::device
