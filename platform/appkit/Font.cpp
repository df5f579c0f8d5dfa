/*
 * Builds fonts in the system's sans and monospaced families or in a named family, and renders them
 * as Pango description strings and as printable text. The system constructors replace an unusable
 * size with the default size, whereas named answers null for an unusable size or an empty family.
 */
#include "platform/appkit/Font.h"

#include <cmath>
#include <cstdio>

namespace platform {

namespace {
// A zero, negative or non-finite size means "the default size", as the platform treats 0.
double sanitize(double size) { return std::isfinite(size) && size > 0 ? size : Font::systemFontSize(); }
}  // namespace

FontPtr Font::systemFont(double size, double weight) {
    return std::make_shared<Font>("DejaVu Sans", sanitize(size), weight);
}

FontPtr Font::monospacedSystemFont(double size, double weight) {
    return std::make_shared<Font>("DejaVu Sans Mono", sanitize(size), weight);
}

FontPtr Font::named(const std::string& family, double size, double weight) {
    if (!std::isfinite(size) || size <= 0 || family.empty()) return nullptr;
    return std::make_shared<Font>(family, size, weight);
}

// Weights are checked from both extremes inward, so a weight above Light and below Medium gets no
// suffix and stays regular.
std::string Font::pangoDescription() const {
    const char* w = "";
    if (weight_ <= Weight::Thin)
        w = " Thin";
    else if (weight_ <= Weight::Light)
        w = " Light";
    else if (weight_ >= Weight::Heavy)
        w = " Heavy";
    else if (weight_ >= Weight::Bold)
        w = " Bold";
    else if (weight_ >= Weight::Semibold)
        w = " Semi-Bold";
    else if (weight_ >= Weight::Medium)
        w = " Medium";
    char size[32];
    // For example a size of 13 with a Bold weight gives "DejaVu Sans Bold 13px".
    std::snprintf(size, sizeof size, " %gpx", size_);
    return family_ + w + size;
}

std::string Font::description() const {
    char buffer[64];
    // For example "DejaVu Sans" at 13 gives the text "DejaVu Sans 13pt." in double quotes.
    std::snprintf(buffer, sizeof buffer, " %gpt.", size_);
    return "\"" + family_ + buffer + "\"";
}

}  // namespace platform
