#pragma once

// The library's string tables and images live in named resource bundles ("<name>.bundle"). An
// application may carry its own copy among its resources; otherwise the library's copy is used: its
// source tree while it is being built and tested, then where it is installed.

#include <optional>
#include <string>

namespace XQKit {

// The folder of "<name>.bundle": the main bundle's resources first, then the library's copy.
std::optional<std::string> XQResourceBundlePath(const std::string& name);

// The text for `key` in the string table `table`: the application's own table first (the code is
// linked into the application, so the bundle holding it is the main bundle), then the table of the
// library's resource bundle of the same name; the key itself when neither has it.
std::string XQLocalizedString(const std::string& table, const std::string& key);

}  // namespace XQKit
