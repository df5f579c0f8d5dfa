/*
 * Installs bundled AppleScript files into the application's scripts folder and runs them. Outside
 * a sandbox a script is loaded straight from the bundle. Inside one it must first be installed
 * through a warning alert and an open panel limited to the scripts folder, and is then run as a
 * user script task. Arguments become an Apple event whose handler is the function name, and
 * results reach the completion handler on the main queue.
 */
#include "XQKit/XQAppleScript.h"

#include <cstdio>
#include <iostream>
#include <cstdlib>
#include <limits>

#include "XQKit/XQHud.h"
#include "XQKit/XQResourceBundle.h"
#include "platform/appkit/Alert.h"
#include "platform/appkit/OpenPanel.h"
#include "platform/appkit/Window.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FileManager.h"

namespace XQKit {

using namespace platform;

namespace {

// The response of an alert's first added button; both alerts here add the accepting button first.
constexpr long kFirstButton = 1000;
constexpr double kNoticeSeconds = 1.0;

std::string localized(const std::string& key) { return XQResourceLocalized("XQAppleScript", "XQAppleScript", key); }

// A name that stays inside the folder it is joined to.
bool isPlainName(const std::string& name) {
    // Rejects empty names, ".", "..", and names holding a slash or NUL byte, so a joined path can
    // neither leave the folder nor be cut short.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

void notice(bool success, const std::string& key) {
    if (success)
        XQHud::showSuccess(localized(key), Window::keyWindow(), kNoticeSeconds);
    else
        XQHud::showError(localized(key), Window::keyWindow(), kNoticeSeconds);
}

// The bundle resource of exactly this name.
std::optional<std::string> bundleResource(const std::string& name) {
    if (!isPlainName(name)) return std::nullopt;
    // The check runs before the lookup, so a name carrying a path never reaches the bundle.
    return Bundle::main()->pathForResource(name);
}

void onMain(XQAppleScript::CompletionHandler completion, std::optional<AppleEventDescriptor> result,
            std::optional<std::string> error) {
    // With no callback nothing is queued; otherwise result and error move into a block run on the
    // main queue, whatever thread the script finished on.
    if (!completion) return;
    dispatch::main().async([completion = std::move(completion), result = std::move(result), error = std::move(error)] {
        completion(result, error);
    });
}

}  // namespace

std::optional<URL> XQAppleScript::getScriptLocalURL() {
    std::string error;
    auto folder = FileManager::defaultManager().applicationScriptsDirectory(&error);
    if (!folder) std::cout << "获取脚本安装路径失败：" + error << std::endl;
    return folder;
}

bool XQAppleScript::scriptFileHasInstalled(const std::string& name) {
    if (name.empty()) return false;
    auto folder = getScriptLocalURL();
    if (!folder || !isPlainName(name)) return false;
    return FileManager::defaultManager().fileExists(folder->path() + "/" + name);
}

XQAppleScript& XQAppleScript::shared() {
    static const std::shared_ptr<XQAppleScript> instance = std::make_shared<XQAppleScript>();
    return *instance;
}

bool XQAppleScript::panelShouldEnableURL(const OpenPanel&, const URL& url) {
    auto folder = getScriptLocalURL();
    // Only the scripts folder itself can be chosen in the panel; if that folder is unknown,
    // nothing can.
    return folder && url.path() == folder->path();
}

bool XQAppleScript::copyScripts(const std::vector<std::string>& names, const URL& folder) {
    // One failing name does not stop the others; the result is false if any name failed.
    bool result = true;
    auto& files = FileManager::defaultManager();
    for (const auto& name : names) {
        auto source = bundleResource(name);
        // A name that fails the plain-name check or is missing from the bundle fails with no
        // message.
        if (!source) {
            result = false;
            continue;
        }
        std::string destination = folder.path() + "/" + name;
        // The new copy is made beside the old one and then put in its place, so a copy that fails
        // leaves the installed script as it was instead of none.
        std::string staging = folder.path() + "/.installing-" + name;
        files.removeItem(staging);  // left over from an install that was cut short
        // The line names the cause (no permission, a full disk, ...), each in its own words.
        int error = 0;
        const char* failed = nullptr;
        // Example: for "a.scpt" the copy goes to ".installing-a.scpt", which then replaces
        // "a.scpt"; `failed` records which step broke, for the message.
        if (!files.copyItem(*source, staging, &error))
            failed = "copied";
        else if (!files.replaceItem(destination, staging, &error))
            failed = "replaced";
        if (failed) {
            files.removeItem(staging);
            std::cout << "Failed to copy " + name + ": " +
                             FileManager::operationErrorDescription(failed, name, folder.lastPathComponent(), error)
                      << std::endl;
            result = false;
        }
    }
    return result;
}

void XQAppleScript::beginInstallScripts(const std::vector<std::string>& names, InstallHandler handler) {
    auto folder = getScriptLocalURL();
    if (!folder) {
        if (handler) handler(false);
        return;
    }
    auto panel = OpenPanel::make();
    // The panel opens on the scripts folder, and the path check after it closes verifies the
    // choice again.
    panel->directoryURL = *folder;
    panel->canChooseDirectories = true;
    panel->canChooseFiles = false;
    panel->prompt = localized("Install script");
    panel->message = localized("Install script in current folder");
    panel->delegate = shared().sharedFromThis<XQAppleScript>();
    panel->begin([panel, names, handler, folder = *folder](long response) {
        // Any response other than 1 counts as a cancel and reports false.
        if (response != 1) {
            std::cout << "User cancel install scripts" << std::endl;
            if (handler) handler(false);
            return;
        }
        const auto& urls = panel->urls();
        if (!urls.empty() && urls.front().path() == folder.path()) {
            bool result = copyScripts(names, folder);
            if (handler) handler(result);
            return;
        }
        auto alert = Alert::make();
        alert->alertStyle = AlertStyle::Warning;
        alert->messageText = localized("Kind tips");
        alert->informativeText = localized("Install error path");
        alert->addButton(localized("Reselect"));
        alert->addButton(localized("Cancel"));
        // When another folder was chosen, Reselect reopens the panel with the same names and
        // handler; Cancel returns without calling the handler.
        if (alert->runModal() == kFirstButton) beginInstallScripts(names, handler);
    });
}

void XQAppleScript::beginInstallScript(const std::string& name, InstallHandler handler) {
    beginInstallScripts({name}, std::move(handler));
}

void XQAppleScript::installScripts(const std::vector<std::string>& names, InstallHandler handler) {
    if (names.empty()) {
        if (handler) handler(false);
        return;
    }
    auto alert = Alert::make();
    alert->alertStyle = AlertStyle::Warning;
    alert->messageText = localized("Kind tips");
    alert->informativeText = localized("Install first");
    alert->addButton(localized("Install"));
    alert->addButton(localized("Cancel"));
    // Declining this alert returns without calling the handler or showing a notice.
    if (alert->runModal() != kFirstButton) return;
    // A missing scripts folder is reported with a failure notice before any panel opens.
    if (!getScriptLocalURL()) {
        notice(false, "Install failed");
        if (handler) handler(false);
        return;
    }
    // The wrapper shows a success or failure notice in the key window for a second, then passes
    // the result on.
    beginInstallScripts(names, [handler](bool result) {
        notice(result, result ? "Install succeed" : "Install failed");
        if (handler) handler(result);
    });
}

void XQAppleScript::installScript(const std::string& name, InstallHandler handler) {
    installScripts({name}, std::move(handler));
}

std::optional<AppleEvent> XQAppleScript::makeEvent(const std::optional<std::string>& funcName,
                                                   const std::optional<Array>& arguments) {
    // Without a non-empty function name there is no event. The sandboxed path passes that absent
    // event to the task, while the other path gives up with empty results.
    if (!funcName || funcName->empty()) return std::nullopt;
    AppleEvent event;
    event.handler = *funcName;
    if (!arguments) return event;
    for (const auto& value : *arguments) {
        switch (value.kind()) {
            case Value::Kind::String: event.arguments.insert(AppleEventDescriptor::string(*value.string())); break;
            case Value::Kind::Bool: event.arguments.insert(AppleEventDescriptor::boolean(*value.boolValue())); break;
            // Example: 5 goes as int32 5, while 3000000000 does not fit and goes as the double
            // 3e9.
            case Value::Kind::Integer:
            case Value::Kind::Unsigned: {
                // A whole number beyond 32 bits goes as a double rather than wrapping around.
                if (auto small = value.exactly<std::int32_t>())
                    event.arguments.insert(AppleEventDescriptor::int32(*small));
                else
                    event.arguments.insert(AppleEventDescriptor::doubleValue(*value.doubleValue()));
                break;
            }
            case Value::Kind::Real:
                event.arguments.insert(AppleEventDescriptor::doubleValue(*value.doubleValue()));
                break;
            case Value::Kind::Date: event.arguments.insert(AppleEventDescriptor::date(*value.date())); break;
            case Value::Kind::URL:
                // A URL that is not a file URL is dropped, so the event can carry fewer arguments
                // than the array holds.
                if (value.url()->isFileURL()) event.arguments.insert(AppleEventDescriptor::fileURL(*value.url()));
                break;
            default: break;  // other kinds are skipped
        }
    }
    return event;
}

void XQAppleScript::executeScript(const std::string& fileName, const std::optional<std::string>& funcName,
                                  const std::optional<Array>& arguments, CompletionHandler completionHandler) {
    const std::string suffix = ".scpt";
    std::string name = fileName;
    if (name.size() < suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        name += suffix;

    // Read on every call (not once), so an application that is re-signed and relaunched, or a test,
    // sees the sandbox it is in now.
    if (std::getenv("APP_SANDBOX_CONTAINER_ID") != nullptr) {
        // Inside a sandbox only an installed copy in the scripts folder runs, and the name with
        // its suffix must also pass the plain-name check.
        auto folder = getScriptLocalURL();
        if (folder && isPlainName(name) && FileManager::defaultManager().fileExists(folder->path() + "/" + name)) {
            std::string error;
            auto task = UserAppleScriptTask::make(URL::fileURLWithPath(folder->path() + "/" + name), &error);
            // A task that cannot be made shows an error notice and returns without calling the
            // completion handler.
            if (!task) {
                notice(false, "Script task creation failed");
                std::cout << "Create apple script task error: " + error << std::endl;
                return;
            }
            task->execute(
                makeEvent(funcName, arguments),
                [completionHandler](std::optional<AppleEventDescriptor> result, std::optional<std::string> error) {
                    onMain(completionHandler, std::move(result), std::move(error));
                });
            return;
        }
        // A missing script goes through the install flow. Once it is installed, the call repeats
        // with the original arguments and finds the file. If installing fails, only a notice is
        // shown and the completion handler is not called.
        installScripts({name}, [fileName, funcName, arguments, completionHandler](bool installed) {
            if (installed)
                executeScript(fileName, funcName, arguments, completionHandler);
            else
                notice(false, "Install failed");
        });
        return;
    }

    // Outside a sandbox the script comes from the bundle; a missing resource, an unloadable script
    // or an absent event reports an empty result and error.
    auto resource = bundleResource(name);
    if (!resource) {
        onMain(completionHandler, std::nullopt, std::nullopt);
        return;
    }
    // The interpreter is watched by the script runner, not waited for on a queue's thread, so
    // scripts that take long (or never end before their time-out) hold no background work up.
    auto script = AppleScript::load(URL::fileURLWithPath(*resource));
    auto event = makeEvent(funcName, arguments);
    if (!script || !event) {
        onMain(completionHandler, std::nullopt, std::nullopt);
        return;
    }
    script->executeAppleEvent(
        *event, [completionHandler](ScriptRun run) { onMain(completionHandler, std::move(run.result), std::nullopt); });
}

}  // namespace XQKit
