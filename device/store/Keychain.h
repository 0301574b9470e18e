#pragma once
// The device keychain: generic-password items, found by their service, generic attribute and account;
// their data are bytes. Answers with the status codes of the phone's keychain.
//
// Two stores keep the items. The file store: one binary property list of mode 0600 inside a 0700
// folder, read afresh and written back (temporary file, then rename) by each operation. The file is
// outside input: opened without blocking, read within kMaxFileBytes, and never through a symbolic
// link. A damaged file (bytes that are no item list, a link, a FIFO, a folder in its place) is moved
// aside once, never deleted, with one line that says where, and the keychain starts empty. A file
// that could not be read for a passing reason (no descriptor left, no permission, an I/O error) stays
// as it is: operations fail with STATUS_IO, writing nothing, until a read succeeds. A file that cannot
// be written or read, or a damaged one that cannot be moved, gives one line when that starts and one
// when it ends, however many operations fail between. The desktop's
// keyring (see Keyring), when one is given: it then keeps the items, found by service and account (the
// generic attribute is the account for every item the system makes), and the file holds only what the
// keyring refused. At the first operation every item of the file moves into the keyring and leaves the
// file. While the file cannot be read (a passing reason), the keyring answers reads, but adds, updates
// and removals fail with STATUS_IO as the file store's do: the file may hold a copy of the item that
// would move over what the keyring was told, at this start or a later one. Reads look in the file
// first, so that a value written there while the keyring refused is the one read, and moved, at the
// next chance.
// The first refusal of the keyring (locked, dismissed prompt, error, no answer within its bound) is
// logged in one line, and the keyring is not asked again while this object lives: nothing moves, what
// the keyring holds cannot be read, and writes go to the file, or (RefusedWrites::Fail) fail with
// STATUS_INTERACTION_NOT_ALLOWED. An item is never deleted from one store before the other holds it.
// Threads: any; m_mutex serialises the operations of this object.

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "device/RepeatedFailure.h"
#include "device/store/Keyring.h"
#include "device/store/PropertyList.h"

namespace farview::device {

class Keychain {
 public:
  static constexpr int STATUS_SUCCESS = 0;
  static constexpr int STATUS_IO = -36;
  static constexpr int STATUS_PARAM = -50;
  static constexpr int STATUS_DUPLICATE_ITEM = -25299;
  static constexpr int STATUS_ITEM_NOT_FOUND = -25300;
  static constexpr int STATUS_INTERACTION_NOT_ALLOWED = -25308;  // the keyring refused
  static constexpr int STATUS_DECODE = -26275;  // the keychain file is damaged and could not be moved aside

  // A keychain file longer than this is damaged.
  static constexpr std::size_t kMaxFileBytes = 1 << 20;

  struct Query {
    std::string service;
    std::string generic;
    std::string account;
  };

  // What becomes of a write that the keyring refuses.
  enum class RefusedWrites { GoToFile, Fail };

  // The file store alone.
  explicit Keychain(std::filesystem::path file) : m_file(std::move(file)) {}
  // The keyring, with the file as above; without a keyring (null), the file store alone.
  Keychain(std::filesystem::path file, std::shared_ptr<Keyring> keyring, RefusedWrites refusedWrites)
      : m_file(std::move(file)), m_keyring(std::move(keyring)), m_refusedWrites(refusedWrites) {}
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
  // The file store's operations, with m_mutex held.
  int fileAdd(const Query& query, const std::string& data, bool accessibleWhenUnlocked);
  int fileCopyMatching(const Query& query, std::string* data);
  int fileUpdate(const Query& query, const std::string& data);
  int fileRemove(const Query& query);
  // Runs `operation` on the item list read from the file; the file's status when it cannot be read.
  template <typename Operation>
  int withItems(Operation&& operation);
  // The item list (an array of dictionaries) from the file: an empty one when there is none or when a
  // damaged one was moved aside; null with `status` set when it cannot be read.
  PlistPtr loadItems(int* status);
  int saveItems(plist_t items);

  // With m_mutex held: whether the keyring is there to ask; at the first call that reads the file,
  // moves the file's items into it.
  bool keyringUsable();
  // With m_mutex held, the keyring usable: STATUS_SUCCESS when it may be written, STATUS_IO while the
  // file's items have not moved because it could not be read.
  int keyringWritable() const;
  // Moves the file's items into the keyring: STATUS_SUCCESS once the file was read, else the status of
  // the file's read (STATUS_IO: not read this time; STATUS_DECODE: damaged and not moved aside).
  int moveFileItems();
  // The keyring refused: logs it once and stops asking it.
  void keyringRefused();
  // The status of a keyring's answer: success, `notFound`, or after a refusal (which keyringRefused
  // notes) `refused`.
  int answered(Keyring::Answer answer, int notFound, int refused);
  // A write the keyring refused: to the file (an add or an update there), or refused.
  int refusedWrite(const Query& query, const std::string& data, bool inFile);

  const std::filesystem::path m_file;
  const std::shared_ptr<Keyring> m_keyring;  // null: the file store alone
  const RefusedWrites m_refusedWrites = RefusedWrites::GoToFile;
  std::mutex m_mutex;
  bool m_moved = false;    // guarded by m_mutex: the file was read and its items moved (or tried)
  int m_fileStatus = STATUS_SUCCESS;  // guarded by m_mutex: moveFileItems' last answer
  bool m_refused = false;  // guarded by m_mutex: the keyring refused once; it is not asked again
  RepeatedFailure m_unreadable;  // a file that stays in place unread
  RepeatedFailure m_unwritable;  // the file cannot be written
};

}  // namespace farview::device
