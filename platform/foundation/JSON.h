#pragma once

// JSON text to and from property-list values, for tools and diagnostics.

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Data.h"
#include "platform/foundation/Value.h"

namespace platform {

// The value of a JSON text (any JSON value at the top); absent when the text is not JSON. JSON's null
// becomes `nullValue`.
std::optional<Value> parseJSON(std::string_view text, const Value& nullValue = Value());

// Reading as the platform's JSON serialisation reads data: the top level must be an array or an
// object unless fragments are allowed, and null becomes absent. When the data is not JSON, the answer
// is absent and `errorDescription` (when given) gets the platform's description of the failure.
struct JSONReadingOptions {
    bool fragmentsAllowed = false;
};
inline const std::string kJSONReadingErrorDescription =
    "The data couldn\u2019t be read because it isn\u2019t in the correct format.";
std::optional<Value> jsonObject(const Data& data, std::string* errorDescription = nullptr,
                                JSONReadingOptions options = {});

// Compact JSON for a value. Kinds JSON lacks: data as the list of its byte values, dates, URLs and
// objects as their description, absent as null.
std::string jsonText(const Value& value);

}  // namespace platform
