// JSON given to the tools on their command line (xq-defaults write, xq-notify post --user-info): any
// text is either a value or refused, and a value's JSON text reads back as that value.

#include "FuzzSupport.h"
#include "platform/foundation/JSON.h"

using namespace platform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto value = parseJSON(fuzz::text(data, size));
    if (!value) return 0;
    std::string written = jsonText(*value);
    auto again = parseJSON(written);
    fuzz::require(again.has_value(), "JSON written for a value cannot be read");
    fuzz::require(jsonText(*again) == written, "JSON changes when written and read back");
    return 0;
}
