/*
 * Counts open security-scoped grants per file path in one shared, mutex-guarded map: each start
 * adds one, each stop removes one and erases the path at zero.
 */
#include "platform/system/SecurityScopedAccess.h"

#include <unistd.h>

namespace platform {

SecurityScopedAccess& SecurityScopedAccess::shared() {
    static SecurityScopedAccess access;
    return access;
}

bool SecurityScopedAccess::startAccessing(const URL& url) {
    if (!url.isFileURL()) return false;
    std::string path = url.fileSystemRepresentation();
    // Only existence is checked (F_OK); a missing item returns false and records nothing.
    if (::access(path.c_str(), F_OK) != 0) return false;
    return record(std::move(path));
}

bool SecurityScopedAccess::startAccessingFound(const URL& url) {
    if (!url.isFileURL()) return false;
    return record(url.fileSystemRepresentation());
}

bool SecurityScopedAccess::record(std::string path) {
    std::lock_guard lock(mutex_);
    // A path started twice maps to 2 and needs two stops to leave the map.
    ++open_[std::move(path)];
    return true;
}

void SecurityScopedAccess::stopAccessing(const URL& url) {
    if (!url.isFileURL()) return;
    std::lock_guard lock(mutex_);
    auto found = open_.find(url.fileSystemRepresentation());
    // Stopping an unrecorded path does nothing.
    if (found != open_.end() && --found->second <= 0) open_.erase(found);
}

std::map<std::string, int> SecurityScopedAccess::accessedPaths() const {
    std::lock_guard lock(mutex_);
    // Returns a copy, read without holding the lock.
    return open_;
}

bool SecurityScopedAccess::isAccessing(const std::string& path) const {
    std::lock_guard lock(mutex_);
    return open_.count(path) > 0;
}

void SecurityScopedAccess::reset() {
    std::lock_guard lock(mutex_);
    open_.clear();
}

}  // namespace platform
