/*
 * Keeps the application's settings tree: defaults from a bundled property list, overlaid by a
 * saved property list in the Documents folder, with password items held in the keychain instead of
 * the file. load builds the tree. save and saveValue first retry a saved file that could not be
 * read; then writeTree stores the passwords, drops them and every value equal to its default, and
 * writes the rest with the settings version. While the saved file cannot be read, writes are
 * refused, and a copy of the tree as loaded lets a later successful read fill in what was not
 * edited since. Three reporters log the failures and recoveries of the keychain, the write and the
 * saved file's read.
 */
#include "app/settings/ApplicationSettings.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <system_error>

#include "app/settings/SettingsNames.h"
#include "binding/KeychainWrapper.h"
#include "binding/TesseraBroker.h"
#include "device/Check.h"
#include "device/LocalFile.h"
#include "device/store/UserDefaults.h"
#include "device/ui/Bundle.h"

namespace farview::app {

namespace {

// The base Settings is built before any member, so it receives a context that already carries the
// version text; the bundle must be non-null.
SettingsContext withVersion(SettingsContext context, const device::Bundle* bundle) {
  FARVIEW_CHECK(bundle != nullptr);
  context.version = ApplicationSettings::versionText(*bundle);
  return context;
}

}  // namespace

// The reporters log through this object's log. load runs last, once the files and reporters are
// set, and needs a non-null keychain.
ApplicationSettings::ApplicationSettings(SettingsContext context, ApplicationSettingsFiles files)
    : Settings(withVersion(std::move(context), files.bundle), {}),
      m_files(std::move(files)),
      m_passwordsRefused([this](const std::string& line) { log(line); }),
      m_unwritten([this](const std::string& line) { log(line); }),
      m_savedFileUnreadable([this](const std::string& line) { log(line); }) {
  FARVIEW_CHECK(m_files.keychain != nullptr);
  load();
}

// Example: short version "2.1" and bundle version "57" give "2.1 (57)"; a missing short version
// gives " (57)".
std::string ApplicationSettings::versionText(const device::Bundle& bundle) {
  return bundle.infoString("CFBundleShortVersionString").value_or("") + " (" + bundle.version() + ")";
}

// Parses like atoi but saturates: leading spaces, one optional sign, then digits up to the first
// non-digit. The magnitude is capped at INT_MAX + 1, so the final clamp maps it: "12.5" gives 12,
// "x" gives 0, "99999999999" gives INT_MAX and "-2147483648" gives INT_MIN.
int ApplicationSettings::leadingInteger(const std::string& text) {
  std::size_t at = 0;
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  long long value = 0;
  for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at) {
    value = std::min<long long>(value * 10 + (text[at] - '0'), static_cast<long long>(INT_MAX) + 1);
  }
  if (negative) value = -value;
  return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

// The uid item's value never comes from the tree but from the broker. With no broker or an empty
// uid it has no value, so a subtraction removes it like any other absent value.
std::optional<std::string> ApplicationSettings::itemValue(const SettingsItem& item) const {
  if (item.name != kUid) return Settings::itemValue(item);
  if (!m_broker) return std::nullopt;
  std::string uid = m_broker->uid();
  if (uid.empty()) return std::nullopt;
  return uid;
}

// Files.

device::PlistPtr ApplicationSettings::applicationDefaultPlistFromFile(const std::string& name) const {
  // Reads the bundle resource name.plist, capped at kMaxPlistBytes. A missing, unreadable or
  // unparsable resource is logged and gives null.
  device::LocalFileProblem problem;
  const std::optional<std::string> bytes =
      m_files.bundle->contentsOfResource(name, "plist", device::Bundle::kMaxPlistBytes, &problem);
  if (!bytes) {
    log(problem.missing ? "Data file not returned." : "Plist not returned, error: " + problem.text);
    return nullptr;
  }
  device::PlistPtr plist = device::parsePropertyList(*bytes);
  if (!plist) log("Plist not returned, error: " + name + ".plist is not a property list");
  return plist;
}

std::filesystem::path ApplicationSettings::documentPath(const std::string& fileName) const {
  return m_files.dataFolder.documentsPath() / fileName;
}

std::optional<std::string> ApplicationSettings::readDocument(const std::string& fileName,
                                                             device::LocalFileProblem* problem) const {
  // Read where it is, no folder made or changed on the way: a missing folder is a missing file, and one
  // that cannot be entered leaves the file unread, as the file's own open would.
  return device::readLocalFile(documentPath(fileName).string(), {kMaxSavedFileBytes, true, {}}, problem);
}

// The problem stays local: any failure simply gives nullopt.
std::optional<std::string> ApplicationSettings::applicationDataFromFile(const std::string& fileName) const {
  device::LocalFileProblem problem;
  return readDocument(fileName, &problem);
}

device::PlistPtr ApplicationSettings::applicationPlistFromFile(const std::string& fileName) const {
  device::LocalFileProblem problem;
  device::PlistPtr plist = documentPlist(fileName, &problem);
  if (!plist) log(failureLine(problem));
  return plist;
}

// Every null result leaves problem set: either the read's own problem, or a parse or length
// problem with missing false.
device::PlistPtr ApplicationSettings::documentPlist(const std::string& fileName,
                                                   device::LocalFileProblem* problem) const {
  std::optional<std::string> bytes = readDocument(fileName, problem);
  if (!bytes) return nullptr;
  device::PlistPtr plist = device::parsePropertyList(*bytes);
  if (!plist) {
    *problem = device::LocalFileProblem{false, fileName + " is not a property list", "is not a property list"};
  } else if (std::optional<std::string> reason = device::longerWrittenOut(plist.get(), kMaxSavedFileBytes)) {
    // A save writes it back: one that could never be saved whole counts as too long.
    *problem = device::LocalFileProblem{false, fileName + " " + *reason, *reason};
    plist.reset();
  }
  return plist;
}

// A missing file gives a fixed line without its name; any other problem gives its own text.
std::string ApplicationSettings::failureLine(const device::LocalFileProblem& problem) {
  return problem.missing ? "Data file not returned in documents" : "Plist not found, error: " + problem.text;
}

void ApplicationSettings::settleUnread(const std::string& fileName, const device::LocalFileProblem& problem) const {
  if (!problem.damaged()) return;  // a missing file or one kept through a passing error: nothing to say or move
  // Only a file that was moved aside, or that could not be moved, is logged; any other fate is
  // silent.
  const device::UnreadStoreFile unread = device::settleUnreadStoreFile(documentPath(fileName), problem);
  if (unread.fate == device::UnreadStoreFile::Fate::MovedAside) {
    log("Settings: \"" + fileName + "\" is damaged; moved aside to " + unread.aside.string());
  } else if (unread.fate == device::UnreadStoreFile::Fate::NotMoved) {
    log("Settings: \"" + fileName + "\" is damaged and cannot be moved aside (" + unread.whyNotMoved + ")");
  }
}

bool ApplicationSettings::writeApplicationPlist(plist_t plist, const std::string& fileName,
                                                std::string* problem) const {
  // An empty path means there is no Documents folder; writableDocuments has already logged it and
  // filled problem.
  const std::filesystem::path documents = writableDocuments(problem);
  // Never longer than a load reads.
  return !documents.empty() &&
         device::writeStorePropertyList(documents / fileName, plist, kMaxSavedFileBytes, problem);
}

bool ApplicationSettings::writeApplicationData(std::string_view bytes, const std::string& fileName,
                                               std::string* problem) const {
  const std::filesystem::path documents = writableDocuments(problem);
  // Written atomically, without the saved file's length cap.
  return !documents.empty() && device::writeFileAtomically(documents / fileName, bytes, problem);
}

// Returns an empty path on failure; problem may be null.
std::filesystem::path ApplicationSettings::writableDocuments(std::string* problem) const {
  std::filesystem::path documents = m_files.dataFolder.documents();
  if (documents.empty()) {
    log("Documents directory not found!");
    if (problem != nullptr) *problem = "no Documents folder";
  }
  return documents;
}

// Subtracting the defaults.

void ApplicationSettings::subtractSettings(SectionList& sections, const SectionList& defaults) const {
  // Walks backwards, so erasing index i never shifts an entry still to be visited. Sections match
  // defaults by name. One without a default counterpart is kept whole; one left with no items is
  // dropped.
  for (std::size_t i = sections.size(); i-- > 0;) {
    SettingsSection& section = *sections[i];
    auto match = std::find_if(defaults.begin(), defaults.end(),
                              [&](const SectionRef& candidate) { return candidate->name == section.name; });
    if (match == defaults.end()) continue;
    subtractSection(section.items, (*match)->items);
    if (section.items.empty()) sections.erase(sections.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

void ApplicationSettings::subtractSection(std::vector<ItemRef>& items, const std::vector<ItemRef>& defaults) const {
  // Items match defaults by name, and unmatched ones stay. A matched item with no value is
  // removed. A plain item goes when its value equals the default's, e.g. "On" against "On". A
  // nested list recurses, against an empty list when the default has none, and goes once emptied.
  // For the uid item both sides read the broker, so a matched uid item is always dropped.
  for (std::size_t i = items.size(); i-- > 0;) {
    SettingsItem& item = *items[i];
    auto match = std::find_if(defaults.begin(), defaults.end(),
                              [&](const ItemRef& candidate) { return candidate->name == item.name; });
    if (match == defaults.end()) continue;
    bool remove = false;
    if (SectionList* nested = std::get_if<SectionList>(&item.value)) {
      const SectionList* defaultNested = itemSections(**match);
      subtractSettings(*nested, defaultNested != nullptr ? *defaultNested : SectionList());
      remove = nested->empty();
    } else {
      const std::optional<std::string> value = itemValue(item);
      remove = !value || value == itemValue(**match);
    }
    if (remove) items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

// Reading.

ApplicationSettings::Defaults ApplicationSettings::readDefaults() const {
  // On a missing or non-dictionary resource the Defaults are returned as constructed.
  Defaults defaults;
  device::PlistPtr plist = applicationDefaultPlistFromFile(kDefaultsResource);
  if (!plist) return defaults;
  if (plist_get_node_type(plist.get()) != PLIST_DICT) {
    log("Settings: \"Settings.plist\" is not a dictionary; no defaults");
    return defaults;
  }
  plist_t version = plist_dict_get_item(plist.get(), "Version");
  if (version != nullptr && plist_get_node_type(version) == PLIST_UINT) {
    uint64_t number = 0;
    plist_get_uint_val(version, &number);
    // A Version above INT_MAX is held at INT_MAX; a missing or non-integer one leaves the
    // constructed version.
    defaults.version = static_cast<int>(std::min<uint64_t>(number, INT_MAX));
  } else {
    log("Settings: \"Settings.plist\" has no integer \"Version\"");
  }
  auto logLine = [this](const std::string& line) { log(line); };
  defaults.sections = sectionsFromPlist(plist_dict_get_item(plist.get(), "Settings"), logLine);
  return defaults;
}

ApplicationSettings::SavedFile ApplicationSettings::readSavedFile(bool atLoad) {
  auto logLine = [this](const std::string& line) { log(line); };
  SavedFile saved;
  device::PlistPtr plist;
  std::optional<UnreadFile> unread;
  // Tries the current file, then the earlier one. The first that parses to a dictionary or an
  // array wins and ends the loop.
  for (const char* file : {kSavedFile, kEarlierSavedFile}) {
    device::LocalFileProblem problem;
    plist = documentPlist(file, &problem);
    if (plist) {
      const plist_type kind = plist_get_node_type(plist.get());
      if (kind != PLIST_DICT && kind != PLIST_ARRAY) {
        log(std::string("Settings: \"") + file + "\" is neither a dictionary nor an array; not used");
        plist.reset();
        problem = device::LocalFileProblem{false, std::string(file) + " is neither a dictionary nor an array",
                                           "is neither a dictionary nor an array"};
      }
    } else if (problem.passing && !unread) {
      // Said once while it lasts: each save reads it again first.
      unread = UnreadFile{file, problem.text};
      m_savedFileUnreadable.failed(failureLine(problem));
    } else if (atLoad || (file == kSavedFile && !problem.missing)) {
      log(failureLine(problem));
    }
    if (plist) {
      // load deletes the earlier file only when the current one supplied the values.
      saved.fromSavedFile = file == kSavedFile;
      break;
    }
    // A damaged file is kept for a person to look at, and the next save writes a fresh one in its place;
    // one that could not be read this time stays, and nothing is written over it until it is read.
    settleUnread(file, problem);
  }
  // A recovery is reported only when the previous read recorded an unread file and this one
  // recorded none.
  if (!unread && m_savedFileUnread) {
    m_savedFileUnreadable.succeeded("Settings: \"" + m_savedFileUnread->file + "\" is read again");
  }
  // Each read replaces the state. The current file may fail in passing while the earlier file
  // supplies the values; writes then stay refused all the same.
  m_savedFileUnread = std::move(unread);
  // True when either file parsed to a dictionary or an array.
  m_savedFileRead = static_cast<bool>(plist);
  if (!plist) return saved;
  saved.read = true;
  if (plist_get_node_type(plist.get()) == PLIST_ARRAY) {
    // The old form: a bare array of whole sections, whose values equal to the old defaults go.
    saved.sections = sectionsFromPlist(plist.get(), logLine);
    SectionList oldDefaults;
    // A missing old-defaults resource leaves the list empty, so nothing is subtracted.
    if (device::PlistPtr old = applicationDefaultPlistFromFile(kOldDefaultsResource)) {
      oldDefaults = sectionsFromPlist(old.get(), logLine);
    }
    subtractSettings(saved.sections, oldDefaults);
  } else {
    // The dictionary's Version is not read here; load takes the tree's version from the defaults.
    saved.sections = sectionsFromPlist(plist_dict_get_item(plist.get(), "Settings"), logLine);
  }
  return saved;
}

// Fills each password item of settings from the keychain, looked up by passwordIdentifier. A saved
// string value marks the password as in the clear and skips the lookup. A not-found status leaves
// the merged value. Any other failure records the current value in unread, so writeTree can tell
// an unedited unknown password from an edit. Returns whether any password was in the clear.
bool ApplicationSettings::restorePasswords(Settings& settings, const SectionList& saved,
                                           UnreadPasswords& unread) const {
  const Settings savedView(context(), saved);
  bool inTheClear = false;
  forEachItem(settings.plistSettings(), [&](SettingsItem& item) {
    if (settings.itemType(item) != kPasswordKind) return;
    ItemRef savedItem = savedView.getItemByName(item.name);
    if (savedItem && std::holds_alternative<std::string>(savedItem->value)) {
      inTheClear = true;  // merged already; moved into the keychain by the rewrite
      return;
    }
    int status = device::Keychain::STATUS_SUCCESS;
    if (std::optional<std::string> stored =
            m_files.keychain->keychainStringFromMatchingIdentifier(passwordIdentifier(item.name), &status)) {
      settings.itemSet(item, *stored);
    } else if (status != device::Keychain::STATUS_ITEM_NOT_FOUND) {
      unread[item.name] = settings.itemValue(item);
    }
  });
  return inTheClear;
}

void ApplicationSettings::load(bool mayMigrate) {
  device::UserDefaults* userDefaults = context().userDefaults;
  int lastVersion = 0;
  // While the user defaults cannot be read, the version the files were saved by is not known.
  bool versionKnown = true;
  if (userDefaults != nullptr) {
    versionKnown = !userDefaults->unread();
    // A stored value outside the int range is clamped, not wrapped.
    lastVersion = static_cast<int>(
        std::clamp<std::int64_t>(userDefaults->integerForKey(kLastSettingsAppVersionKey).value_or(0), INT_MIN, INT_MAX));
  }
  Defaults defaults = readDefaults();
  SavedFile saved = readSavedFile(true);
  // Cleared before the tree is rebuilt; it is set again below only while the saved file still
  // cannot be read.
  m_treeOverUnreadFile.reset();
  if (saved.read) {
    // A saved file read with no recorded version, while the user defaults are readable, counts as
    // version 36, which makes it a candidate for the migration below.
    if (lastVersion == 0 && versionKnown) lastVersion = 36;
  } else if (userDefaults != nullptr) {
    // Recorded only when neither file could be read.
    userDefaults->setBool(kNoSavedSettingsKey, true);
    userDefaults->synchronize();
  }
  // The tree's version is always the defaults' version, never the saved file's.
  m_settingsVersion = defaults.version;
  setVersion(m_settingsVersion);
  setPlistSettings(std::move(defaults.sections));
  mergeSettings(saved.sections);

  // Passwords come after the merge: a keychain value overrides whatever the merge left, and a
  // failed lookup records the merged value.
  m_unreadPasswords.clear();
  const bool inTheClear = restorePasswords(*this, saved.sections, m_unreadPasswords);
  // Built without the saved file: once it can be read, what was not edited since takes its values.
  if (m_savedFileUnread) m_treeOverUnreadFile = deepCopy(plistSettings());
  if (inTheClear) {
    // A password in the clear goes into the keychain and out of the file at once.
    if (!writeTree(plistSettings(), m_unreadPasswords)) log("Settings: a saved password is still in the clear");
  } else if (saved.fromSavedFile) {
    // Superseded since the current file was written; it may hold passwords in the clear.
    std::error_code error;
    std::filesystem::remove(documentPath(kEarlierSavedFile), error);
  }

  // Files saved before the login kind existed: an e-mail meant an account login.
  if (mayMigrate && lastVersion == 36) {
    ItemRef email = getItemByName(kEmail);
    if (email && itemValue(*email)) saveSetting(kLoginVia, std::string("Account"));
  }
}

// Writing.

void ApplicationSettings::readUnreadSavedFile() {
  // Nothing to do when the last read succeeded and no load-time copy is waiting.
  if (!m_savedFileUnread && !m_treeOverUnreadFile) return;
  Defaults defaults = readDefaults();
  // A fresh read, which also updates m_savedFileUnread, with the quieter logging of later reads.
  SavedFile saved = readSavedFile(false);
  // Still unreadable: the copy is kept for the next try. Readable but no copy: no tree was ever
  // built without the file.
  if (m_savedFileUnread || !m_treeOverUnreadFile) return;
  Settings files(context(), std::move(defaults.sections));
  files.setVersion(defaults.version);
  files.mergeSettings(saved.sections);
  UnreadPasswords filesUnread;
  restorePasswords(files, saved.sections, filesUnread);
  // The tree as loaded; resetting the copy makes the fill below happen only once.
  const Settings loaded(context(), std::move(*m_treeOverUnreadFile));
  m_treeOverUnreadFile.reset();
  // Each plain item still equal to its load-time value takes the file's value, or loses its value
  // when the file has none. An item edited since keeps the edit, and a password the keychain could
  // not give is skipped. Example: a value of "30" at load that is still "30" while the file says
  // "45" becomes "45".
  forEachItem(plistSettings(), [&](SettingsItem& item) {
    if (std::holds_alternative<SectionList>(item.value) || filesUnread.contains(item.name)) return;
    const ItemRef before = loaded.getItemByName(item.name);
    if (!before || itemValue(*before) != itemValue(item)) return;  // edited since the load: the edit stays
    const ItemRef inFiles = files.getItemByName(item.name);
    const std::optional<std::string> value = inFiles ? itemValue(*inFiles) : std::nullopt;
    if (value != itemValue(item)) itemSet(item, value);
  });
}

bool ApplicationSettings::writeTree(const SectionList& tree, const UnreadPasswords& unreadPasswords) {
  if (m_savedFileUnread) {
    // Its values would be lost.
    m_unwritten.failed(std::string("Settings: \"") + kSavedFile + "\" was not written (\"" +
                       m_savedFileUnread->file + "\" cannot be read: " + m_savedFileUnread->why +
                       "); the changes are kept unsaved");
    return false;
  }
  bool stored = true;
  forEachItem(tree, [&](SettingsItem& item) {
    if (itemType(item) != kPasswordKind) return;
    const std::optional<std::string> value = itemValue(item);
    // Not known and not edited: what the keychain holds stays, read again by the next load.
    if (auto unread = unreadPasswords.find(item.name); unread != unreadPasswords.end() && unread->second == value) {
      return;
    }
    // The call comes before && stored, so each password is still tried after an earlier refusal;
    // an item with no value stores an empty string.
    stored = m_files.keychain->createKeychainValue(value.value_or(""), passwordIdentifier(item.name)) && stored;
  });
  // A refused password stops the write, because the written file drops every password item and
  // would lose it.
  if (!stored) {
    m_passwordsRefused.failed("Settings: the keychain did not take a password; the settings are not written");
    return false;
  }
  m_passwordsRefused.succeeded("Settings: the keychain takes the passwords again");
  // Works on a copy, so the live tree keeps its passwords and its default-valued items.
  SectionList reduced = deepCopy(tree);
  removeItemsOfType(reduced, kPasswordKind);
  // Defaults are read again from the bundle, so a value equal to the current default is left out
  // of the file and takes the default at the next load.
  subtractSettings(reduced, readDefaults().sections);

  device::PlistPtr file(plist_new_dict());
  // A negative version is written as 0, because the field is unsigned.
  plist_dict_set_item(file.get(), "Version", plist_new_uint(static_cast<uint64_t>(std::max(m_settingsVersion, 0))));
  plist_dict_set_item(file.get(), "Settings", sectionsToPlist(reduced).release());
  std::string problem;
  if (!writeApplicationPlist(file.get(), kSavedFile, &problem)) {
    m_unwritten.failed(std::string("Settings: \"") + kSavedFile + "\" was not written (" + problem +
                       "); the changes are kept unsaved");
    return false;
  }
  m_unwritten.succeeded(std::string("Settings: \"") + kSavedFile + "\" is written again");
  if (device::UserDefaults* userDefaults = context().userDefaults) {
    // Records the bundle version's leading integer, e.g. "37.2" gives 37; load compares this
    // against 36 for the migration.
    userDefaults->setInteger(kLastSettingsAppVersionKey, leadingInteger(m_files.bundle->version()));
    userDefaults->synchronize();
  }
  if (m_savedFileRead) {
    // It may hold passwords in the clear. Superseded by the saved file read, or read itself and written
    // now; one never read is left.
    std::error_code error;
    std::filesystem::remove(documentPath(kEarlierSavedFile), error);
  }
  return true;
}

bool ApplicationSettings::save() {
  // Fills unedited values from a saved file that has become readable, and refreshes the unread
  // state that writeTree checks.
  readUnreadSavedFile();
  if (!writeTree(plistSettings(), m_unreadPasswords)) return false;
  // The load after a save never migrates: the version it would compare was recorded just now.
  load(false);
  return true;
}

bool ApplicationSettings::saveValue(const std::string& name, const std::optional<std::string>& value) {
  // The file as last saved plus this value: edits still open on a settings screen stay unsaved.
  readUnreadSavedFile();
  Defaults defaults = readDefaults();
  SavedFile saved = readSavedFile(false);
  // Rebuilt the way load builds the tree: defaults, then the saved file, then keychain passwords.
  // Its own unreadPasswords keep the live tree's state out of this write.
  Settings lastSaved(context(), std::move(defaults.sections));
  lastSaved.setVersion(defaults.version);
  lastSaved.mergeSettings(saved.sections);
  UnreadPasswords unreadPasswords;
  restorePasswords(lastSaved, saved.sections, unreadPasswords);
  lastSaved.setSetting(name, value);
  const bool written = writeTree(lastSaved.plistSettings(), unreadPasswords);
  // The live tree takes the value even when the write failed, so the change is kept unsaved, as
  // writeTree's message says.
  setSetting(name, value);
  return written;
}

}  // namespace farview::app
