// Opening URLs: in the application bundle that claims the scheme, else in the desktop's handler of
// "x-scheme-handler/<scheme>", else (file and web URLs) through xdg-open when present.

#include <cstdlib>
#include <set>

#include "platform/appkit/ApplicationIndex.h"
#include "platform/appkit/Workspace.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/PathUtilities.h"
#include "platform/foundation/Unicode.h"

namespace platform {

// The scheme is lowercased, so "HTTP:" matches a bundle claiming "http". Bundles come first in
// index order; the desktop handler is asked only for schemes other than file. Unlike openURL, this
// does not require the bundle to have an executable.
std::optional<URL> Workspace::urlForApplicationToOpen(const URL& url) {
    std::lock_guard lock(mutex_);
    std::string scheme = asciiLowercase(url.scheme());
    for (const auto& app : index_->applications())
        if (!app.desktopEntry && app.claimsScheme(scheme)) return app.url();
    if (scheme != "file")
        if (auto handler = index_->desktopHandler(scheme)) return handler->url();
    return std::nullopt;
}

bool Workspace::openURL(const URL& url) {
    std::string scheme = asciiLowercase(url.scheme());
    std::optional<LaunchRequest> request;
    {
        std::lock_guard lock(mutex_);
        const auto& apps = index_->applications();
        if (url.isFileURL()) {
            std::string path = url.path();
            // A missing file fails at once, without trying xdg-open.
            if (!FileManager::defaultManager().fileExists(path)) return false;
            // A file URL that names an .app bundle starts that bundle with no arguments, rather
            // than passing the bundle to another application.
            if (path.ends_with(".app"))
                if (auto record = readApplication(path); record && record->executable)
                    request = record->launchRequest({});
        }
        if (!request)
            for (const auto& app : apps)
                if (!app.desktopEntry && app.executable && app.claimsScheme(scheme)) {
                    // The claiming bundle receives the whole URL as its only argument.
                    request = app.launchRequest({url.absoluteString()});
                    break;
                }
        // The desktop's own choice; files keep going to xdg-open, which knows their content types.
        if (!request && !url.isFileURL())
            if (auto handler = index_->desktopHandler(scheme)) request = handler->launchRequest({url.absoluteString()});
    }
    if (!request) {
        // The xdg-open fallback covers only these schemes, and only when xdg-open is found in
        // PATH; anything else returns false.
        static const std::set<std::string> desktopSchemes = {"file", "http", "https", "mailto", "ftp"};
        auto opener = findExecutableInPath("xdg-open");
        if (!desktopSchemes.count(scheme) || !opener) return false;
        request = LaunchRequest{*opener, {url.absoluteString()}, std::nullopt, "xdg-open", std::nullopt};
    }
    // The launch happens outside the lock, after the request is fixed.
    return launch(*request) != nullptr;
}

}  // namespace platform
