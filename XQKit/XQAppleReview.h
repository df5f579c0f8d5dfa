#pragma once

// A review period the application configures at each launch ("yyyy-MM-dd HH:mm:ss", read as
// Shanghai time) and asks about: `isReviewing` is true strictly inside it. The library itself does
// nothing with the answer.
//
//     XQAppleReview::set("2025-01-01 00:00:00", "2025-01-02 00:00:00");
//     if (XQAppleReview::isReviewing()) ...

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Date.h"

namespace XQKit {

class XQAppleReview {
public:
    static XQAppleReview& shared();

    // A bound whose text does not read becomes absent.
    static void set(const std::string& begin, const std::string& end);
    // Both bounds present, the beginning past and the end still to come (on the main run loop's clock).
    static bool isReviewing();

    std::optional<platform::Date> beginDate;
    std::optional<platform::Date> endDate;

private:
    XQAppleReview() = default;
};

}  // namespace XQKit
