/*
 * Implements the root object: its printed name, lazily created tables of associated values and
 * named actions, key-value observation and the property list. Each table is a unique_ptr made on
 * first write, so every reader checks it for null first. Property members call declareProperty
 * while being constructed, and assigning one calls didChangeValue, which walks the registrations
 * made by addObserver and calls each observer's observeValue.
 */
#include "platform/runtime/Object.h"

#include "platform/runtime/KeyValueObserving.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>

namespace platform {

Object::~Object() = default;

std::string demangledName(const std::type_info& type) {
    int status = 0;
    // abi::__cxa_demangle allocates with malloc, hence std::free as deleter; on failure the
    // mangled name is kept, and the suffix cut below turns platform::RunLoopTimer into
    // RunLoopTimer.
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    std::string result = (status == 0 && name) ? name.get() : type.name();
    // Descriptions show the class name alone, as the object runtime does.
    if (auto pos = result.rfind("::"); pos != std::string::npos) result.erase(0, pos + 2);
    return result;
}

std::string Object::className() const { return demangledName(typeid(*this)); }

std::string Object::description() const {
    char address[32];
    // The identity is an address, so 32 bytes hold any 64-bit value in hex with its 0x prefix.
    std::snprintf(address, sizeof address, "%#llx", static_cast<unsigned long long>(identity()));
    return "<" + className() + ": " + address + ">";
}

void Object::storeAssociated(AssociationKey key, std::any value) {
    if (!associations_) associations_ = std::make_unique<std::map<AssociationKey, std::any>>();
    // Move the old value out before destroying it: its destructor may touch this object's storage.
    std::any old;
    auto& slot = (*associations_)[key];
    old.swap(slot);
    // The previous value stays in old and is destroyed only on return, after the new value is in
    // place.
    slot = std::move(value);
}

void Object::removeAssociated(AssociationKey key) {
    if (!associations_) return;
    auto it = associations_->find(key);
    if (it == associations_->end()) return;
    // The value is moved out and the entry erased first, so its destructor runs on a map that is
    // already consistent.
    std::any old = std::move(it->second);
    associations_->erase(it);
}

// The whole map moves into a local, leaving associations_ null before any stored value is
// destroyed; a destructor that reads associations then finds none.
void Object::removeAllAssociated() { auto old = std::move(associations_); }

bool Object::hasAssociated(AssociationKey key) const { return associations_ && associations_->count(key) != 0; }

std::any* Object::findAssociated(AssociationKey key) {
    if (!associations_) return nullptr;
    auto it = associations_->find(key);
    return it == associations_->end() ? nullptr : &it->second;
}

void Object::defineAction(std::string name, Action action) {
    if (!actions_) actions_ = std::make_unique<std::map<std::string, Action, std::less<>>>();
    (*actions_)[std::move(name)] = std::move(action);
}

bool Object::respondsTo(std::string_view name) const { return actions_ && actions_->find(name) != actions_->end(); }

bool Object::perform(std::string_view name, const ObjectPtr& sender) {
    if (!actions_) return false;
    auto it = actions_->find(name);
    if (it == actions_->end()) return false;
    Action action = it->second;  // the action may redefine itself while running
    action(sender);
    return true;
}

}  // namespace platform

namespace platform {

void Object::addObserver(Object& observer, const std::string& keyPath, unsigned options, void* context) {
    if (!observations_) observations_ = std::make_unique<std::vector<Observation>>();
    Observation o;
    o.raw = &observer;
    o.self = &observer == this;
    // Self-registrations keep no weak reference, since the reporting object is the target. Other
    // observers must already be owned by a shared_ptr, otherwise weak_from_this is empty and the
    // registration counts as gone.
    if (!o.self) o.observer = observer.weak_from_this();
    o.keyPath = keyPath;
    o.options = options;
    o.context = context;
    observations_->push_back(std::move(o));
}

bool Object::removeObserver(const Object& observer, const std::string& keyPath) {
    if (!observations_) return false;
    auto& list = *observations_;
    // Searching from the newest entry back means that, among duplicates, the most recently added
    // one is removed; each call removes one.
    for (auto it = list.end(); it != list.begin();) {
        --it;
        if (it->raw == &observer && it->keyPath == keyPath) {
            list.erase(it);
            return true;
        }
    }
    return false;
}

bool Object::removeObserver(const Object& observer, const std::string& keyPath, void* context) {
    if (!observations_) return false;
    auto& list = *observations_;
    for (auto it = list.end(); it != list.begin();) {
        --it;
        if (it->raw == &observer && it->keyPath == keyPath && it->context == context) {
            list.erase(it);
            return true;
        }
    }
    return false;
}

std::size_t Object::observationCount(const std::string& keyPath) const {
    if (!observations_) return 0;
    // Registrations whose observer has gone are not counted, though they stay in the list until
    // the next change report.
    std::size_t n = 0;
    for (const auto& o : *observations_)
        if (o.keyPath == keyPath && (o.self || !o.observer.expired())) ++n;
    return n;
}

void Object::observeValue(const std::string*, Object*, const KeyValueChangeMap*, void*) {}

void Object::didChangeValue(const std::string& key, const std::any& newValue, const std::any& oldValue) {
    if (!observations_) return;
    // Observers that have gone are forgotten; the rest are called from a copy, as a report may add or
    // remove registrations.
    std::erase_if(*observations_, [](const Observation& o) { return !o.self && o.observer.expired(); });
    // Which registrations are called is fixed before the first call, so one added during a report
    // is first called at the next change.
    std::vector<Observation> matching;
    for (const auto& o : *observations_)
        if (o.keyPath == key) matching.push_back(o);
    for (const auto& o : matching) {
        // keep holds the observer alive for the length of its observeValue call.
        ObjectPtr keep;
        Object* target = this;
        if (!o.self) {
            keep = o.observer.lock();
            if (!keep) continue;
            target = keep.get();
        }
        KeyValueChangeMap change;
        change[KeyValueChangeKindKey] = std::any(KeyValueChangeSetting);
        // Bit 1 is New and bit 2 is Old; an empty any is left out even when it was asked for.
        if ((o.options & 1) && newValue.has_value()) change[KeyValueChangeNewKey] = newValue;
        if ((o.options & 2) && oldValue.has_value()) change[KeyValueChangeOldKey] = oldValue;
        // The change map lives in this frame, so the pointers observeValue receives are valid only
        // during the call.
        target->observeValue(&key, this, &change, o.context);
    }
}

void Object::declareProperty(std::type_index declaringClass, const std::string& name) {
    if (!properties_) properties_ = std::make_unique<std::vector<std::pair<std::type_index, std::string>>>();
    // Duplicates are not checked; each constructed Property adds one entry.
    properties_->emplace_back(declaringClass, name);
}

std::vector<std::string> Object::propertyNames() const {
    std::vector<std::string> names;
    if (!properties_) return names;
    // Members are constructed base class first; walk the classes from the last declared one back,
    // each class's names in their own order.
    const auto& list = *properties_;
    std::size_t end = list.size();
    while (end > 0) {
        std::size_t begin = end;
        while (begin > 0 && list[begin - 1].first == list[end - 1].first) --begin;
        // With entries Base a, Base b, Derived c, the first pass takes c and the second a then b,
        // giving c, a, b.
        for (std::size_t i = begin; i < end; ++i) names.push_back(list[i].second);
        end = begin;
    }
    return names;
}

}  // namespace platform
