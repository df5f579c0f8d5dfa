#pragma once

// Key-value observation: an object declares its stored properties (each a `Property` member), and
// any object may register to be told of changes of one of them, by key path, with the new and the
// old value in a change dictionary. Reports are synchronous, on the thread that made the change.
//
// Observers are held weakly (an object observing itself is recognised as such), so an observer that
// has gone is never called and its registrations are dropped; removing a registration that does not
// exist is refused with false instead of stopping the process.

#include <any>
#include <map>
#include <string>
#include <typeindex>
#include <utility>

#include "platform/runtime/Object.h"

namespace platform {

// What a registration asks for.
namespace KeyValueObservingOptions {
inline constexpr unsigned New = 1, Old = 2, Initial = 4, Prior = 8;
}

// The change dictionary: an empty `std::any` never appears; a value that was absent is left out.
using KeyValueChange = std::map<std::string, std::any>;
inline const std::string KeyValueChangeNewKey = "new";
inline const std::string KeyValueChangeOldKey = "old";
inline const std::string KeyValueChangeKindKey = "kind";
// The only kind reported: a value was set.
inline constexpr int KeyValueChangeSetting = 1;

// A stored property of an object: a value that reports every assignment to its owner's observers.
// Declared as a member, initialised with the owner and the property's name:
//     Property<int> age{this, "age"};
template <class T>
class Property {
public:
    template <class Owner>
    Property(Owner* owner, std::string name, T initial = T{})
        : owner_(owner), name_(std::move(name)), value_(std::move(initial)) {
        owner_->declareProperty(std::type_index(typeid(Owner)), name_);
    }
    Property(const Property&) = delete;
    Property& operator=(const Property&) = delete;

    const T& get() const { return value_; }
    operator const T&() const { return value_; }
    const std::string& name() const { return name_; }

    void set(T value) {
        T old = std::exchange(value_, std::move(value));
        owner_->didChangeValue(name_, std::any(value_), std::any(std::move(old)));
    }
    Property& operator=(T value) {
        set(std::move(value));
        return *this;
    }

private:
    Object* owner_;
    std::string name_;
    T value_;
};

}  // namespace platform
