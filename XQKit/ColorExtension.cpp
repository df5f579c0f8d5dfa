/*
 * Makes and formats colours. colorWith builds a dynamic colour whose provider picks the light or
 * dark colour for each appearance it is asked about. colorWithHexString checks and widens the text
 * before turning each digit pair into a 0...1 component. The formatters share `byte` and `format`,
 * so rounding and clamping are the same in all three hex outputs.
 */
#include "XQKit/ColorExtension.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/foundation/ProcessInfo.h"
#include "platform/foundation/Unicode.h"

namespace XQKit {

using namespace platform;

ColorPtr colorWith(const ColorPtr& light, const ColorPtr& dark) {
    // With no light colour the answer is the dark one, or clear when both are null.
    if (!light) return dark ? dark : Color::clear();
    // Before 10.15 the dark colour is ignored and the light one is converted to RGB.
    if (!ProcessInfo::processInfo().isOperatingSystemAtLeast({10, 15, 0})) return light->usingRGB();
    return Color::dynamic({}, [light, dark](const AppearancePtr& appearance) {
        if (!dark || !appearance) return light;
        auto match = appearance->bestMatch({AppearanceName::DarkAqua, AppearanceName::VibrantDark});
        bool isDark = match && (*match == AppearanceName::DarkAqua || *match == AppearanceName::VibrantDark);
        return isDark ? dark : light;
    });
}

ColorPtr colorWithHexString(std::string_view text) {
    if (!text.empty() && text.front() == '#') text.remove_prefix(1);
    // The length is checked after the one optional '#' is removed.
    if (text.size() < 3 || text.size() > 8) return nullptr;
    std::string digits;
    for (char c : text) {
        if (hexDigitValue(c) < 0) return nullptr;
        digits.push_back(c);
    }
    // Short forms double each digit: "f80" becomes "ff8800", and "f80c" becomes "ff8800cc".
    if (digits.size() == 3 || digits.size() == 4) {
        std::string doubled;
        for (char c : digits) doubled += std::string(2, c);
        digits = doubled;
    }
    // Lengths 5 and 7 pass the range check but are refused here.
    if (digits.size() != 6 && digits.size() != 8) return nullptr;
    auto pair = [&](std::size_t at) {
        // Each pair is read as a byte over 255: "ff" gives 1.0 and "80" gives 128/255, about
        // 0.502.
        return (hexDigitValue(digits[at]) * 16 + hexDigitValue(digits[at + 1])) / 255.0;
    };
    double a = digits.size() == 8 ? pair(6) : 1.0;
    return Color::rgb(pair(0), pair(2), pair(4), a);
}

ColorPtr alpha(const ColorPtr& color, double value) {
    if (!color) return nullptr;
    return color->withAlphaComponent(value);
}

namespace {
// Each component times 255, rounded half away from zero; components outside 0...1 are clamped so
// that the text keeps two digits per component.
int byte(double component) {
    if (!std::isfinite(component)) return 0;
    // NaN and infinities give 0. Example: 0.502 × 255 = 128.01 rounds to 128, and 1.2 clamps to
    // 255.
    return static_cast<int>(std::clamp(std::round(component * 255.0), 0.0, 255.0));
}
std::string format(const ColorPtr& color, bool withAlpha) {
    if (!color) return {};
    RGBA c = color->components();
    // The longest output, "#RRGGBBAA" with its terminator, takes 10 bytes.
    char buffer[16];
    if (withAlpha)
        std::snprintf(buffer, sizeof buffer, "#%02X%02X%02X%02X", byte(c.red), byte(c.green), byte(c.blue),
                      byte(c.alpha));
    else
        std::snprintf(buffer, sizeof buffer, "#%02X%02X%02X", byte(c.red), byte(c.green), byte(c.blue));
    return buffer;
}
}  // namespace

std::string hexString(const ColorPtr& color) {
    if (!color) return {};
    // Opacity 0.999 rounds to 255, so that colour is written without an alpha pair.
    return format(color, byte(color->components().alpha) != 255);
}

std::string hexStringWithAlpha(const ColorPtr& color) { return format(color, true); }
std::string hexStringWithoutAlpha(const ColorPtr& color) { return format(color, false); }

}  // namespace XQKit
