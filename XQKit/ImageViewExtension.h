#pragma once

// Image views: fill the view by aspect.

#include <optional>

#include "platform/appkit/ImageView.h"

namespace XQKit {

// Replaces the view's image by a copy cut centrally to the view's aspect ratio and drawn at the
// view's size. The drawing runs on a background queue; the new image is installed on the main queue
// (so reading the image right after the call still gives the old one). Nothing happens without an
// image or when the image or the view has no area. A view destroyed meanwhile gets nothing.
void aspectFill(const platform::ImageViewPtr& view);

// The part of an image of `imageSize` that fills a view of `viewSize` (absent when either has no
// area): the widest or tallest centred rectangle of the view's proportions.
std::optional<platform::Rect> aspectFillSourceRect(platform::Size imageSize, platform::Size viewSize);

}  // namespace XQKit
