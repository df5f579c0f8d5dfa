/*
 * Computes a centred crop with the view's proportions and redraws the view's picture into a new
 * image of the view's size, drawing on a background queue and installing the result on the main
 * queue.
 */
#include "XQKit/ImageViewExtension.h"

#include "platform/foundation/Dispatch.h"

namespace XQKit {

std::optional<platform::Rect> aspectFillSourceRect(platform::Size image, platform::Size view) {
    const double IW = image.width, IH = image.height, VW = view.width, VH = view.height;
    // Written as !(x > 0) so zero, negative and NaN sizes are all refused.
    if (!(IW > 0) || !(IH > 0) || !(VW > 0) || !(VH > 0)) return std::nullopt;
    double width, height;
    // The view is relatively narrower than the image, so full height stays and width is trimmed: a
    // 400×200 image in a 100×100 view gives the rect (100, 0, 200, 200).
    if (VW / VH < IW / IH) {
        width = IH * VW / VH;
        height = IH;
    } else {
        width = IW;
        height = IW * VH / VW;
    }
    return platform::Rect{(IW - width) / 2, (IH - height) / 2, width, height};
}

void aspectFill(const platform::ImageViewPtr& view) {
    if (!view) return;
    platform::ImagePtr image = view->image();
    if (!image) return;
    platform::Size viewSize = view->frame().size;
    auto source = aspectFillSourceRect(image->size(), viewSize);
    if (!source) return;
    auto result = platform::Image::withSize(viewSize);
    if (result->isEmpty() || image->isEmpty()) return;
    // Only a weak reference travels to the queues, so the pending work does not keep the view
    // alive.
    std::weak_ptr<platform::ImageView> weakView = view;
    platform::dispatch::global(platform::dispatch::QoS::Default)
        .async([image, result, source = *source, viewSize, weakView] {
            image->drawInImage(*result, {0, 0, viewSize.width, viewSize.height}, source,
                               platform::CompositingOperation::Copy, 1.0);
            platform::dispatch::main().async([result, weakView] {
                if (auto v = weakView.lock()) v->setImage(result);
            });
        });
}

}  // namespace XQKit
