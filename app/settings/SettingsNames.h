#pragma once
// The names of the settings the application reads and writes, the settings files and the user-defaults
// keys of the settings.

namespace farview::app {

inline constexpr const char* kEmail = "Email";
inline constexpr const char* kPassword = "Password";
inline constexpr const char* kGroupId = "Group ID";
inline constexpr const char* kGroupPassword = "Group Password";
inline constexpr const char* kLoginVia = "Login Via";
inline constexpr const char* kLoggedIn = "Logged In";
inline constexpr const char* kLoggedInLastTime = "LoggedInLastTime";
inline constexpr const char* kLoggedInBefore = "LoggedInBefore";
inline constexpr const char* kVersion = "Version";
inline constexpr const char* kUid = "UID";

// The kind whose values live in the keychain, never in a settings file.
inline constexpr const char* kPasswordKind = "Password";

inline constexpr const char* kDefaultsResource = "Settings";      // "Settings.plist" in the bundle
inline constexpr const char* kOldDefaultsResource = "OldSettings";  // "OldSettings.plist" in the bundle
inline constexpr const char* kSavedFile = "Settings3.plist";       // in Documents; the only file written
inline constexpr const char* kEarlierSavedFile = "Settings2.plist";  // in Documents; read only

inline constexpr const char* kLastSettingsAppVersionKey = "LastSettingsAppVersion";
inline constexpr const char* kNoSavedSettingsKey = "NoSavedSettings";
inline constexpr const char* kValidAccountKey = "ValidAccount";

}  // namespace farview::app
