/*
 * Counts launches of store-installed copies in one preferences dictionary. When the launch count,
 * the age and the time since the last prompt all pass, it schedules a prompt that resets the count
 * and stamps the prompt time. `store` writes the whole dictionary back each time, so every change
 * is made on a local copy first.
 */
#include "XQKit/XQAppRating.h"

#include <limits>

#include "XQKit/XQUpdateManager.h"
#include "platform/appkit/Workspace.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/ProcessInfo.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/system/StoreReview.h"

using namespace platform;

namespace XQKit {

namespace {

constexpr double kSecondsPerDay = 86400;

void store(const Dictionary& rating) {
    auto defaults = UserDefaults::standard();
    defaults->set(kXQAppRatingKey, Value(rating));
    defaults->synchronize();
}

void prompt(const std::string& appID) {
    // A URL that fails to parse opens nothing.
    if (ProcessInfo::processInfo().isOperatingSystemAtLeast({15, 0, 0})) {
        StoreReviewController::requestReview();
        return;
    }
    if (auto url = URL::parse("itms-apps://" + XQStoreHost() + "/app/id" + appID + "?action=write-review"))
        Workspace::shared()->openURL(*url);
}

}  // namespace

void XQAppRating::showWith(const std::string& appID, std::int64_t minExecCount, std::int64_t daysSinceFirstLaunch,
                           std::int64_t daysSinceLastPrompt, double delayInSeconds) {
    // Only a copy the store installed has a receipt.
    auto receipt = Bundle::main()->appStoreReceiptURL();
    if (!receipt || !FileManager::defaultManager().fileExists(receipt->path())) return;

    Dictionary rating = UserDefaults::standard()->dictionary(kXQAppRatingKey).value_or(Dictionary{});
    const double now = RunLoop::main().date().timeIntervalSince1970();

    auto firstLaunch = rating[kXQAppRateFirstLaunchTimeKey].exactly<double>();
    // A missing, non-double or zero first-launch time becomes now, so the age check below counts
    // from this launch.
    if (!firstLaunch || *firstLaunch == 0) {
        firstLaunch = now;
        rating[kXQAppRateFirstLaunchTimeKey] = Value(now);
    }
    std::int64_t count = rating[kXQAppRateExecCountKey].exactly<std::int64_t>().value_or(0);
    if (count < std::numeric_limits<std::int64_t>::max()) ++count;  // a stored count at the limit stays there
    rating[kXQAppRateExecCountKey] = Value(count);
    store(rating);

    if (count < minExecCount) return;
    // Example: 3 days is 259200 seconds, so a first launch 100000 seconds ago still returns here.
    if (static_cast<double>(daysSinceFirstLaunch) * kSecondsPerDay > now - *firstLaunch) return;
    auto lastShow = rating[kXQAppRateLastShowTimeKey].exactly<double>();
    // With no recorded prompt, or a non-positive time, the recency check is skipped.
    if (lastShow && *lastShow > 0 && static_cast<double>(daysSinceLastPrompt) * kSecondsPerDay > now - *lastShow)
        return;

    dispatch::main().asyncAfter(delayInSeconds, [rating, now, delayInSeconds, appID]() mutable {
        // The stamp is when the prompt fires, not when it was scheduled. The count starts over, so
        // the next prompt needs `minExecCount` launches again.
        rating[kXQAppRateLastShowTimeKey] = Value(now + delayInSeconds);
        rating[kXQAppRateExecCountKey] = Value(std::int64_t{0});
        store(rating);
        prompt(appID);
    });
}

}  // namespace XQKit
