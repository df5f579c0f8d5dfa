/*
 * Keeps, per notification name, a list of registrations (an observer plus one receiver) and
 * registers itself with the distributed notification center once per name. Incoming notifications
 * reach the static dispatch, which looks in whichever center sits in the shared slot at that
 * moment and queues one main-queue delivery per registration. Deliveries and replies go out
 * through the static post, which sends no user information when the sandbox flag is set. Removing
 * a name's last registration also ends that name's distributed registration.
 */
#include "XQKit/XQCFNotificationCenter.h"

#include <cstdlib>

#include "platform/foundation/DistributedNotificationCenter.h"
#include "platform/foundation/Dispatch.h"

namespace XQKit {

using platform::DistributedNotificationCenter;

namespace {
// The one slot read by shared, setShared and dispatch; it stays empty until the first shared()
// call or a setShared call.
std::shared_ptr<XQCFNotificationCenter>& sharedSlot() {
    static std::shared_ptr<XQCFNotificationCenter> center;
    return center;
}
}  // namespace

std::shared_ptr<XQCFNotificationCenter> XQCFNotificationCenter::shared() {
    auto& slot = sharedSlot();
    // Made lazily, so after setShared(nullptr) the next shared() call makes a fresh center.
    if (!slot) slot = std::make_shared<XQCFNotificationCenter>();
    return slot;
}

// Assigning releases the old center; if this was its last owner, its destructor unregisters all of
// its names.
void XQCFNotificationCenter::setShared(std::shared_ptr<XQCFNotificationCenter> center) {
    sharedSlot() = std::move(center);
}

// Read once, at construction; only whether the variable is set counts, never its value.
XQCFNotificationCenter::XQCFNotificationCenter() : isSandbox_(std::getenv("APP_SANDBOX_CONTAINER_ID") != nullptr) {}

XQCFNotificationCenter::~XQCFNotificationCenter() { removeAllObservers(); }

void XQCFNotificationCenter::addObserver(const platform::ObjectPtr& observer, const std::string& name,
                                         ReceiveHandler handler) {
    // Each overload fills exactly one receiver slot. deliver tries the selector first, then the
    // receive handler, then the callback handler.
    add(observer, name, {observer, std::nullopt, std::move(handler), nullptr});
}

void XQCFNotificationCenter::addObserver(const platform::ObjectPtr& observer, const std::string& name,
                                         const std::string& selector) {
    add(observer, name, {observer, selector, nullptr, nullptr});
}

void XQCFNotificationCenter::addObserver(const platform::ObjectPtr& observer, const std::string& name,
                                         CallbackHandler response) {
    add(observer, name, {observer, std::nullopt, nullptr, std::move(response)});
}

void XQCFNotificationCenter::add(const platform::ObjectPtr& observer, const std::string& name,
                                 XQCFNotificationObserver entry) {
    // Registrations under an empty name are dropped without notice.
    if (name.empty()) return;
    auto found = observerDict_.find(name);
    if (found != observerDict_.end()) {
        // The same observer under the same name keeps its place in the list and gets its receivers
        // replaced. All three fields are overwritten, so switching to another kind of receiver
        // clears the old one.
        for (auto& existing : found->second) {
            if (existing.observer == observer) {
                existing.selector = std::move(entry.selector);
                existing.receiveHandler = std::move(entry.receiveHandler);
                existing.callbackHandler = std::move(entry.callbackHandler);
                return;
            }
        }
        // A later observer of a known name is only appended; the distributed center already
        // delivers this name.
        found->second.push_back(std::move(entry));
        return;
    }
    // One registration with the distributed center per name, the center itself as observer.
    DistributedNotificationCenter::defaultCenter().addObserver(
        this, name,
        [](const std::string& received, const std::optional<platform::Dictionary>& userInfo) {
            // The closure captures nothing, so it only reaches the center in the shared slot; the
            // registrations of any other center are not consulted.
            dispatch(received, userInfo);
        },
        DistributedNotificationCenter::SuspensionBehavior::DeliverImmediately);
    // The first registration for a name creates its list.
    observerDict_[name] = {std::move(entry)};
}

// Delivered at once and to all sessions; a sandboxed post drops the user information entirely.
void XQCFNotificationCenter::post(const std::string& name, const XQUserInfo& userInfo, bool sandbox) {
    DistributedNotificationCenter::defaultCenter().post(
        name, sandbox ? std::nullopt : userInfo,
        DistributedNotificationCenter::DeliverImmediately | DistributedNotificationCenter::PostToAllSessions);
}

void XQCFNotificationCenter::postCFNotification(const std::string& name, const XQUserInfo& userInfo) {
    // Uses this instance's flag, fixed at construction.
    post(name, userInfo, isSandbox_);
}

void XQCFNotificationCenter::postCFNotification(const std::string& name, const XQUserInfo& userInfo,
                                                const platform::ObjectPtr& observer, ReceiveHandler handler) {
    // Listening for the reply before the request goes out: a responder may answer before a
    // registration made afterwards has reached the bus, and that reply would be lost.
    addObserver(observer, replyName(name), std::move(handler));
    postCFNotification(name, userInfo);
}

void XQCFNotificationCenter::dispatch(const std::string& name, const XQUserInfo& userInfo) {
    // A copy of the pointer, so the center stays alive for the whole loop even if setShared runs
    // meanwhile.
    auto center = sharedSlot();
    if (!center) return;
    auto found = center->observerDict_.find(name);
    if (found == center->observerDict_.end()) return;
    for (const auto& entry : found->second) {
        // A registration with a null observer is skipped. Each entry is copied into its job, so
        // removing it after this point does not cancel a delivery already queued.
        if (!entry.observer) continue;
        platform::dispatch::main().async([entry, name, userInfo] { deliver(entry, name, userInfo); });
    }
}

void XQCFNotificationCenter::deliver(const XQCFNotificationObserver& entry, const std::string& name,
                                     const XQUserInfo& userInfo) {
    // The action's sender is an XQCFUserInfo holding a copy of the dictionary, or a null pointer
    // when none came.
    if (entry.selector) {
        if (entry.observer)
            entry.observer->perform(*entry.selector,
                                    userInfo ? std::make_shared<XQCFUserInfo>(*userInfo) : platform::ObjectPtr());
    } else if (entry.receiveHandler) {
        entry.receiveHandler(userInfo);
    } else if (entry.callbackHandler) {
        // For example, a request "sync" is answered under "sync__XQ__callback", the name the
        // requester registered for in postCFNotification.
        std::string reply = replyName(name);
        entry.callbackHandler(userInfo, [reply](const XQUserInfo& answer) {
            // The reply uses the sandbox flag of the shared center at reply time, and shared()
            // makes one if the slot is empty.
            auto center = shared();
            post(reply, answer, center->isSandbox_);
        });
    }
}

void XQCFNotificationCenter::removeObserver(const platform::ObjectPtr& observer,
                                            const std::optional<std::string>& name) {
    // The keys are gathered first because erasing map entries while iterating the map would
    // invalidate the loop.
    std::vector<std::string> names;
    if (name) {
        names.push_back(*name);
    } else {
        for (const auto& [key, list] : observerDict_) names.push_back(key);
    }
    for (const auto& key : names) {
        auto found = observerDict_.find(key);
        if (found == observerDict_.end()) continue;
        // Removes every entry of this observer under the name, matching by pointer equality.
        std::erase_if(found->second, [&](const XQCFNotificationObserver& e) { return e.observer == observer; });
        // The distributed registration is removed only with the name's last entry; other observers
        // of the name keep receiving.
        if (found->second.empty()) {
            observerDict_.erase(found);
            DistributedNotificationCenter::defaultCenter().removeObserver(static_cast<const void*>(this), key);
        }
    }
}

void XQCFNotificationCenter::removeAllObservers() {
    // Unregisters each name before the map is cleared, since the keys are needed for the calls.
    for (const auto& [key, list] : observerDict_)
        DistributedNotificationCenter::defaultCenter().removeObserver(static_cast<const void*>(this), key);
    observerDict_.clear();
}

std::vector<std::string> XQCFNotificationCenter::observedNames() const {
    std::vector<std::string> names;
    // In the map's sorted key order.
    for (const auto& [key, list] : observerDict_) names.push_back(key);
    return names;
}

std::vector<platform::ObjectPtr> XQCFNotificationCenter::observers(const std::string& name) const {
    std::vector<platform::ObjectPtr> result;
    auto found = observerDict_.find(name);
    if (found != observerDict_.end())
        for (const auto& e : found->second) result.push_back(e.observer);
    return result;
}

}  // namespace XQKit
