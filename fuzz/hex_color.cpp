// Colours written as hexadecimal text: any text is either refused or a colour whose own hexadecimal
// text reads back as the same colour.

#include "FuzzSupport.h"
#include "XQKit/ColorExtension.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto color = colorWithHexString(fuzz::text(data, size));
    if (!color) return 0;
    std::string hex = hexString(color);
    auto again = colorWithHexString(hex);
    fuzz::require(again != nullptr, "a colour's hexadecimal text is refused");
    fuzz::require(hexString(again) == hex, "a colour changes when written as hexadecimal text and read back");
    fuzz::require(colorWithHexString(hexStringWithAlpha(color)) != nullptr, "the text with opacity is refused");
    fuzz::require(colorWithHexString(hexStringWithoutAlpha(color)) != nullptr, "the text without opacity is refused");
    return 0;
}
