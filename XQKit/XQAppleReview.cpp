/*
 * Keeps the review period in one process-wide instance. `set` parses both bounds with a fixed
 * POSIX locale and Shanghai time zone, and `isReviewing` compares them with the current time.
 */
#include "XQKit/XQAppleReview.h"

#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/RunLoop.h"

using namespace platform;

namespace XQKit {

XQAppleReview& XQAppleReview::shared() {
    static XQAppleReview review;
    return review;
}

void XQAppleReview::set(const std::string& begin, const std::string& end) {
    DateFormatter formatter(Locale("en_US_POSIX"), *TimeZone::withIdentifier("Asia/Shanghai"), "yyyy-MM-dd HH:mm:ss");
    shared().beginDate = formatter.date(begin);
    shared().endDate = formatter.date(end);
}

bool XQAppleReview::isReviewing() {
    const auto& review = shared();
    if (!review.beginDate || !review.endDate) return false;
    Date now = RunLoop::main().date();
    // A negative interval means the beginning lies before now; a bound equal to now gives false.
    return review.beginDate->timeIntervalSince(now) < 0 && review.endDate->timeIntervalSince(now) > 0;
}

}  // namespace XQKit
