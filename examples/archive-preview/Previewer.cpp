/*
 * Handles the URL the previewer is started with. open checks the URL's scheme, host and index
 * query value, reads the selected archive paths from the shared group preferences, then lists each
 * archive, builds its window, places the windows in a row and keeps them in windows_. The
 * Previewer is each window's delegate. windowWillClose drops the closed window and ends the
 * application once windows_ is empty.
 */
#include "Previewer.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "PreviewSetup.h"
#include "XQKit/XQLog.h"
#include "platform/appkit/Application.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Unicode.h"
#include "platform/foundation/UserDefaults.h"

namespace preview {

namespace {

// The value of `index` in the query; absent when missing or not a number.
std::optional<int> indexOf(const platform::URL& url) {
    auto query = url.query();
    if (!query) return std::nullopt;
    std::string_view rest = *query;
    while (!rest.empty()) {
        auto amp = rest.find('&');
        std::string_view item = rest.substr(0, amp);
        // With no '&' left, the whole rest is consumed and the loop ends after this item.
        rest.remove_prefix(amp == std::string_view::npos ? rest.size() : amp + 1);
        // Only the first "index=" item counts.
        if (!item.starts_with("index=")) continue;
        item.remove_prefix(6);
        int value = 0;
        auto [end, error] = std::from_chars(item.data(), item.data() + item.size(), value);
        // The whole value must parse: "index=4x", "index=" and out-of-range numbers all give
        // nothing.
        if (error != std::errc() || end != item.data() + item.size()) return std::nullopt;
        return value;
    }
    return std::nullopt;
}

}  // namespace

std::vector<std::string> selectedArchives() {
    std::vector<std::string> paths;
    auto defaults = platform::UserDefaults::suite(kGroupSuite);
    if (!defaults) return paths;
    platform::Value stored = defaults->object("FinderSyncSelectedUrls");
    const platform::Array* list = stored.array();
    if (!list) return paths;
    for (const auto& item : *list) {
        // Checked before each item, so at most kMaxWindows paths are taken. The log is written
        // only when another item follows the last one taken.
        if (paths.size() == kMaxWindows) {
            XQKit::XQLog("Only the first ", std::to_string(kMaxWindows), " archives are previewed");
            break;
        }
        const std::string* text = item.string();
        if (!text || text->empty()) continue;
        // Absolute paths are taken as they are. Anything else counts only as a file URL, and other
        // strings are skipped silently.
        if (text->starts_with('/')) {
            paths.push_back(*text);
        } else if (auto url = platform::URL::parse(*text); url && url->isFileURL()) {
            paths.push_back(url->path());
        }
    }
    return paths;
}

const std::vector<PreviewWindow>& Previewer::open(const std::string& urlText, const ListingLimits& limits) {
    auto url = platform::URL::parse(urlText);
    // The scheme is compared case-insensitively, so "TorvanePro:" matches.
    if (!url || platform::asciiLowercase(url->scheme()) != "torvanepro") {
        XQKit::XQLog("Not a Torvane URL: ", urlText);
        return windows_;
    }
    auto index = indexOf(*url);
    // A missing index (nullopt) is unequal to 4, so it is refused as well.
    if (platform::asciiLowercase(url->host().value_or("")) != "findersync" || index != kPreviewMenuIndex) {
        XQKit::XQLog("Only Preview is offered here; ignored: ", urlText);
        return windows_;
    }
    auto paths = selectedArchives();
    if (paths.empty()) XQKit::XQLog("No archives are selected to preview");
    auto self = std::static_pointer_cast<Previewer>(sharedFromThis<Object>());
    // The windows stand in a row, centred, each listing in sight: side by side where the screen has
    // room, else overlapping by as little as the screen allows (each still shows its left part).
    std::size_t placed = 0;
    for (const auto& path : paths) {
        auto listing = listArchive(path, limits);
        if (listing.problem) XQKit::XQLog(path, ": ", *listing.problem);
        auto preview = makePreviewWindow(listing);
        preview.window->setDelegate(self);
        preview.window->center();
        if (auto screen = preview.window->screen(); screen && paths.size() > 1) {
            const platform::Rect visible = screen->visibleFrame();
            const platform::Rect frame = preview.window->frame();
            const double gap = 12, count = static_cast<double>(paths.size());
            // step is the distance between left edges: at most width + gap, and no more than fits
            // the row on screen. Screen 1920, window 640, 3 windows: min(652, 1280/2) = 640, so
            // the windows sit at 0, 640 and 1280.
            double step = std::min(frame.size.width + gap, (visible.width() - frame.size.width) / (count - 1));
            // On a narrow screen the 24-point floor can make the row wider than the screen. The
            // row then starts at the screen's left edge.
            step = std::max(step, 24.0);
            const double row = frame.size.width + step * (count - 1);
            const double left = visible.minX() + std::max(0.0, (visible.width() - row) / 2);
            preview.window->setFrameOrigin({std::floor(left + step * static_cast<double>(placed)), frame.origin.y});
        }
        // Counted even for a window without a screen, so the windows that are placed keep their
        // order.
        ++placed;
        preview.window->makeKeyAndOrderFront();
        // windows_ grows with each call to open.
        windows_.push_back(std::move(preview));
    }
    return windows_;
}

void Previewer::windowWillClose(const platform::WindowPtr& window) {
    // Windows are matched by pointer, and the application terminates once none remain.
    std::erase_if(windows_, [&](const PreviewWindow& preview) { return preview.window == window; });
    if (windows_.empty()) platform::Application::shared()->terminate(nullptr);
}

}  // namespace preview
