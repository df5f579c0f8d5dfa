#pragma once

// The library's resource bundles ("XQHud", "XQShortcutManager", "XQPermissionManager"): images by
// file name and localised texts by English key. An application that carries a bundle among its own
// resources wins; then the library framework inside the application ("Frameworks/XQKit.framework");
// then the library's own copy (its source tree while it is built and tested, then where it is
// installed).

#include <optional>
#include <string>

#include "platform/appkit/Image.h"

namespace XQKit {

// The folder of the resource bundle `name` (extension "bundle"); absent when none is found.
std::optional<std::string> XQResourceBundlePath(const std::string& name);
// The image file `fileName` of the bundle; an empty image (never null) when the bundle or the file
// is missing.
platform::ImagePtr XQResourceImage(const std::string& bundleName, const std::string& fileName);
// `key` looked up in the string table `table`: the main bundle's table first, then the resource
// bundle's; the key itself when neither has it.
std::string XQResourceLocalized(const std::string& bundleName, const std::string& table, const std::string& key);

}  // namespace XQKit
