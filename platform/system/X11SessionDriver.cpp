/*
 * Forwards the session driver's hot-key and held-key requests to the shared XHotKeys and
 * XSessionTap objects; when either is null, grabbing answers Failed and the other requests do
 * nothing.
 */
#include "platform/system/X11SessionDriver.h"

#include "platform/system/XHotKeys.h"
#include "platform/system/XSessionTap.h"

namespace platform {

bool X11SessionDriver::arbitratesHotKeys() { return XHotKeys::shared() != nullptr; }

SessionDriver::HotKeyGrab X11SessionDriver::grabHotKey(std::uint32_t keyCode, std::uint32_t carbonModifiers) {
    auto* grabs = XHotKeys::shared();
    // Without a shared grabber no grab can be made, so the caller hears Failed rather than a
    // silent success.
    return grabs ? grabs->grab(keyCode, carbonModifiers) : HotKeyGrab::Failed;
}

void X11SessionDriver::ungrabHotKey(std::uint32_t keyCode, std::uint32_t carbonModifiers) {
    if (auto* grabs = XHotKeys::shared()) grabs->ungrab(keyCode, carbonModifiers);
}

void X11SessionDriver::ungrabAllHotKeys() {
    if (auto* grabs = XHotKeys::shared()) grabs->ungrabAll();
}

void X11SessionDriver::holdKey(std::optional<KeyHold> hold) {
    if (auto* tap = XSessionTap::shared()) tap->hold(std::move(hold));
}

}  // namespace platform
