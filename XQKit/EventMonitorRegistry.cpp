/*
 * Keeps each object's monitor tokens as one list in its associated storage under a private key,
 * and pairs every install or removal through the platform event monitor with an update of that
 * list. Additions copy the stored list, append and store the result; removals unregister with the
 * platform first and then rewrite the list.
 */
#include "XQKit/EventMonitorRegistry.h"

#include <algorithm>

namespace XQKit {

using namespace platform;

namespace {
// Only the variable's address matters: it is the storage key and belongs to this file alone.
const char kMonitorsKey = 0;
using List = std::vector<ObjectPtr>;

List* list(Object& object) { return object.associated<List>(&kMonitorsKey); }
}  // namespace

std::optional<std::vector<ObjectPtr>> monitors(const Object& object) {
    if (const auto* l = object.associated<List>(&kMonitorsKey)) return *l;
    return std::nullopt;
}

void addMonitor(Object& object, const ObjectPtr& token) {
    // A null token, as from a refused monitor, is never stored.
    if (!token) return;
    List l = list(object) ? *list(object) : List{};
    l.push_back(token);
    object.setAssociated(&kMonitorsKey, std::move(l));
}

void addMonitors(Object& object, const std::vector<ObjectPtr>& tokens) {
    if (tokens.empty()) return;
    List l = list(object) ? *list(object) : List{};
    l.insert(l.end(), tokens.begin(), tokens.end());
    object.setAssociated(&kMonitorsKey, std::move(l));
}

ObjectPtr addGlobalEventMonitor(Object& object, EventMask mask, std::function<void(const EventPtr&)> handler) {
    auto token = EventMonitor::addGlobalMonitor(mask, std::move(handler));
    addMonitor(object, token);
    return token;
}

ObjectPtr addLocalEventMonitor(Object& object, EventMask mask, std::function<EventPtr(const EventPtr&)> handler) {
    auto token = EventMonitor::addLocalMonitor(mask, std::move(handler));
    addMonitor(object, token);
    return token;
}

void addEventMonitor(Object& object, EventMask mask, std::function<EventPtr(const EventPtr&)> handler) {
    if (!handler) return;
    // A global monitor cannot pass an event on, so this wrapper drops the handler's answer.
    addGlobalEventMonitor(object, mask, [handler](const EventPtr& event) { (void)handler(event); });
    addLocalEventMonitor(object, mask, handler);
}

void removeMonitor(Object& object, const ObjectPtr& token) {
    EventMonitor::removeMonitor(token);
    List* l = list(object);
    if (!l) {
        object.removeAssociated(&kMonitorsKey);
        return;
    }
    List kept;
    for (auto& t : *l)
        if (t != token) kept.push_back(t);
    // Every stored copy of the token is dropped, and the platform removal runs even when the token
    // was never stored.
    object.setAssociated(&kMonitorsKey, std::move(kept));
}

void removeAllMonitors(Object& object) {
    List* l = list(object);
    if (!l) {
        object.removeAssociated(&kMonitorsKey);
        return;
    }
    // Iterates over a copy, so the loop does not depend on the stored list while monitors are
    // being removed.
    for (auto& t : List(*l)) EventMonitor::removeMonitor(t);
    // Stores an empty list rather than removing it, so monitors afterwards gives an empty list,
    // not absence.
    object.setAssociated(&kMonitorsKey, List{});
}

}  // namespace XQKit
