#include "XQKit/XQResources.h"

#include <map>
#include <memory>
#include <mutex>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"

using namespace platform;

namespace XQKit {

std::optional<std::string> XQResourceBundlePath(const std::string& name) {
    if (auto path = Bundle::main()->pathForResource(name, "bundle")) return path;
    for (const char* folder : {XQKIT_RESOURCES_BUILD_DIR, XQKIT_RESOURCES_INSTALL_DIR}) {
        std::string candidate = std::string(folder) + "/" + name + ".bundle";
        bool directory = false;
        if (FileManager::defaultManager().fileExists(candidate, directory) && directory) return candidate;
    }
    return std::nullopt;
}

std::string XQLocalizedString(const std::string& key, const std::string& table, const std::string& bundleName) {
    std::string text = Bundle::main()->localizedString(key, "", table);
    if (text != key) return text;
    // The library's bundles are found once and kept, with the tables they have read.
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<Bundle>> bundles;
    std::shared_ptr<Bundle> bundle;
    {
        std::lock_guard lock(mutex);
        auto it = bundles.find(bundleName);
        if (it == bundles.end()) {
            auto path = XQResourceBundlePath(bundleName);
            it = bundles.emplace(bundleName, path ? Bundle::withPath(*path) : nullptr).first;
        }
        bundle = it->second;
    }
    return bundle ? bundle->localizedString(key, "", table) : key;
}

}  // namespace XQKit
