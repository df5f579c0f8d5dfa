#pragma once

// What the previewer does with the URL Torvane is opened with: "TorvanePro://finderSync?index=4" asks
// for the Preview action (4 is its place in the default context menu) over the archives the agent
// stored under "FinderSyncSelectedUrls" in the shared preferences. Each archive gets a window; the
// application ends when the last one closes. Any other action is logged and ignored.

#include <memory>
#include <string>
#include <vector>

#include "PreviewWindow.h"
#include "platform/appkit/Window.h"
#include "platform/runtime/Object.h"

namespace preview {

inline constexpr int kPreviewMenuIndex = 4;
inline constexpr std::size_t kMaxWindows = 32;

// The paths stored under "FinderSyncSelectedUrls" (paths, or file URLs), at most kMaxWindows.
std::vector<std::string> selectedArchives();

class Previewer : public platform::Object, public platform::WindowDelegate {
public:
    // Shows the windows the URL asks for; none when it asks for nothing to show (another action, an
    // empty selection, a URL that is not Torvane's).
    const std::vector<PreviewWindow>& open(const std::string& urlText, const ListingLimits& limits = {});
    const std::vector<PreviewWindow>& windows() const { return windows_; }

    // The last window closing ends the application.
    void windowWillClose(const platform::WindowPtr& window) override;

private:
    std::vector<PreviewWindow> windows_;
};

}  // namespace preview
