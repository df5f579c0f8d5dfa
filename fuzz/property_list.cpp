// Property lists of either form through the one reading entry point: any bytes either read as a value
// or are refused, and a value that was read writes out in the binary form and reads back to the very
// same bytes. The XML form may refuse what XML cannot carry (a NUL in a text, a UID); what it writes
// must read back.

#include "FuzzSupport.h"
#include "platform/foundation/PropertyList.h"

using namespace platform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto value = PropertyList::parse(fuzz::text(data, size));
    if (!value) return 0;
    auto binary = PropertyList::serialize(*value, PropertyList::Format::Binary);
    fuzz::require(binary.has_value(), "a property list that was read cannot be written");
    auto again = PropertyList::parse(*binary);
    fuzz::require(again.has_value(), "a written property list cannot be read");
    auto rewritten = PropertyList::serialize(*again, PropertyList::Format::Binary);
    fuzz::require(rewritten && rewritten->view() == binary->view(),
                  "a property list changes when written and read back");

    // XML keeps whole seconds of a date and a decimal text of a real, so only its readability is checked.
    if (auto xml = PropertyList::serialize(*value, PropertyList::Format::XML))
        fuzz::require(PropertyList::parse(*xml).has_value(), "a written XML property list cannot be read");
    return 0;
}
