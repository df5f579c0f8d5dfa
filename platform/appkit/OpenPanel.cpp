/*
 * Turns a dialog answer into chosen URLs: only a confirmed response counts, the delegate filters
 * each URL, a single-selection panel keeps only the first, and url_ mirrors the first.
 */
#include "platform/appkit/OpenPanel.h"
#include "platform/appkit/UserResponses.h"

namespace platform {

void OpenPanel::apply(const UserResponse& response) {
    urls_.clear();
    url_.reset();
    if (response.response != 1) return;
    auto asked = delegate.lock();
    for (const auto& url : response.urls)
        if (!asked || asked->panelShouldEnableURL(*this, url)) urls_.push_back(url);
    if (!allowsMultipleSelection && urls_.size() > 1) urls_.erase(urls_.begin() + 1, urls_.end());
    if (!urls_.empty()) url_ = urls_.front();
}

}  // namespace platform
