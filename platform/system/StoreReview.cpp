/*
 * Records a review request with the session: the main run loop's date, this process's number, and
 * the bundle identifier, or the process name when there is none.
 */
#include "platform/system/StoreReview.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/ProcessInfo.h"
#include "platform/foundation/RunLoop.h"
#include "platform/system/Session.h"

namespace platform {

void StoreReviewController::requestReview() {
    auto& process = ProcessInfo::processInfo();
    Session::shared().recordReviewRequest({RunLoop::main().date(), process.processIdentifier(),
                                           Bundle::main()->bundleIdentifier().value_or(process.processName())});
}

}  // namespace platform
