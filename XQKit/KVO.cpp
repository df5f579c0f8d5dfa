/*
 * Stores one change callback per object in associated storage and routes every key-value
 * notification about the object's own properties to it, with the object registered as observer of
 * itself for each property name.
 */
#include "XQKit/KVO.h"

#include <algorithm>

namespace XQKit {

namespace {
const char kKvoHandlerKey = 0;
}  // namespace

KVOHandler KVO::kvoHandler() const {
    const auto* handler = associated<KVOHandler>(&kKvoHandlerKey);
    // An empty function when none is stored.
    return handler ? *handler : KVOHandler();
}

void KVO::setKvoHandler(KVOHandler handler) {
    // An empty handler clears the stored one instead of being stored.
    if (handler)
        setAssociated(&kKvoHandlerKey, std::move(handler));
    else
        removeAssociated(&kKvoHandlerKey);
}

// The stored properties of the object's class and its ancestors, the most derived class's first; the
// root object contributes none.
std::vector<std::string> KVO::getAllProperties() const { return propertyNames(); }

void KVO::kvo(bool observe) {
    for (const auto& name : getAllProperties()) {
        if (observe)
            addObserver(*this, name, platform::KeyValueObservingOptions::New | platform::KeyValueObservingOptions::Old);
        else
            removeObserver(*this, name);
    }
}

void KVO::observeValue(const std::string* keyPath, platform::Object*, const KeyValueChangeMap* change, void*) {
    if (!keyPath) return;
    auto names = getAllProperties();
    // Notifications for key paths that are not among this object's properties are ignored.
    if (std::find(names.begin(), names.end(), *keyPath) == names.end()) return;
    std::any newValue, oldValue;
    // A missing change map or a missing entry leaves that value as an empty any.
    if (change) {
        if (auto it = change->find(platform::KeyValueChangeNewKey); it != change->end()) newValue = it->second;
        if (auto it = change->find(platform::KeyValueChangeOldKey); it != change->end()) oldValue = it->second;
    }
    if (auto handler = kvoHandler()) handler(*keyPath, newValue, oldValue);
}

}  // namespace XQKit
