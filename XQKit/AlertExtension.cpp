/*
 * Builds and runs alerts and open panels in a single call. Each alert overload builds its dialog
 * through makeAlert and turns the platform's modal response into a button index with
 * alertButtonIndex. Forms given a window run as a sheet and report through a handler later. Forms
 * without one block in runModal and hand the answer back at once. Open panels follow the same
 * split: makePanel copies an OpenPanelOptions onto a fresh panel before it is shown.
 */
#include "XQKit/AlertExtension.h"

#include "platform/appkit/Alert.h"

namespace XQKit {

using namespace platform;

// Only the first three button responses have an index, so a fourth button added to an alert yields
// no index at all.
std::optional<int> alertButtonIndex(long response) {
    if (response >= ModalResponse::FirstButtonReturn && response <= ModalResponse::ThirdButtonReturn)
        return static_cast<int>(response - ModalResponse::FirstButtonReturn);
    return std::nullopt;
}

namespace {

// The check box is the alert's suppression button, shown only when a title for it is given.
AlertPtr makeAlert(const std::string& title, const std::optional<std::string>& message, const ViewPtr& accessory,
                   const std::optional<std::string>& checkbox, const std::vector<std::string>& buttons) {
    auto alert = Alert::make();
    alert->alertStyle = AlertStyle::Warning;
    alert->messageText = title;
    if (message) alert->informativeText = *message;
    alert->accessoryView = accessory;
    if (checkbox) {
        alert->showsSuppressionButton = true;
        alert->suppressionButton()->setTitle(*checkbox);
    }
    for (const auto& b : buttons) alert->addButton(b);
    return alert;
}

bool checkboxOn(const AlertPtr& alert) { return alert->suppressionButton()->state() == ControlState::On; }

}  // namespace

void AlertExtension::show(const WindowPtr& window, const std::string& title, const std::optional<std::string>& message,
                          const ViewPtr& accessoryView, const std::vector<std::string>& buttons, Handler handler) {
    auto alert = makeAlert(title, message, accessoryView, std::nullopt, buttons);
    // The handler runs only when the response maps to an index and a handler was given; other
    // responses are dropped silently.
    auto finish = [handler](long response) {
        if (auto index = alertButtonIndex(response); index && handler) handler(*index);
    };
    // A sheet calls finish later from the window; without a window, runModal blocks and finish
    // runs before show returns.
    if (window)
        alert->beginSheetModal(window, finish);
    else
        finish(alert->runModal());
}

void AlertExtension::show(const WindowPtr& window, const std::string& title, const std::optional<std::string>& message,
                          const ViewPtr& accessoryView, const std::string& checkbox,
                          const std::vector<std::string>& buttons, CheckboxHandler handler) {
    auto alert = makeAlert(title, message, accessoryView, checkbox, buttons);
    // The check box is read when the dialog ends; the handler holds the alert until then.
    auto finish = [handler, alert](long response) {
        if (auto index = alertButtonIndex(response); index && handler) handler(*index, checkboxOn(alert));
    };
    if (window)
        alert->beginSheetModal(window, finish);
    else
        finish(alert->runModal());
}

int AlertExtension::show(const std::string& title, const std::optional<std::string>& message,
                         const ViewPtr& accessoryView, const std::vector<std::string>& buttons) {
    auto alert = makeAlert(title, message, accessoryView, std::nullopt, buttons);
    // -1 stands for any response outside the first three buttons.
    return alertButtonIndex(alert->runModal()).value_or(-1);
}

std::pair<int, bool> AlertExtension::show(const std::string& title, const std::optional<std::string>& message,
                                          const ViewPtr& accessoryView, const std::string& checkbox,
                                          const std::vector<std::string>& buttons) {
    auto alert = makeAlert(title, message, accessoryView, checkbox, buttons);
    int index = alertButtonIndex(alert->runModal()).value_or(-1);
    // The check box is read after runModal has returned, so it holds the user's final choice.
    return {index, checkboxOn(alert)};
}

namespace {

OpenPanelPtr makePanel(const OpenPanelOptions& options) {
    auto panel = OpenPanel::make();
    // Only the texts and the folder that are present override the panel's own; the switches are
    // always copied.
    if (options.title) panel->title = *options.title;
    if (options.message) panel->message = *options.message;
    if (options.prompt) panel->prompt = *options.prompt;
    if (options.directoryURL) panel->directoryURL = options.directoryURL;
    panel->canChooseFiles = options.canChooseFiles;
    panel->canChooseDirectories = options.canChooseDirectories;
    panel->allowsMultipleSelection = options.allowsMultipleSelection;
    panel->canCreateDirectories = options.canCreateDirectories;
    panel->allowedFileTypes = options.allowedFileTypes;
    panel->accessoryView = options.accessoryView;
    panel->identifier = options.identifier;
    return panel;
}

}  // namespace

OpenPanelPtr OpenPanelExtension::open(const WindowPtr& window, const OpenPanelOptions& options, Handler handler) {
    auto panel = makePanel(options);
    // The completion holds the panel only weakly, so the closure does not keep it alive. If the
    // panel is gone by the time it runs, the handler receives the response with no URLs.
    std::weak_ptr<OpenPanel> weak = panel;
    auto finish = [weak, handler](long response) {
        auto p = weak.lock();
        if (!handler) return;
        // An OK with an empty selection is reported as OK with no URLs, not as an empty list.
        if (response == ModalResponse::OK && p && !p->urls().empty())
            handler(ModalResponse::OK, p->urls());
        else
            handler(response, std::nullopt);
    };
    if (window)
        panel->beginSheetModal(window, finish);
    else
        panel->begin(finish);
    return panel;
}

std::pair<long, OpenPanelExtension::URLs> OpenPanelExtension::open(const OpenPanelOptions& options) {
    auto panel = makePanel(options);
    long response = panel->runModal();
    if (response == ModalResponse::OK) return {ModalResponse::OK, panel->urls()};
    return {response, std::nullopt};
}

}  // namespace XQKit
