/*
 * Writes and reads a keyed-archive property list that holds one object with flat keys.
 * KeyedArchiver keeps each key in one of two maps, values stored in place or by reference, and
 * encodedData lays out "$objects" with "$null" at UID 0, the root at 1, referenced leaves after it
 * and the class description last. KeyedUnarchiver::forReading checks that layout and the class
 * name, then records in-place leaves and references by key for the decode methods. Only leaf
 * values are supported: nested containers are refused when writing and dropped when reading.
 */
#include "platform/foundation/KeyedArchiver.h"

namespace platform {

namespace {

constexpr const char* kNull = "$null";

// The values an archive stores as leaves of "$objects" or in place.
bool isLeaf(const Value& value) {
    switch (value.kind()) {
        case Value::Kind::Bool:
        case Value::Kind::Integer:
        case Value::Kind::Unsigned:
        case Value::Kind::Real:
        case Value::Kind::String:
        case Value::Kind::Data:
        case Value::Kind::Date: return true;
        default: return false;
    }
}

// A leaf read back. Integers of an archive are signed: an unsigned one above the signed range reads
// negative, as the platform does. Containers and references are no leaves: absent.
std::optional<Value> leafValue(const Value& value) {
    // The cast wraps values above the signed range: 2^63 reads as -2^63.
    if (value.kind() == Value::Kind::Unsigned) return Value(static_cast<std::int64_t>(*value.exactly<std::uint64_t>()));
    if (isLeaf(value)) return value;
    return std::nullopt;
}

std::optional<std::uint64_t> uidOf(const Value& value) {
    if (auto uid = value.objectAs<KeyedArchiveUID>()) return uid->value();
    return std::nullopt;
}

bool fail(std::string* error, const std::string& reason) {
    if (error) *error = reason;
    return false;
}

}  // namespace

KeyedArchiver::KeyedArchiver(std::vector<std::string> classes, bool requiresSecureCoding)
    : classes_(std::move(classes)), secure_(requiresSecureCoding) {}

void KeyedArchiver::encodeObject(const Value& value, const std::string& key) {
    // Erasing from the other map keeps each key in one map only, so the last encode for a key
    // wins.
    inline_.erase(key);
    objects_[key] = value;
}

void KeyedArchiver::encodeInt64(std::int64_t value, const std::string& key) {
    objects_.erase(key);
    inline_[key] = Value(value);
}

void KeyedArchiver::encodeBool(bool value, const std::string& key) {
    objects_.erase(key);
    inline_[key] = Value(value);
}

void KeyedArchiver::encodeDouble(double value, const std::string& key) {
    objects_.erase(key);
    inline_[key] = Value(value);
}

std::optional<Data> KeyedArchiver::encodedData(PropertyList::Format format) const {
    // Without a class name there is nothing to put under "$classname", so no archive is made.
    if (classes_.empty()) return std::nullopt;
    Array objects{Value(kNull)};
    objects.emplace_back();  // UID 1: the root object, filled in below
    Dictionary object;
    // In-place values go straight into the root dictionary.
    for (const auto& [key, value] : inline_) {
        if (!isLeaf(value)) return std::nullopt;
        object[key] = value;
    }
    for (const auto& [key, value] : objects_) {
        if (value.isAbsent()) {
            // An absent value is encoded as a reference to UID 0, the "$null" slot.
            object[key] = KeyedArchiveUID::make(0);  // "$null"
            continue;
        }
        if (!isLeaf(value)) return std::nullopt;
        // Each referenced leaf takes the next index: with two such keys they get UIDs 2 and 3, and
        // the class description takes 4.
        object[key] = KeyedArchiveUID::make(objects.size());
        objects.push_back(value);
    }
    object["$class"] = KeyedArchiveUID::make(objects.size());
    objects.push_back(Dictionary{{"$classname", Value(classes_.front())},
                                 {"$classes", Value(Array(classes_.begin(), classes_.end()))}});
    // The root is filled in last, once the UIDs of its values are known.
    objects[1] = Value(std::move(object));

    Dictionary root{{"$archiver", Value("NSKeyedArchiver")},
                    {"$version", Value(100000)},
                    {"$top", Value(Dictionary{{"root", KeyedArchiveUID::make(1)}})},
                    {"$objects", Value(std::move(objects))}};
    return PropertyList::serialize(Value(std::move(root)), format);
}

std::optional<KeyedUnarchiver> KeyedUnarchiver::forReading(const Data& data, const std::string& className,
                                                           std::string* error) {
    // The comma operator records the reason and then returns an empty optional.
    if (data.size() == 0) return fail(error, "empty archive"), std::nullopt;
    std::string reason;
    auto parsed = PropertyList::parse(data, &reason);
    const Dictionary* root = parsed ? parsed->dictionary() : nullptr;
    if (!root) return fail(error, "not a property list dictionary"), std::nullopt;
    const Value& archiver = (*parsed)["$archiver"];
    const Array* objects = (*parsed)["$objects"].array();
    const Dictionary* top = (*parsed)["$top"].dictionary();
    if (archiver.isAbsent() || !objects || !top) return fail(error, "not a keyed archive"), std::nullopt;
    auto rootIndex = uidOf((*parsed)["$top"]["root"]);
    if (!rootIndex) return fail(error, "no root object"), std::nullopt;
    std::size_t count = objects->size();

    KeyedUnarchiver reader;
    // The leaves of "$objects" (dictionaries other than the root and its class stay absent).
    reader.objects_.reserve(count);
    // One entry per element keeps UIDs usable as direct indices; anything that is not a leaf is
    // stored as absent.
    for (const Value& element : *objects) reader.objects_.push_back(leafValue(element).value_or(Value()));
    // UID 0 is the "$null" slot, so it cannot be the root.
    if (*rootIndex == 0 || *rootIndex >= count) return fail(error, "no root object"), std::nullopt;
    const Value& object = (*objects)[*rootIndex];
    if (!object.dictionary()) return fail(error, "the root is no object"), std::nullopt;

    auto classIndex = uidOf(object["$class"]);
    if (!classIndex || *classIndex >= count) return fail(error, "no class"), std::nullopt;
    const std::string* name = (*objects)[*classIndex]["$classname"].string();
    if (!name) return fail(error, "no class"), std::nullopt;
    reader.className_ = *name;
    // Secure decoding: only the class asked for.
    if (reader.className_ != className)
        return fail(error, "the archive holds " + reader.className_ + ", not " + className), std::nullopt;

    // References go to refs_, leaves to object_, and nested containers are dropped.
    for (const auto& [key, child] : *object.dictionary()) {
        if (key == "$class") continue;
        if (auto uid = uidOf(child)) {
            // A reference past the end names nothing: the archive is damaged, not missing the value.
            if (*uid >= count) return fail(error, "the value of " + key + " refers outside the archive"), std::nullopt;
            reader.refs_[key] = *uid;
        } else if (auto value = leafValue(child)) {
            reader.object_[key] = *value;
        }
    }
    return reader;
}

bool KeyedUnarchiver::containsValue(const std::string& key) const {
    // A key counts as present whether it was stored in place or by reference.
    return object_.count(key) != 0 || refs_.count(key) != 0;
}

Value KeyedUnarchiver::decodeObject(const std::string& key) const {
    if (auto it = refs_.find(key); it != refs_.end()) {
        const Value& value = objects_[it->second];
        // Only the "$null" string at UID 0 reads as absent; the same string elsewhere is returned
        // as a string.
        if (const std::string* text = value.string(); text && *text == kNull && it->second == 0) return Value();
        return value;
    }
    if (auto it = object_.find(key); it != object_.end()) return it->second;
    // A key that is missing from both maps reads as absent.
    return Value();
}

std::optional<std::int64_t> KeyedUnarchiver::decodeInt64(const std::string& key) const {
    // A missing key reads as 0, so an empty result means the key is present but holds neither an
    // integer nor a bool.
    if (!containsValue(key)) return 0;
    Value value = decodeObject(key);
    // leafValue has already turned unsigned leaves into Integer, so only this kind needs checking.
    if (value.kind() == Value::Kind::Integer) return value.exactly<std::int64_t>();
    if (value.kind() == Value::Kind::Bool) return *value.boolValue() ? 1 : 0;
    return std::nullopt;
}

}  // namespace platform
