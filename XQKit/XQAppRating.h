#pragma once

// The rating prompt. Call `showWith` once per launch: it counts the launch in the standard
// preferences ("XQAppRating") and, once the application has been launched often enough, used for
// long enough and not prompted recently, asks for a review after `delayInSeconds` — through the
// system's review request from macOS 15, through the store's write-review page before. Only builds
// installed from the store (with a store receipt) count or prompt.
//
//     XQAppRating::showWith("1234567890", 10, 3, 30, 2.0);

#include <cstdint>
#include <string>

namespace XQKit {

inline const std::string kXQAppRatingKey = "XQAppRating";
inline const std::string kXQAppRateFirstLaunchTimeKey = "AppRateFirstLaunchTime";
inline const std::string kXQAppRateExecCountKey = "AppRateExecCount";
inline const std::string kXQAppRateLastShowTimeKey = "AppRateLastShowTime";

class XQAppRating {
public:
    // Main thread only.
    static void showWith(const std::string& appID, std::int64_t minExecCount, std::int64_t daysSinceFirstLaunch,
                         std::int64_t daysSinceLastPrompt, double delayInSeconds);
};

}  // namespace XQKit
