#pragma once

// A dictionary at the top of a property list, read and written as the dictionary itself rather than
// wrapped in a Value: a large one (a preferences file) is then neither copied out of the value it
// was read into nor into the value it is written from. Same rules and limits as PropertyList's
// `parse` and `serialize`.

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Value.h"

namespace platform::PropertyList {

// The dictionary `bytes` hold; absent with `error` filled when they are not a property list or hold
// another kind of value at the top ("the top value is not a dictionary").
std::optional<Dictionary> parseDictionary(std::string_view bytes, std::string* error = nullptr);

std::optional<Data> serializeDictionary(const Dictionary& dictionary, Format format = Format::Binary);

}  // namespace platform::PropertyList
