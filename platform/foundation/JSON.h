#pragma once

// JSON text to and from property-list values, for tools and diagnostics.
//
// Nesting is bounded both ways: a text or value with arrays and objects nested more than
// `kMaxJSONNesting` deep is refused, so neither reading nor writing recurses without bound.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

namespace platform {

inline constexpr std::size_t kMaxJSONNesting = 512;

// Why a text was not read.
struct JSONError {
    enum class Kind { NotJSON, NotUTF8, TooDeep };
    Kind kind = Kind::NotJSON;
    std::string message;  // for a person: "not UTF-8", "nested deeper than 512 levels", the syntax error
};

// The value of a JSON text (any JSON value at the top); absent when the text is not JSON, is not
// UTF-8 or nests deeper than kMaxJSONNesting, with the reason in `error` when given. JSON's null
// becomes `nullValue`.
std::optional<Value> parseJSON(std::string_view text, const Value& nullValue = Value(), JSONError* error = nullptr);

// Compact JSON for a value. Kinds JSON lacks: data as the list of its byte values, dates, URLs and
// objects as their description, absent as null; bytes of a text that are not UTF-8 as U+FFFD.
// Throws std::length_error for a value nested deeper than kMaxJSONNesting.
std::string jsonText(const Value& value);

}  // namespace platform
