/*
 * Turns a save panel into a dialog description and sends it to the shared UserResponses, either
 * blocking (runModal) or with a completion (beginSheetModal, begin). The virtual apply turns the
 * answer into url_. waiting_ holds the pending request so close can withdraw it, and closed_ keeps
 * a late answer from being applied.
 */
#include "platform/appkit/SavePanel.h"
#include "platform/appkit/UserResponses.h"

#include <cstdlib>

namespace platform {

PresentedDialog SavePanel::presentation(bool sheet) const {
    PresentedDialog d;
    d.kind = kind();
    d.title = title;
    d.message = message;
    // The prompt becomes the only button, and only when it is set.
    if (!prompt.empty()) d.buttons.push_back(prompt);
    d.sheet = sheet;
    return d;
}

void SavePanel::apply(const UserResponse& response) {
    url_.reset();
    // Any response other than 1 leaves url_ empty.
    if (response.response != 1) return;
    if (!response.urls.empty()) {
        url_ = response.urls.front();
        return;
    }
    if (nameFieldStringValue.empty()) return;
    URL folder =
        directoryURL ? *directoryURL : URL::fileURLWithPath(std::getenv("HOME") ? std::getenv("HOME") : "/", true);
    url_ = folder.appendingPathComponent(nameFieldStringValue);
}

long SavePanel::runModal() {
    UserResponse r = UserResponses::shared().runModal(presentation(false));
    apply(r);
    return r.response;
}

void SavePanel::beginSheetModal(const WindowPtr& window, std::function<void(long)> handler) {
    // Capturing `self` keeps the panel alive until its answer arrives.
    auto self = sharedFromThis<SavePanel>();
    closed_ = false;
    // A null window marks the presentation as not a sheet; begin relies on that.
    waiting_ = UserResponses::shared().begin(presentation(window != nullptr),
                                             [self, handler = std::move(handler)](const UserResponse& r) {
                                                 self->waiting_ = 0;
                                                 if (self->closed_) return;
                                                 self->apply(r);
                                                 if (handler) handler(r.response);
                                             });
}

void SavePanel::close() {
    closed_ = true;
    if (waiting_) UserResponses::shared().withdraw(waiting_);
    waiting_ = 0;
}

void SavePanel::begin(std::function<void(long)> handler) { beginSheetModal(nullptr, std::move(handler)); }

}  // namespace platform
