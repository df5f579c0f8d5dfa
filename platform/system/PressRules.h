#pragma once

// The rules of the one key press this system decides on, the same on every desktop (each driver
// only carries them out, platform/system/SessionDriver.h):
//
//  - the key: a bare Space (Num Lock aside), the key a file manager previews with;
//  - where: only while a file manager is in front (platform/appkit/FileManagers.h); every other key,
//    and Space in every other application, reaches its application without passing through here;
//  - how long: a desktop that holds the key holds the whole keyboard while this process decides, so
//    the press waits at most `kPressBudget` and then goes on to the application it was meant for.
//    Every question asked to decide it (the accessibility service's requests to the file manager)
//    shares the same time, so one slow answer cannot stretch it. A key that lags by more than about a
//    quarter of a second is one a person notices.

#include <chrono>

#include "platform/appkit/KeyCodes.h"
#include "platform/system/SessionDriver.h"

namespace platform {

inline constexpr std::chrono::milliseconds kPressBudget{250};
inline constexpr KeyCode kPressKey = KeyCodes::Space;

// Logged when a held press went on to the application because no tap answered it in time.
inline constexpr const char* kPressHandedBack =
    "A Space press was not answered within 0.25 s and went on to the application";
static_assert(kPressBudget == std::chrono::milliseconds(250), "the handed-back log line names 0.25 s");

// The key a desktop holds for the session's taps while they want key presses.
KeyHold pressKeyHold();

}  // namespace platform
