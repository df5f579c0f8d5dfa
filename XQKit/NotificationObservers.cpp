/*
 * Keeps one closure per notification name and family in a map stored on the observing object under
 * that family's key. add registers the object with the family's center for one fixed action and
 * defines that action on the object the first time. When a notification arrives, the action looks
 * up the name in the current map and calls the closure. removeOne and removeAll unregister from
 * the center first and then rewrite the map. Every path returns early for a null receiver.
 */
#include "XQKit/NotificationObservers.h"

#include <map>

#include "platform/appkit/Workspace.h"
#include "platform/foundation/DistributedNotificationCenter.h"

namespace XQKit {

using platform::DistributedNotificationCenter;
using platform::NotificationCenter;
using platform::ObjectPtr;

namespace {

using HandlerMap = std::map<std::string, NotificationHandler>;

// Association keys, one per family.
char kInProcessKey;
char kDistributedKey;
char kWorkspaceKey;

enum class Family { InProcess, Distributed, Workspace };

// The three distinct char objects exist only so that their addresses act as association keys;
// Workspace takes the default branch.
const void* keyOf(Family family) {
    switch (family) {
        case Family::InProcess: return &kInProcessKey;
        case Family::Distributed: return &kDistributedKey;
        default: return &kWorkspaceKey;
    }
}

// Each family gets its own action name, so one object can observe all three families without the
// actions replacing each other.
const char* actionOf(Family family) {
    switch (family) {
        case Family::InProcess: return "received:";
        case Family::Distributed: return "receivedDistributed:";
        default: return "receivedWorkspace:";
    }
}

// Only InProcess and Workspace reach this. The callers route Distributed to its own center, and
// here it would fall to the workspace branch.
NotificationCenter& centerOf(Family family) {
    return family == Family::InProcess ? NotificationCenter::defaultCenter()
                                       : platform::Workspace::shared()->notificationCenter();
}

// The family's receiving method: the closure stored under the notification's name, if any.
void publishReceiver(const ObjectPtr& receiver, Family family) {
    // The action is defined once per receiver and family. Later adds only change the map, which
    // the action reads on every call.
    if (receiver->respondsTo(actionOf(family))) return;
    const void* key = keyOf(family);
    // The closure captures a raw pointer, so the action stored on the object does not keep that
    // object alive.
    platform::Object* raw = receiver.get();
    receiver->defineAction(actionOf(family), [raw, key](const ObjectPtr& sender) {
        // A sender that is not a notification object is ignored.
        auto notification = std::dynamic_pointer_cast<platform::NotificationObject>(sender);
        if (!notification) return;
        // The map is fetched on every delivery, so adds and removes made after registration take
        // effect without redefining the action.
        const auto* handlers = raw->associated<HandlerMap>(key);
        if (!handlers) return;
        auto found = handlers->find(notification->notification.name);
        // An unknown name or an empty std::function does nothing.
        if (found == handlers->end() || !found->second) return;
        auto handler = found->second;  // the closure may replace itself while it runs
        handler(notification->notification);
    });
}

void add(Family family, const ObjectPtr& receiver, const std::string& name, NotificationHandler handler) {
    if (!receiver) return;
    publishReceiver(receiver, family);
    // Distributed registrations ask for immediate delivery, even when the application is
    // suspended.
    if (family == Family::Distributed)
        DistributedNotificationCenter::defaultCenter().addObserver(
            receiver, actionOf(family), name, DistributedNotificationCenter::SuspensionBehavior::DeliverImmediately);
    else
        centerOf(family).addObserver(receiver, actionOf(family), name, nullptr);
    // The map is copied, changed and stored back under the family key; it is never edited in
    // place.
    HandlerMap handlers;
    if (const auto* existing = receiver->associated<HandlerMap>(keyOf(family))) handlers = *existing;
    handlers[name] = std::move(handler);
    receiver->setAssociated(keyOf(family), std::move(handlers));
}

void removeOne(Family family, const ObjectPtr& receiver, const std::string& name) {
    if (!receiver) return;
    // The center is unregistered for this name even when no closure map exists.
    if (family == Family::Distributed)
        DistributedNotificationCenter::defaultCenter().removeObserver(receiver, name);
    else
        centerOf(family).removeObserver(receiver, name);
    const auto* existing = receiver->associated<HandlerMap>(keyOf(family));
    if (!existing) return;
    HandlerMap handlers = *existing;
    handlers.erase(name);
    receiver->setAssociated(keyOf(family), std::move(handlers));
}

void removeAll(Family family, const ObjectPtr& receiver) {
    if (!receiver) return;
    if (family == Family::Distributed)
        DistributedNotificationCenter::defaultCenter().removeObserver(receiver, std::nullopt);
    else
        centerOf(family).removeObserver(receiver);
    // The association is replaced by an empty map rather than removed, and only when one exists.
    if (receiver->associated<HandlerMap>(keyOf(family))) receiver->setAssociated(keyOf(family), HandlerMap());
}

}  // namespace

void postNotification(const ObjectPtr& receiver, const std::string& name,
                      const std::optional<platform::Dictionary>& userInfo) {
    // The receiver is passed as the sender, so only observers registered for that object or for
    // any sender get it.
    NotificationCenter::defaultCenter().post(name, receiver, userInfo);
}
void addNotification(const ObjectPtr& receiver, const std::string& name, NotificationHandler handler) {
    add(Family::InProcess, receiver, name, std::move(handler));
}
void removeNotification(const ObjectPtr& receiver, const std::string& name) {
    removeOne(Family::InProcess, receiver, name);
}
void removeAllNotifications(const ObjectPtr& receiver) { removeAll(Family::InProcess, receiver); }

// The receiver is unused; distributed posts carry no sender.
void postDistributedNotification(const ObjectPtr&, const std::string& name,
                                 const std::optional<platform::Dictionary>& userInfo) {
    DistributedNotificationCenter::defaultCenter().post(name, userInfo,
                                                        DistributedNotificationCenter::DeliverImmediately);
}
void addDistributedNotification(const ObjectPtr& receiver, const std::string& name, NotificationHandler handler) {
    add(Family::Distributed, receiver, name, std::move(handler));
}
void removeDistributedNotification(const ObjectPtr& receiver, const std::string& name) {
    removeOne(Family::Distributed, receiver, name);
}
void removeAllDistributedNotifications(const ObjectPtr& receiver) { removeAll(Family::Distributed, receiver); }

void postWorkspaceNotification(const ObjectPtr& receiver, const std::string& name,
                               const std::optional<platform::Dictionary>& userInfo) {
    platform::Workspace::shared()->notificationCenter().post(name, receiver, userInfo);
}
void addWorkspaceNotification(const ObjectPtr& receiver, const std::string& name, NotificationHandler handler) {
    add(Family::Workspace, receiver, name, std::move(handler));
}
void removeWorkspaceNotification(const ObjectPtr& receiver, const std::string& name) {
    removeOne(Family::Workspace, receiver, name);
}
void removeAllWorkspaceNotifications(const ObjectPtr& receiver) { removeAll(Family::Workspace, receiver); }

}  // namespace XQKit
