#pragma once

// Where the installed library lies, so that what is installed beside it (its helper programs, its
// resources) is found there wherever `cmake --install --prefix` put it, also when the folder it was
// built in is gone.
//
// A program built against the installed CMake package (the libraries are static archives by
// default) carries the package's prefix, which the package hands it as it is found; a program using
// the shared libraries finds the prefix from the library file it has loaded. A program built in the
// library's own build tree has neither, and uses the build tree's folders.

#include <optional>
#include <string>
#include <vector>

namespace platform {

// The prefix the library was installed under; absent when this program does not use an installed
// copy.
std::optional<std::string> installedPrefix();

// `relative` (a folder under the prefix, such as "bin") of the installed library, when that folder
// exists.
std::optional<std::string> installedFolder(const std::string& relative);

// The folders to look in for something installed at `relative` under the prefix (as "share/..."):
// that folder of the installed library when there is one, then `fixed` (the build tree's copy, the
// folder fixed at configure time), in order.
std::vector<std::string> installedFirst(const std::string& relative, std::vector<std::string> fixed);

// The installation folders relative to the prefix, as configured.
const char* installedBinDir();
const char* installedDataDir();

}  // namespace platform
