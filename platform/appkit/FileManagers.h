#pragma once

// Which applications are file managers. The file manager takes the place Finder has on macOS: an
// application in front whose instance or class name (WM_CLASS on X11; compared without regard to
// case) is in the list is "Finder" to code above the platform, and is the application whose key
// presses the session's taps may decide on. The list is PCManFM, Thunar, Nautilus, Nemo, Caja and
// Dolphin; a program's preferences (its standard domain) can replace it under
// "XQFileManagerWindowClasses", an array of texts (at most 64 names of at most 256 bytes are read).
//
// A rule of this system, not of a desktop: every driver's front client is judged by it alike.

#include <string>
#include <vector>

#include "platform/appkit/DesktopDriver.h"

namespace platform {

class FileManagers {
public:
    // The default list, and the list in force (lower case).
    static const std::vector<std::string>& defaultClasses();
    static std::vector<std::string> classes();
    // Whether `client` is one of them.
    static bool contains(const FrontClient& client);
};

}  // namespace platform
