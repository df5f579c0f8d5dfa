#pragma once

// The system's own keyboard shortcuts ("symbolic hot keys"): read from the user's
// ~/Library/Preferences/com.apple.symbolichotkeys.plist in its real layout —
// "AppleSymbolicHotKeys" → id → {"enabled", "value" → {"parameters" = [character, key code,
// modifiers], "type"}} — over a built-in table of the well-known defaults (Command+Space for the input
// search, Control+Space and Control+Option+Space for input sources, Command+Shift+3/4/5 and their
// Control variants for screenshots). The file is only read: a malformed one counts as missing and is
// left as it is.

#include <optional>

#include "platform/foundation/Value.h"
#include "platform/system/HotKeys.h"

namespace platform {

inline const std::string kHISymbolicHotKeyCode = "kHISymbolicHotKeyCode";
inline const std::string kHISymbolicHotKeyModifiers = "kHISymbolicHotKeyModifiers";  // Carbon bits
inline const std::string kHISymbolicHotKeyEnabled = "kHISymbolicHotKeyEnabled";

// One dictionary per system shortcut, ordered by id. Modifiers stored as event modifier flags (as the
// system writes them) are given as Carbon modifier bits.
OSStatus CopySymbolicHotKeys(std::optional<Array>& hotKeys);

}  // namespace platform
