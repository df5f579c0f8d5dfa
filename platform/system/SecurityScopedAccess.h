#pragma once

// Access to security-scoped file URLs, as the session grants it: starting answers whether the item
// is reachable now and records the grant, counted per path, until it is stopped as often as started.
// The record is the session's; tests read it.

#include <map>
#include <mutex>
#include <string>

#include "platform/foundation/URL.h"

namespace platform {

class SecurityScopedAccess {
public:
    static SecurityScopedAccess& shared();

    // True, and recorded, when the URL is a file URL whose item exists and can be reached.
    bool startAccessing(const URL& url);
    // The same for a file URL whose item the caller has just found at its path (a stat of that path
    // succeeded), so it is not looked up a second time.
    bool startAccessingFound(const URL& url);
    void stopAccessing(const URL& url);

    // The paths with access open now, with how often each was started.
    std::map<std::string, int> accessedPaths() const;
    bool isAccessing(const std::string& path) const;
    // Forgets every grant (a new session).
    void reset();

private:
    SecurityScopedAccess() = default;
    bool record(std::string path);
    mutable std::mutex mutex_;
    std::map<std::string, int> open_;
};

}  // namespace platform
