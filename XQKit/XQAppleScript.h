#pragma once

// Scripts shipped with the application: installing them from the bundle into the application's
// scripts folder (the user confirms the folder in an open panel) and running a named handler of one
// with typed arguments. Sandboxed, scripts run from the scripts folder as user-script tasks (installed
// first when missing); otherwise straight from the bundle.
//
// A script name is a plain file name: one with a path separator or "..", or an empty one, is never
// looked for or installed outside the scripts folder.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/OpenPanel.h"
#include "platform/foundation/AppleScript.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"

namespace XQKit {

// Everything is class-level; the one shared instance only answers the install panel as its delegate.
class XQAppleScript : public platform::Object, public platform::OpenPanelDelegate {
public:
    // The panel's delegate, made on first use and kept for the life of the process.
    static XQAppleScript& shared();
    // Only the scripts folder itself can be confirmed; nothing when the folder cannot be found.
    bool panelShouldEnableURL(const platform::OpenPanel& panel, const platform::URL& url) override;

    using InstallHandler = std::function<void(bool)>;
    using CompletionHandler =
        std::function<void(std::optional<platform::AppleEventDescriptor> result, std::optional<std::string> error)>;

    // The scripts folder (made when missing), or absent with a line on standard output.
    static std::optional<platform::URL> getScriptLocalURL();
    static bool scriptFileHasInstalled(const std::string& name);
    // Runs `funcName` of the script (".scpt" added unless present) with `arguments`; the completion
    // is called on the main queue.
    static void executeScript(const std::string& fileName, const std::optional<std::string>& funcName,
                              const std::optional<platform::Array>& arguments, CompletionHandler completionHandler);
    // Asks first, then installs through the panel and shows the outcome.
    static void installScript(const std::string& name, InstallHandler handler);
    static void installScripts(const std::vector<std::string>& names, InstallHandler handler);
    // Installs through the panel without asking first or showing the outcome.
    static void beginInstallScript(const std::string& name, InstallHandler handler);
    static void beginInstallScripts(const std::vector<std::string>& names, InstallHandler handler);

    // The handler call for `funcName` with `arguments` (values of other kinds skipped); absent
    // without a handler name.
    static std::optional<platform::AppleEvent> makeEvent(const std::optional<std::string>& funcName,
                                                         const std::optional<platform::Array>& arguments);
    // Copies the named bundle resources into the folder; false when any is missing or fails.
    static bool copyScripts(const std::vector<std::string>& names, const platform::URL& folder);
};

}  // namespace XQKit
