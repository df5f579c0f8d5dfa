#pragma once

// A base for model objects whose stored properties are observed through one callback. A subclass
// declares its properties as `platform::Property` members; after `kvo(true)` every change of any of
// them is reported to `kvoHandler` with the property's name and its new and old values.
//
//     class Song : public XQKit::KVO {
//     public:
//         platform::Property<std::string> title{this, "title"};
//     };
//
// Registrations last from `kvo(true)` to `kvo(false)`; each `kvo(true)` registers once more and each
// `kvo(false)` removes one registration per name (an unpaired `kvo(false)` removes nothing).

#include <any>
#include <functional>
#include <string>
#include <vector>

#include "platform/runtime/KeyValueObserving.h"
#include "platform/runtime/Object.h"

namespace XQKit {

// (key path, new value, old value); an empty any is an absent value.
using KVOHandler = std::function<void(const std::string& keyPath, const std::any& newValue, const std::any& oldValue)>;

class KVO : public platform::Object {
public:
    // The change callback, kept in the object's associated storage; absent until set.
    KVOHandler kvoHandler() const;
    void setKvoHandler(KVOHandler handler);

    void kvo(bool observe);

    void observeValue(const std::string* keyPath, platform::Object* object, const KeyValueChangeMap* change,
                      void* context) override;

private:
    std::vector<std::string> getAllProperties() const;
};

}  // namespace XQKit
