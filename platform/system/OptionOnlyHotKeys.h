#pragma once

// Releases 15.0, 15.1 and 15.2 refuse a hot key whose only modifier is Option (Shift may be held
// with it); 15.3 registers them again. The session's hot keys refuse such combinations there, and a
// library that wants them must serve them some other way (an event tap).

#include "platform/foundation/ProcessInfo.h"

namespace platform {

constexpr bool refusesOptionOnlyHotKeys(const OperatingSystemVersion& version) {
    return version >= OperatingSystemVersion{15, 0, 0} && version < OperatingSystemVersion{15, 3, 0};
}

// The same question for the system this process reports.
inline bool systemRefusesOptionOnlyHotKeys() {
    return refusesOptionOnlyHotKeys(ProcessInfo::processInfo().operatingSystemVersion());
}

static_assert(!refusesOptionOnlyHotKeys({14, 7, 9}) && refusesOptionOnlyHotKeys({15, 0, 0}) &&
              refusesOptionOnlyHotKeys({15, 2, 99}) && !refusesOptionOnlyHotKeys({15, 3, 0}));

}  // namespace platform
