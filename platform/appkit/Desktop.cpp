#include "platform/appkit/Desktop.h"

namespace platform {

Desktop& Desktop::shared() {
    static Desktop desktop;
    return desktop;
}

void Desktop::reset() {
    std::lock_guard lock(mutex_);
    frontmost_ = kFinder;
    selection_.clear();
}

std::string Desktop::frontmostApplication() const {
    std::lock_guard lock(mutex_);
    return frontmost_;
}

void Desktop::setFrontmostApplication(const std::string& bundleIdentifier) {
    std::lock_guard lock(mutex_);
    frontmost_ = bundleIdentifier;
}

std::vector<std::string> Desktop::finderSelection() const {
    std::lock_guard lock(mutex_);
    return selection_;
}

void Desktop::setFinderSelection(std::vector<std::string> urlTexts) {
    std::lock_guard lock(mutex_);
    selection_ = std::move(urlTexts);
}

}  // namespace platform
