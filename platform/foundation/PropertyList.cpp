/*
 * Provides the entry points that pick a property-list form, plus the check of whether a value can
 * be written. Parsing sends input that begins with "bplist" to the binary reader and any other
 * non-empty input to the XML reader. Serializing chooses by the format asked for.
 * isPropertyListValue walks a value tree to tell whether the binary writer would take it.
 */
#include "platform/foundation/PropertyList.h"

#include <cstring>

#include "platform/foundation/PropertyListText.h"

namespace platform {

std::string KeyedArchiveUID::description() const {
    return "<CFKeyedArchiverUID>{value = " + std::to_string(value_) + "}";
}

}  // namespace platform

namespace platform::PropertyList {

std::optional<Value> parse(std::string_view bytes, std::string* error) {
    std::string why;
    std::optional<Value> value;
    if (bytes.size() >= 6 && std::memcmp(bytes.data(), "bplist", 6) == 0)
        value = parseBinary(bytes, why);
    else if (!bytes.empty())
        value = parseXML(bytes, why);
    else
        why = "empty";
    // error is written only on failure; on success the caller's string keeps what it held. Empty
    // input fails with "empty".
    if (!value && error) *error = why;
    return value;
}

std::optional<Value> parse(const Data& data, std::string* error) { return parse(data.view(), error); }

std::optional<Data> serialize(const Value& value, Format format) {
    return format == Format::XML ? serializeXML(value) : serializeBinary(value);
}

namespace {
bool isPlistValue(const Value& value, int depth) {
    // The top value is depth 0, and anything nested below level kMaxDepth fails.
    if (depth > kMaxDepth) return false;
    switch (value.kind()) {
        case Value::Kind::Absent: return false;
        case Value::Kind::Object: return value.objectAs<KeyedArchiveUID>() != nullptr;
        case Value::Kind::String: return isValidText(*value.string());
        case Value::Kind::Array:
            for (const auto& element : *value.array())
                if (!isPlistValue(element, depth + 1)) return false;
            return true;
        case Value::Kind::Dictionary:
            for (const auto& [key, element] : *value.dictionary())
                if (!isValidText(key) || !isPlistValue(element, depth + 1)) return false;
            return true;
        // Booleans, numbers, dates, URLs and data all pass here.
        default: return true;
    }
}
}  // namespace

bool isPropertyListValue(const Value& value) { return isPlistValue(value, 0); }

}  // namespace platform::PropertyList
