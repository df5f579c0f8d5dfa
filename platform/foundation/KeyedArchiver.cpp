#include "platform/foundation/KeyedArchiver.h"

#include <plist/plist.h>

#include <cstdlib>

namespace platform {

namespace {

constexpr const char* kNull = "$null";

struct PlistDeleter {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

// A leaf value as a node; null for values an archive does not store in place.
plist_t leafNode(const Value& value) {
    switch (value.kind()) {
        case Value::Kind::Bool: return plist_new_bool(*value.boolValue() ? 1 : 0);
        case Value::Kind::Integer: return plist_new_uint(static_cast<uint64_t>(*value.exactly<std::int64_t>()));
        case Value::Kind::Unsigned: return plist_new_uint(*value.exactly<std::uint64_t>());
        case Value::Kind::Real: return plist_new_real(*value.doubleValue());
        case Value::Kind::String: return plist_new_string(value.string()->c_str());
        case Value::Kind::Data: {
            const Data& data = *value.data();
            return plist_new_data(reinterpret_cast<const char*>(data.data()), data.size());
        }
        default: return nullptr;
    }
}

// A leaf node as a value; UIDs come back as their number in `uid`.
std::optional<Value> leafValue(plist_t node, std::optional<std::uint64_t>& uid) {
    uid.reset();
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            uint8_t b = 0;
            plist_get_bool_val(node, &b);
            return Value(b != 0);
        }
        case PLIST_UINT: {
            // Integers of an archive are signed; larger unsigned ones read negative, as the platform does.
            uint64_t v = 0;
            plist_get_uint_val(node, &v);
            return Value(static_cast<std::int64_t>(v));
        }
        case PLIST_REAL: {
            double v = 0;
            plist_get_real_val(node, &v);
            return Value(v);
        }
        case PLIST_STRING: {
            char* text = nullptr;
            plist_get_string_val(node, &text);
            std::string result = text ? text : "";
            std::free(text);
            return Value(std::move(result));
        }
        case PLIST_DATA: {
            char* bytes = nullptr;
            uint64_t length = 0;
            plist_get_data_val(node, &bytes, &length);
            Data data(bytes, static_cast<std::size_t>(length));
            std::free(bytes);
            return Value(std::move(data));
        }
        case PLIST_UID: {
            uint64_t v = 0;
            plist_get_uid_val(node, &v);
            uid = v;
            return Value();
        }
        default: return std::nullopt;
    }
}

bool fail(std::string* error, const std::string& reason) {
    if (error) *error = reason;
    return false;
}

}  // namespace

KeyedArchiver::KeyedArchiver(std::vector<std::string> classes, bool requiresSecureCoding)
    : classes_(std::move(classes)), secure_(requiresSecureCoding) {}

void KeyedArchiver::encodeObject(const Value& value, const std::string& key) {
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
    if (classes_.empty()) return std::nullopt;
    PlistPtr root(plist_new_dict());
    plist_t objects = plist_new_array();
    plist_array_append_item(objects, plist_new_string(kNull));
    plist_t object = plist_new_dict();
    plist_array_append_item(objects, object);  // UID 1: the root object
    for (const auto& [key, value] : inline_) {
        plist_t node = leafNode(value);
        if (!node) {
            plist_free(objects);
            return std::nullopt;
        }
        plist_dict_set_item(object, key.c_str(), node);
    }
    for (const auto& [key, value] : objects_) {
        if (value.isAbsent()) {
            plist_dict_set_item(object, key.c_str(), plist_new_uid(0));  // "$null"
            continue;
        }
        plist_t node = leafNode(value);
        if (!node) {
            plist_free(objects);
            return std::nullopt;
        }
        plist_dict_set_item(object, key.c_str(), plist_new_uid(plist_array_get_size(objects)));
        plist_array_append_item(objects, node);
    }
    plist_t classDescription = plist_new_dict();
    plist_dict_set_item(classDescription, "$classname", plist_new_string(classes_.front().c_str()));
    plist_t classes = plist_new_array();
    for (const auto& name : classes_) plist_array_append_item(classes, plist_new_string(name.c_str()));
    plist_dict_set_item(classDescription, "$classes", classes);
    plist_dict_set_item(object, "$class", plist_new_uid(plist_array_get_size(objects)));
    plist_array_append_item(objects, classDescription);

    plist_dict_set_item(root.get(), "$archiver", plist_new_string("NSKeyedArchiver"));
    plist_dict_set_item(root.get(), "$version", plist_new_uint(100000));
    plist_t top = plist_new_dict();
    plist_dict_set_item(top, "root", plist_new_uid(1));
    plist_dict_set_item(root.get(), "$top", top);
    plist_dict_set_item(root.get(), "$objects", objects);

    char* bytes = nullptr;
    uint32_t length = 0;
    if (format == PropertyList::Format::XML)
        plist_to_xml(root.get(), &bytes, &length);
    else
        plist_to_bin(root.get(), &bytes, &length);
    if (!bytes) return std::nullopt;
    Data data(bytes, length);
    std::free(bytes);
    return data;
}

