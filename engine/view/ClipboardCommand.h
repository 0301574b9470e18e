#pragma once
// The text command that hands the device's clipboard to the remote browser when a session starts.
// Threads: any; pure functions.

#include <cstddef>
#include <string>

namespace Tessera {

// The formatted command text is cut at this many characters.
constexpr size_t COMMAND_TEXT_LIMIT = 254;
constexpr const char* CLIPBOARD_COMMAND_PREFIX = "set_clipboard ";

// The percent-escaped clipboard text cut so that CLIPBOARD_COMMAND_PREFIX followed by it fits
// COMMAND_TEXT_LIMIT, never inside a "%XY" escape and never inside the escapes of one UTF-8 character.
std::string clipboardCommandArgument(const std::string& encoded);

}  // namespace Tessera
