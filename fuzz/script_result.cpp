// What a script interpreter prints as its result: any text is either a typed descriptor or refused,
// and a descriptor written out and read again is the same descriptor.

#include "FuzzSupport.h"
#include "platform/foundation/AppleScript.h"
#include "platform/foundation/JSON.h"

using namespace platform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto json = parseJSON(fuzz::text(data, size));
    if (!json) return 0;
    auto descriptor = AppleEventDescriptor::fromJSON(*json);
    if (!descriptor) return 0;
    std::string written = jsonText(descriptor->json());
    auto reread = parseJSON(written);
    fuzz::require(reread.has_value(), "a descriptor's JSON cannot be read");
    auto again = AppleEventDescriptor::fromJSON(*reread);
    fuzz::require(again.has_value(), "a descriptor's JSON is not a descriptor");
    fuzz::require(again->typeCode() == descriptor->typeCode(), "a descriptor changes type when read back");
    fuzz::require(jsonText(again->json()) == written, "a descriptor changes when written and read back");
    return 0;
}
