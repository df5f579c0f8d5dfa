/*
 * Keeps the process-wide list of event monitors in a mutex-guarded registry and runs their
 * handlers when the session delivers an event. Adding a monitor builds a Monitor holding its mask
 * and one handler, appends it and returns the Monitor itself as the token; removal finds it again
 * by pointer identity. Dispatch first copies the matching monitors under the lock, then calls each
 * handler with the lock released, skipping any monitor removed meanwhile. Local handlers are
 * chained: each gets the previous one's answer, and a null answer ends delivery. Adding or
 * removing a global monitor recomputes whether the desktop driver should listen for keys.
 */
#include "platform/appkit/EventMonitor.h"

#include <algorithm>

#include "platform/appkit/DesktopDriver.h"

namespace platform {

namespace {

// The kinds that count as key events when deciding whether the X server must send keys for
// system-wide monitors.
constexpr EventMask kKeyEvents = EventMaskBits::KeyDown | EventMaskBits::KeyUp | EventMaskBits::FlagsChanged;

class Monitor final : public Object {
public:
    EventMask mask = 0;
    bool global = false;
    EventMonitor::LocalHandler local;
    EventMonitor::GlobalHandler remote;
};

// The monitors installed in this process: part of the simulated window server.
struct Registry {
    std::mutex mutex;
    std::vector<std::shared_ptr<Monitor>> monitors;
    static Registry& shared() {
        static Registry registry;
        return registry;
    }
    // Answers a copy taken under the lock, in installation order, so handlers can add or remove
    // monitors while delivery runs without relocking the non-recursive mutex.
    std::vector<std::shared_ptr<Monitor>> matching(const EventPtr& event, bool global) {
        std::lock_guard lock(mutex);
        std::vector<std::shared_ptr<Monitor>> result;
        for (const auto& monitor : monitors)
            if (monitor->global == global && (monitor->mask & eventMaskFor(event->type()))) result.push_back(monitor);
        return result;
    }
    // The Monitor itself becomes the caller's token, which removeMonitor later matches by pointer.
    ObjectPtr add(std::shared_ptr<Monitor> monitor) {
        std::lock_guard lock(mutex);
        monitors.push_back(monitor);
        return monitor;
    }
    // Whether a system-wide monitor wants key events: only then does the X server send them.
    bool wantsGlobalKeys() {
        std::lock_guard lock(mutex);
        return std::any_of(monitors.begin(), monitors.end(),
                           [](const auto& m) { return m->global && (m->mask & kKeyEvents); });
    }
    bool contains(const std::shared_ptr<Monitor>& monitor) {
        std::lock_guard lock(mutex);
        return std::find(monitors.begin(), monitors.end(), monitor) != monitors.end();
    }
};

}  // namespace

ObjectPtr EventMonitor::addLocalMonitor(EventMask mask, LocalHandler handler) {
    if (!handler) return nullptr;
    auto monitor = std::make_shared<Monitor>();
    monitor->mask = mask;
    monitor->local = std::move(handler);
    return Registry::shared().add(std::move(monitor));
}

ObjectPtr EventMonitor::addGlobalMonitor(EventMask mask, GlobalHandler handler) {
    if (!handler) return nullptr;
    auto monitor = std::make_shared<Monitor>();
    monitor->mask = mask;
    monitor->global = true;
    monitor->remote = std::move(handler);
    auto token = Registry::shared().add(std::move(monitor));
    desktopDriver().setGlobalKeyListening(Registry::shared().wantsGlobalKeys());
    return token;
}

void EventMonitor::removeMonitor(const ObjectPtr& token) {
    if (!token) return;
    // Dropping the last reference destroys the handler and whatever it captured, which could call
    // back into the registry; holding it here until after the lock scope avoids locking the mutex
    // twice.
    std::shared_ptr<Monitor> removed;  // released outside the lock
    auto& registry = Registry::shared();
    {
        std::lock_guard lock(registry.mutex);
        // A token that was never added or was already removed is not found, and the call does
        // nothing.
        auto it = std::find(registry.monitors.begin(), registry.monitors.end(), token);
        if (it == registry.monitors.end()) return;
        removed = *it;
        registry.monitors.erase(it);
    }
    // Only a global monitor can change whether key listening is needed, so local removals skip the
    // driver.
    if (removed->global) desktopDriver().setGlobalKeyListening(registry.wantsGlobalKeys());
}

EventPtr EventMonitor::dispatchLocal(EventPtr event) {
    if (!event) return nullptr;
    for (const auto& monitor : Registry::shared().matching(event, false)) {
        if (!Registry::shared().contains(monitor)) continue;  // removed by an earlier handler
        // The handler's answer replaces the event, so later monitors see any change made by
        // earlier ones.
        event = monitor->local(event);
        if (!event) return nullptr;
    }
    return event;
}

void EventMonitor::dispatchGlobal(const EventPtr& event) {
    if (!event) return;
    for (const auto& monitor : Registry::shared().matching(event, true))
        if (Registry::shared().contains(monitor)) monitor->remote(event);
}

// Counts local and global monitors together.
std::size_t EventMonitor::monitorCount() {
    auto& registry = Registry::shared();
    std::lock_guard lock(registry.mutex);
    return registry.monitors.size();
}

}  // namespace platform
