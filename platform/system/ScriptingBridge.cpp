#include "platform/system/ScriptingBridge.h"

#include "platform/appkit/Desktop.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/URL.h"
#include "platform/system/Session.h"
#include "platform/system/AccessibilityService.h"

namespace platform {

namespace {

class FinderItem final : public SBObject {
public:
    explicit FinderItem(std::string url) : url_(std::move(url)) {}
    Value get() const override { return Value(url_); }
    Value property(const std::string& name) const override {
        if (name == "URL" || name == "url") return Value(url_);
        return {};
    }

private:
    std::string url_;
};

// The selection of the file manager in front of a real desktop, as file URL texts; absent when no
// file manager is in front or its selection cannot be read (one log line says why).
std::optional<std::vector<std::string>> selectionOnDesktop(const Desktop::FrontProcess& front) {
    if (!front.fileManager || front.pid <= 0) return std::nullopt;
    auto paths = AccessibilityService::shared().selectedPaths(front.pid);
    if (!paths) {
        if (paths.error() == AccessibilityFailure::TooManyItems) {
            // Handed back, Space would make the file manager open every one of them.
            NSLog(std::string("The file manager's selection cannot be read: ") + describe(paths.error()) +
                  "; the Space press is kept from the file manager, which would open them all");
            Session::shared().keepHeldPress();
            return std::nullopt;
        }
        NSLog(std::string("The file manager's selection cannot be read: ") + describe(paths.error()));
        return std::nullopt;
    }
    std::vector<std::string> urls;
    urls.reserve(paths->size());
    // Asked of the disk, so a folder's URL ends in "/": a folder named like an archive is not one.
    for (const auto& path : *paths) urls.push_back(URL::fileURLWithPath(path).absoluteString());
    return urls;
}

class FinderSelection final : public SBObject {
public:
    Value get() const override {
        std::vector<std::string> urls;
        if (const auto* announced = Session::shared().announcedSelection()) {
            urls = *announced;
        } else if (auto front = Desktop::shared().frontmostProcess()) {
            auto selection = selectionOnDesktop(*front);
            if (!selection) return {};
            urls = std::move(*selection);
        } else {
            if (!Session::shared().automationAllowed()) return {};
            urls = Desktop::shared().finderSelection();
        }
        Array items;
        for (auto& url : urls) items.emplace_back(ObjectPtr(std::make_shared<FinderItem>(std::move(url))));
        return Value(std::move(items));
    }
};

}  // namespace

std::shared_ptr<SBApplication> SBApplication::withBundleIdentifier(const std::string& bundleIdentifier) {
    if (bundleIdentifier != "com.apple.finder") return nullptr;
    return std::make_shared<SBApplication>(bundleIdentifier);
}

bool SBApplication::frontmost() const {
    // A file manager that announced its Space is the one in front.
    if (Session::shared().announcedSelection()) return bundleIdentifier_ == Desktop::kFinder;
    return Desktop::shared().frontmostApplication() == bundleIdentifier_;
}

std::shared_ptr<SBObject> SBApplication::selection() const { return std::make_shared<FinderSelection>(); }

Value SBApplication::property(const std::string& name) const {
    if (name == "frontmost") return Value(frontmost());
    if (name == "selection") return Value(ObjectPtr(selection()));
    return {};
}

}  // namespace platform
