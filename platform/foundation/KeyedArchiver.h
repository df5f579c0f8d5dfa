#pragma once

// Keyed archives: an object's values stored by key in the standard keyed-archive property list —
// top-level "$archiver" ("NSKeyedArchiver"), "$version" (100000), "$top" ({"root": UID}) and
// "$objects", whose first element is "$null"; the object is a dictionary naming its class through a
// "$class" reference to {"$classname", "$classes"}; values written as objects (numbers, texts, data)
// are elements of "$objects" referenced by UID, integers written as integers are stored inline.
// Written in the binary format unless asked otherwise, through the platform's property-list codec, so
// any property-list reader can read it and a damaged or hostile archive reads as no archive.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Data.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Value.h"

namespace platform {

class KeyedArchiver {
public:
    // `classes`: the object's class first, then its superclasses ("NSObject" last).
    explicit KeyedArchiver(std::vector<std::string> classes, bool requiresSecureCoding = true);

    bool requiresSecureCoding() const { return secure_; }
    // A property-list value (number, text, data, date, Boolean) written as an object of its own.
    void encodeObject(const Value& value, const std::string& key);
    void encodeInt64(std::int64_t value, const std::string& key);
    void encodeBool(bool value, const std::string& key);
    void encodeDouble(double value, const std::string& key);

    // The finished archive; absent when a value cannot be written.
    std::optional<Data> encodedData(PropertyList::Format format = PropertyList::Format::Binary) const;

private:
    std::vector<std::string> classes_;
    bool secure_;
    std::map<std::string, Value> objects_;  // by key, referenced
    std::map<std::string, Value> inline_;   // by key, stored in place
};

class KeyedUnarchiver {
public:
    // Reads an archive whose root object is of class `className`; absent (with the reason in `error`)
    // when the bytes are not a keyed archive, the root is missing or of another class, or one of its
    // values refers to an object the archive does not hold.
    static std::optional<KeyedUnarchiver> forReading(const Data& data, const std::string& className,
                                                     std::string* error = nullptr);

    const std::string& className() const { return className_; }
    bool containsValue(const std::string& key) const;
    // The value under `key`, following its reference; absent for a missing key or "$null".
    Value decodeObject(const std::string& key) const;
    // A number under `key`, inline or referenced, as a signed 64-bit integer (an unsigned value above
    // the signed range reads negative); 0 for a missing key; absent for something that is no integer.
    std::optional<std::int64_t> decodeInt64(const std::string& key) const;

private:
    KeyedUnarchiver() = default;
    std::string className_;
    Dictionary object_;
    Array objects_;
    std::map<std::string, std::uint64_t> refs_;
};

}  // namespace platform
