// XML preference files: any bytes either read as a value or are refused (never a crash, a hang, an
// entity expansion or unbounded recursion); a value that was read always writes out in the binary
// form, and when the XML form can carry it, reads back from XML unchanged.

#include "FuzzSupport.h"
#include "platform/foundation/PropertyList.h"

using namespace platform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string error;
    auto value = PropertyList::parseXML(fuzz::text(data, size), error);
    if (!value) {
        fuzz::require(!error.empty(), "a refused file gives no reason");
        return 0;
    }
    auto binary = PropertyList::serializeBinary(*value);
    fuzz::require(binary.has_value(), "a value read from XML cannot be written in the binary form");
    auto xml = PropertyList::serializeXML(*value);
    if (!xml) return 0;  // NUL and other control characters, dates outside the years 1 to 9999
    auto again = PropertyList::parseXML(xml->view(), error);
    fuzz::require(again.has_value(), "written XML cannot be read");
    auto rewritten = PropertyList::serializeBinary(*again);
    fuzz::require(rewritten && rewritten->view() == binary->view(),
                  "a value changes when written as XML and read back");
    return 0;
}
