/*
 * Measures a text's bounding size in a font, wrapping at maxWidth with height left practically
 * unbounded.
 */
#include "XQKit/StringSize.h"

#include <limits>

#include "platform/appkit/Text.h"

namespace XQKit {

platform::Size sizeWith(const std::string& text, double maxWidth, const platform::FontPtr& font) {
    return platform::boundingRect(text, font, {maxWidth, std::numeric_limits<double>::max()}).size;
}

}  // namespace XQKit