std::optional<KeyedUnarchiver> KeyedUnarchiver::forReading(const Data& data, const std::string& className,
                                                           std::string* error) {
    if (data.size() == 0 || data.size() > UINT32_MAX) return fail(error, "empty or oversized archive"), std::nullopt;
    plist_t parsed = nullptr;
    plist_from_memory(data.view().data(), static_cast<uint32_t>(data.size()), &parsed);
    PlistPtr root(parsed);
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT)
        return fail(error, "not a property list dictionary"), std::nullopt;
    plist_t archiver = plist_dict_get_item(root.get(), "$archiver");
    plist_t objects = plist_dict_get_item(root.get(), "$objects");
    plist_t top = plist_dict_get_item(root.get(), "$top");
    if (!archiver || !objects || plist_get_node_type(objects) != PLIST_ARRAY || !top ||
        plist_get_node_type(top) != PLIST_DICT)
        return fail(error, "not a keyed archive"), std::nullopt;
    plist_t rootRef = plist_dict_get_item(top, "root");
    if (!rootRef || plist_get_node_type(rootRef) != PLIST_UID) return fail(error, "no root object"), std::nullopt;
    uint64_t rootIndex = 0;
    plist_get_uid_val(rootRef, &rootIndex);
    uint32_t count = plist_array_get_size(objects);

    KeyedUnarchiver reader;
    // The leaves of "$objects" (dictionaries other than the root and its class stay absent).
    for (uint32_t i = 0; i < count; ++i) {
        std::optional<std::uint64_t> uid;
        auto value = leafValue(plist_array_get_item(objects, i), uid);
        reader.objects_.push_back(value && !uid ? *value : Value());
    }
    if (rootIndex == 0 || rootIndex >= count) return fail(error, "no root object"), std::nullopt;
    plist_t object = plist_array_get_item(objects, static_cast<uint32_t>(rootIndex));
    if (plist_get_node_type(object) != PLIST_DICT) return fail(error, "the root is no object"), std::nullopt;

    plist_t classRef = plist_dict_get_item(object, "$class");
    uint64_t classIndex = 0;
    if (!classRef || plist_get_node_type(classRef) != PLIST_UID) return fail(error, "no class"), std::nullopt;
    plist_get_uid_val(classRef, &classIndex);
    if (classIndex >= count) return fail(error, "no class"), std::nullopt;
    plist_t classDescription = plist_array_get_item(objects, static_cast<uint32_t>(classIndex));
    plist_t classNameNode =
        plist_get_node_type(classDescription) == PLIST_DICT ? plist_dict_get_item(classDescription, "$classname") : nullptr;
    if (!classNameNode || plist_get_node_type(classNameNode) != PLIST_STRING) return fail(error, "no class"), std::nullopt;
    char* name = nullptr;
    plist_get_string_val(classNameNode, &name);
    reader.className_ = name ? name : "";
    std::free(name);
    // Secure decoding: only the class asked for.
    if (reader.className_ != className)
        return fail(error, "the archive holds " + reader.className_ + ", not " + className), std::nullopt;

    plist_dict_iter it = nullptr;
    plist_dict_new_iter(object, &it);
    while (true) {
        char* key = nullptr;
        plist_t child = nullptr;
        plist_dict_next_item(object, it, &key, &child);
        if (!key) break;
        std::string entry = key;
        std::free(key);
        if (entry == "$class") continue;
        std::optional<std::uint64_t> uid;
        auto value = leafValue(child, uid);
        if (uid) {
            if (*uid < count) reader.refs_[entry] = *uid;
        } else if (value) {
            reader.object_[entry] = *value;
        }
    }
    std::free(it);
    return reader;
}

bool KeyedUnarchiver::containsValue(const std::string& key) const {
    return object_.count(key) != 0 || refs_.count(key) != 0;
}

Value KeyedUnarchiver::decodeObject(const std::string& key) const {
    if (auto it = refs_.find(key); it != refs_.end()) {
        const Value& value = objects_[it->second];
        if (const std::string* text = value.string(); text && *text == kNull && it->second == 0) return Value();
        return value;
    }
    if (auto it = object_.find(key); it != object_.end()) return it->second;
    return Value();
}

std::optional<std::int64_t> KeyedUnarchiver::decodeInt64(const std::string& key) const {
    if (!containsValue(key)) return 0;
    Value value = decodeObject(key);
    if (value.kind() == Value::Kind::Integer) return value.exactly<std::int64_t>();
    if (value.kind() == Value::Kind::Bool) return *value.boolValue() ? 1 : 0;
    return std::nullopt;
}

}  // namespace platform
