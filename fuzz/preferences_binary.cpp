// Binary preference files: any bytes either read as a value or are refused (never a crash, a hang or
// unbounded recursion), and a value that was read writes out and reads back to the very same bytes,
// since every preferences write rewrites the values it did not touch.

#include "FuzzSupport.h"
#include "platform/foundation/PropertyList.h"

using namespace platform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string error;
    auto value = PropertyList::parseBinary(fuzz::text(data, size), error);
    if (!value) {
        fuzz::require(!error.empty(), "a refused file gives no reason");
        return 0;
    }
    auto bytes = PropertyList::serializeBinary(*value);
    fuzz::require(bytes.has_value(), "a value that was read cannot be written");
    auto again = PropertyList::parseBinary(bytes->view(), error);
    fuzz::require(again.has_value(), "a written file cannot be read");
    auto rewritten = PropertyList::serializeBinary(*again);
    fuzz::require(rewritten && rewritten->view() == bytes->view(), "a value changes when written and read back");
    return 0;
}
