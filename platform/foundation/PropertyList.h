#pragma once

// Reading and writing property lists (XML and binary) as Values.
//
// Both readers are our own (the binary form directly, XML through expat's event parser) so that every
// value a property list can hold reads back and writes out unchanged: dates of any year, the whole
// signed and unsigned 64-bit range, reals including infinities, texts holding NUL, data, UIDs and
// nested containers. Neither reader recurses without bound nor trusts a count or an offset it has not
// checked: input nested deeper than `kMaxDepth`, expanding to more than `kMaxNodes` values, cyclic,
// truncated or otherwise malformed is refused as a whole.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Data.h"
#include "platform/foundation/Value.h"
#include "platform/runtime/Object.h"

namespace platform {

// A keyed archive's object reference (the binary form's UID). It is an object of its own, not a
// number, so a file holding one writes it back as a UID.
class KeyedArchiveUID final : public Object {
public:
    explicit KeyedArchiveUID(std::uint64_t value) : value_(value) {}
    static Value make(std::uint64_t value) { return Value(ObjectPtr(std::make_shared<KeyedArchiveUID>(value))); }
    std::uint64_t value() const { return value_; }
    std::string description() const override;

private:
    std::uint64_t value_;
};

}  // namespace platform

namespace platform::PropertyList {

enum class Format { XML, Binary };

inline constexpr int kMaxDepth = 512;
inline constexpr std::size_t kMaxNodes = std::size_t(1) << 21;

// Absent when the bytes are not a property list in either format; `error` (when given) says why.
std::optional<Value> parse(const Data& data, std::string* error = nullptr);
std::optional<Value> parse(std::string_view bytes, std::string* error = nullptr);
// Absent when the value holds something a property list cannot (absent entries, objects other than
// UIDs, texts that are not UTF-8, nesting deeper than `kMaxDepth`). A URL is written as its absolute
// string. The XML form also refuses what XML cannot carry (control characters in texts, dates outside
// the years 0001 to 9999, which it writes to the whole second) and writes a UID as a "CF$UID"
// dictionary.
std::optional<Data> serialize(const Value& value, Format format = Format::Binary);

// Whether the value can be written in the binary form (everything `serialize` accepts).
bool isPropertyListValue(const Value& value);

// The two forms one by one.
std::optional<Value> parseBinary(std::string_view bytes, std::string& error);
std::optional<Value> parseXML(std::string_view bytes, std::string& error);
std::optional<Data> serializeBinary(const Value& value);
std::optional<Data> serializeXML(const Value& value);

}  // namespace platform::PropertyList
