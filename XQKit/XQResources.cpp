/*
 * Finds the library's named resource bundles and looks up localised strings in them, with the
 * application's own copy taking precedence. Bundles opened for strings are cached per table name
 * for the life of the process. A mutex guards the cache, so each bundle is looked up at most once.
 */
#include "XQKit/XQResources.h"

#include <map>
#include <memory>
#include <mutex>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"

namespace XQKit {

using namespace platform;

std::optional<std::string> XQResourceBundlePath(const std::string& name) {
    if (auto path = Bundle::main()->pathForResource(name, "bundle")) return path;
    // The build folder is tried before the install folder. A plain file with the bundle's name
    // does not count; it must be a directory.
    for (const char* folder : {XQKIT_RESOURCES_BUILD_DIR, XQKIT_RESOURCES_INSTALL_DIR}) {
        std::string candidate = std::string(folder) + "/" + name + ".bundle";
        bool directory = false;
        if (FileManager::defaultManager().fileExists(candidate, directory) && directory) return candidate;
    }
    return std::nullopt;
}

std::string XQLocalizedString(const std::string& table, const std::string& key) {
    std::string text = Bundle::main()->localizedString(key, "", table);
    // An answer equal to the key means the application's table lacks the entry.
    if (text != key) return text;
    // The library's copy is found once per table; its parsed tables then stay with it.
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<Bundle>> bundles;
    std::shared_ptr<Bundle> resources;
    {
        std::lock_guard lock(mutex);
        auto found = bundles.find(table);
        if (found == bundles.end()) {
            auto path = XQResourceBundlePath(table);
            // A missing bundle is cached as null too, so the search is not repeated and the key is
            // returned every time after.
            found = bundles.emplace(table, path ? Bundle::withPath(*path) : nullptr).first;
        }
        resources = found->second;
    }
    return resources ? resources->localizedString(key, "", table) : key;
}

}  // namespace XQKit
