// Preference files (and every other property list read from disk), binary or XML: any bytes either
// read as a value or are refused, and a value that was read writes out and reads back unchanged in
// both formats, since every preferences write rewrites the values it did not touch.

#include "FuzzSupport.h"
#include "platform/foundation/PropertyList.h"

using namespace platform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto value = PropertyList::parse(fuzz::text(data, size));
    if (!value) return 0;
    for (auto format : {PropertyList::Format::Binary, PropertyList::Format::XML}) {
        auto bytes = PropertyList::serialize(*value, format);
        fuzz::require(bytes.has_value(), "a property list that was read cannot be written");
        auto again = PropertyList::parse(*bytes);
        fuzz::require(again.has_value(), "a written property list cannot be read");
        fuzz::require(*again == *value, "a property list changes when written and read back");
    }
    return 0;
}
