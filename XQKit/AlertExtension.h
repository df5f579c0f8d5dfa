#pragma once

// One-call alerts and open panels: build, configure and run a dialog in one call, as a sheet on a
// window (with a handler) or application-modal (returning the answer). Alert answers become button
// indexes: 1000, 1001 and 1002 give 0, 1 and 2; any other answer has no index (handlers are then not
// called, returning forms give -1).

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/appkit/OpenPanel.h"
#include "platform/appkit/View.h"
#include "platform/appkit/Window.h"
#include "platform/foundation/URL.h"

namespace XQKit {

// The index of a modal response, absent when it is not one of the first three buttons.
std::optional<int> alertButtonIndex(long response);

struct AlertExtension {
    using Handler = std::function<void(int index)>;
    using CheckboxHandler = std::function<void(int index, bool checkboxOn)>;

    // Warning style; the title as message text, the message (when given) as informative text.
    static void show(const platform::WindowPtr& window, const std::string& title,
                     const std::optional<std::string>& message, const platform::ViewPtr& accessoryView,
                     const std::vector<std::string>& buttons, Handler handler);
    static void show(const platform::WindowPtr& window, const std::string& title,
                     const std::optional<std::string>& message, const platform::ViewPtr& accessoryView,
                     const std::string& checkbox, const std::vector<std::string>& buttons, CheckboxHandler handler);
    static int show(const std::string& title, const std::optional<std::string>& message,
                    const platform::ViewPtr& accessoryView, const std::vector<std::string>& buttons);
    static std::pair<int, bool> show(const std::string& title, const std::optional<std::string>& message,
                                     const platform::ViewPtr& accessoryView, const std::string& checkbox,
                                     const std::vector<std::string>& buttons);
};

// How an open panel is set up. Texts given replace the panel's own; an absent folder or file-type
// list leaves the platform's choice (all types); the switches start at the platform's defaults, so
// a caller names only what it changes:
//     OpenPanelExtension::open(window, {.prompt = "Install", .canChooseFiles = false,
//                                       .canChooseDirectories = true}, handler);
struct OpenPanelOptions {
    std::optional<std::string> title{};
    std::optional<std::string> message{};
    std::optional<std::string> prompt{};
    std::optional<platform::URL> directoryURL{};
    bool canChooseFiles = true;
    bool canChooseDirectories = false;
    bool allowsMultipleSelection = false;
    bool canCreateDirectories = true;
    std::optional<std::vector<std::string>> allowedFileTypes{};
    platform::ViewPtr accessoryView{};
    std::optional<std::string> identifier{};
};

struct OpenPanelExtension {
    using URLs = std::optional<std::vector<platform::URL>>;
    using Handler = std::function<void(long response, const URLs& urls)>;

    // As a sheet on `window`, or free-standing (not modal) without one.
    static platform::OpenPanelPtr open(const platform::WindowPtr& window, const OpenPanelOptions& options,
                                       Handler handler);
    // Application-modal: (1, URLs) when confirmed, otherwise (the response, none).
    static std::pair<long, URLs> open(const OpenPanelOptions& options);
};

}  // namespace XQKit
