#pragma once

// The library's resource bundles ("<name>.bundle": images and string tables). The application's own
// resources come first, so an application can replace any of them; then the library's copy, in its
// source tree while it is built and tested and where it is installed (share/XQKit/Resources).

#include <optional>
#include <string>

namespace XQKit {

std::optional<std::string> XQResourceBundlePath(const std::string& name);

// The text for `key` in the string table `table`: the main bundle's table first (the library is
// linked into the application, so the bundle holding its code is the main bundle), then the table in
// the library's resource bundle `bundleName`; the key itself when neither has an entry.
std::string XQLocalizedString(const std::string& key, const std::string& table, const std::string& bundleName);

}  // namespace XQKit
