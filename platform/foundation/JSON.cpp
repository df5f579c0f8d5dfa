/*
 * Converts between nlohmann::json trees and platform Values in both directions. parseJSON checks
 * UTF-8, parses with a callback that stops building past kMaxJSONNesting, then turns the tree into
 * Values with fromJSON. jsonText walks the other way through toJSON, which counts depth and throws
 * past the same limit. jsonObject wraps parseJSON for Data and also requires a dictionary or array
 * at the top unless fragments are allowed.
 */
#include "platform/foundation/JSON.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

#include "platform/foundation/URL.h"

namespace platform {

namespace {

// Recursion depth is bounded because parseJSON refuses deeper trees before this runs.
Value fromJSON(const nlohmann::json& json, const Value& nullValue) {
    switch (json.type()) {
        case nlohmann::json::value_t::object: {
            Dictionary dictionary;
            for (const auto& [key, element] : json.items())
                dictionary.insert_or_assign(key, fromJSON(element, nullValue));
            return Value(std::move(dictionary));
        }
        case nlohmann::json::value_t::array: {
            Array array;
            array.reserve(json.size());
            for (const auto& element : json) array.push_back(fromJSON(element, nullValue));
            return Value(std::move(array));
        }
        case nlohmann::json::value_t::string: return Value(json.get<std::string>());
        case nlohmann::json::value_t::boolean: return Value(json.get<bool>());
        // The parser keeps integer signedness: a non-negative integer arrives as number_unsigned,
        // so 5 becomes an unsigned Value and -5 a signed one.
        case nlohmann::json::value_t::number_integer: return Value(json.get<std::int64_t>());
        case nlohmann::json::value_t::number_unsigned: return Value(json.get<std::uint64_t>());
        case nlohmann::json::value_t::number_float: return Value(json.get<double>());
        // null and any other kind become the caller's nullValue.
        default: return nullValue;
    }
}

nlohmann::json toJSON(const Value& value, std::size_t depth) {
    // Data counts as a container because it is written as an array of byte values.
    bool container = value.kind() == Value::Kind::Array || value.kind() == Value::Kind::Dictionary ||
                     value.kind() == Value::Kind::Data;
    // The top call has depth 0, so a container at depth 512 fails 513 > 512: 512 nested levels are
    // written and the 513th throws.
    if (container && depth + 1 > kMaxJSONNesting)
        throw std::length_error("nested deeper than " + std::to_string(kMaxJSONNesting) + " levels");
    switch (value.kind()) {
        case Value::Kind::Absent: return nullptr;
        case Value::Kind::Bool: return *value.boolValue();
        case Value::Kind::Integer: return *value.exactly<std::int64_t>();
        case Value::Kind::Unsigned: return *value.exactly<std::uint64_t>();
        case Value::Kind::Real: return *value.doubleValue();
        case Value::Kind::String: return *value.string();
        case Value::Kind::Data: {
            nlohmann::json bytes = nlohmann::json::array();
            for (auto byte : value.data()->bytes()) bytes.push_back(byte);
            return bytes;
        }
        case Value::Kind::Array: {
            nlohmann::json array = nlohmann::json::array();
            for (const auto& element : *value.array()) array.push_back(toJSON(element, depth + 1));
            return array;
        }
        case Value::Kind::Dictionary: {
            nlohmann::json object = nlohmann::json::object();
            for (const auto& [key, element] : *value.dictionary()) object[key] = toJSON(element, depth + 1);
            return object;
        }
        // Kinds JSON lacks, such as dates and URLs, are written as their description string.
        default: return value.description();
    }
}

}  // namespace

std::optional<Value> parseJSON(std::string_view text, const Value& nullValue, JSONError* error) {
    auto fail = [&](JSONError::Kind kind, std::string message) -> std::optional<Value> {
        if (error) *error = {kind, std::move(message)};
        return std::nullopt;
    };
    if (!isValidUTF8(text)) return fail(JSONError::Kind::NotUTF8, "not UTF-8");
    // The parser itself keeps its own stack; the callback stops it from building anything deeper than
    // the limit, so the conversion below recurses a bounded number of times.
    bool tooDeep = false;
    // Once tripped, tooDeep makes the callback return false for every later event, so nothing more
    // is kept.
    auto limit = [&tooDeep](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
        bool opens =
            event == nlohmann::json::parse_event_t::object_start || event == nlohmann::json::parse_event_t::array_start;
        if (opens && static_cast<std::size_t>(depth) >= kMaxJSONNesting) tooDeep = true;
        return !tooDeep;
    };
    nlohmann::json json;
    try {
        json = nlohmann::json::parse(text, limit, true);
    } catch (const nlohmann::json::exception& e) {
        // A parse exception after the limit tripped is reported as TooDeep below instead of as a
        // syntax error.
        if (!tooDeep) return fail(JSONError::Kind::NotJSON, e.what());
    }
    if (tooDeep)
        return fail(JSONError::Kind::TooDeep, "nested deeper than " + std::to_string(kMaxJSONNesting) + " levels");
    // A discarded tree means the callback rejected the top value itself.
    if (json.is_discarded()) return fail(JSONError::Kind::NotJSON, "not JSON");
    return fromJSON(json, nullValue);
}

std::optional<Value> jsonObject(const Data& data, std::string* errorDescription, JSONReadingOptions options) {
    // Parse errors and the fragment check share one description, so the cause is not
    // distinguished.
    auto value = parseJSON(data.view());
    if (value && (options.fragmentsAllowed || value->dictionary() || value->array())) return value;
    if (errorDescription) *errorDescription = kJSONReadingErrorDescription;
    return std::nullopt;
}

std::string jsonText(const Value& value) {
    // An indent of -1 gives compact text; ensure_ascii is false, and invalid UTF-8 in strings is
    // replaced with U+FFFD instead of throwing.
    return toJSON(value, 0).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace platform
