#include "XQKit/XQResourceBundle.h"

#include <map>
#include <memory>
#include <mutex>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/PackageLocation.h"

using namespace platform;

namespace XQKit {

namespace {

bool isDirectory(const std::string& path) {
    bool directory = false;
    return FileManager::defaultManager().fileExists(path, directory) && directory;
}

}  // namespace

std::optional<std::string> XQResourceBundlePath(const std::string& name) {
    auto main = Bundle::main();
    if (auto path = main->pathForResource(name, "bundle")) return path;
    if (auto frameworks = main->pathForResource("Frameworks")) {
        std::string framework = *frameworks + "/XQKit.framework";
        if (auto library = Bundle::withPath(framework))
            if (auto path = library->pathForResource(name, "bundle")) return path;
    }
    // Where the installed library this program uses put them, then the source tree (build and
    // tests), then the install folder fixed when the library was configured.
    for (const auto& folder : installedFirst(std::string(installedDataDir()) + "/XQKit/Resources",
                                             {XQKIT_RESOURCES_BUILD_DIR, XQKIT_RESOURCES_INSTALL_DIR})) {
        std::string candidate = folder + "/" + name + ".bundle";
        if (isDirectory(candidate)) return candidate;
    }
    return std::nullopt;
}

ImagePtr XQResourceImage(const std::string& bundleName, const std::string& fileName) {
    auto bundle = XQResourceBundlePath(bundleName);
    if (!bundle) return Image::empty();
    auto image = Image::contentsOfFile(*bundle + "/" + fileName);
    return image ? image : Image::empty();
}

std::string XQResourceLocalized(const std::string& bundleName, const std::string& table, const std::string& key) {
    // The code is linked into the application, so the bundle holding it is the main bundle.
    std::string text = Bundle::main()->localizedString(key, "", table);
    if (text != key) return text;
    // Each resource bundle is opened once; string tables are read once by the bundle.
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<Bundle>> opened;
    std::shared_ptr<Bundle> bundle;
    {
        std::lock_guard lock(mutex);
        auto it = opened.find(bundleName);
        if (it == opened.end()) {
            auto path = XQResourceBundlePath(bundleName);
            it = opened.emplace(bundleName, path ? Bundle::withPath(*path) : nullptr).first;
        }
        bundle = it->second;
    }
    return bundle ? bundle->localizedString(key, "", table) : key;
}

}  // namespace XQKit
