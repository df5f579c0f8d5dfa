// The rating prompt on the manual clock, with the preferences read back from their file, and the
// review period read as Shanghai time whatever the process's time zone.

#include <gtest/gtest.h>

#include <cstdio>

#include "XQKit/XQAppRating.h"
#include "XQKit/XQAppleReview.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/ProcessInfo.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/system/Session.h"
#include "support/InterfaceSupport.h"
#include "support/TestSupport.h"

using namespace platform;
using namespace XQKit;

namespace {

// Seconds in a day, for building stored times relative to now.
constexpr double kDay = 86400;
const std::string kBundleId = "org.xqkit.rated";

class AppRatingTest : public ::testing::Test {
protected:
    // The bundle gets a store receipt, which makes it count as a store build. A second bundle
    // registers the itms-apps scheme so that the launcher has an application for such URLs.
    void SetUp() override {
        // Clearing the session drops review requests left by earlier tests.
        Session::shared().reset();
        bundle = xqtest::makeAppBundle(home / "Applications", "Rated", kBundleId, "1.0");
        xqtest::writeFile(bundle + "/Contents/_MASReceipt/receipt", "receipt");
        Bundle::setMainForTesting(Bundle::withPath(bundle));
        Dictionary urlType{{"CFBundleURLSchemes", Array{Value("itms-apps")}}};
        xqtest::makeAppBundle(home / "Applications", "App Store", "com.apple.AppStore", "3.0",
                              Dictionary{{"CFBundleURLTypes", Array{Value(urlType)}}});
    }
    // Restores the real main bundle and operating system version so that later tests do not
    // inherit them.
    void TearDown() override {
        Bundle::setMainForTesting(nullptr);
        ProcessInfo::processInfo().setOperatingSystemVersion(std::nullopt);
        Session::shared().reset();
    }

    // The manual clock's time in seconds since 1970, the unit the rating times are stored in.
    double now() const { return RunLoop::main().date().timeIntervalSince1970(); }
    // The rating dictionary as the preferences file holds it; absent when the file or key is missing.
    std::optional<Dictionary> stored() const {
        // Reads the file itself rather than UserDefaults, which proves the values were written to
        // disk.
        auto bytes = xqtest::readFile(home / ("Library/Preferences/" + kBundleId + ".plist"));
        if (!bytes) return std::nullopt;
        auto value = PropertyList::parse(std::string_view(*bytes));
        if (!value || !(*value)[kXQAppRatingKey].dictionary()) return std::nullopt;
        return *(*value)[kXQAppRatingKey].dictionary();
    }
    // synchronize writes the dictionary to the file before the code under test reads it.
    void store(Dictionary rating) {
        auto defaults = UserDefaults::standard();
        defaults->set(kXQAppRatingKey, Value(std::move(rating)));
        defaults->synchronize();
    }
    // Counts the review requests made to the system.
    static std::size_t reviews() { return Session::shared().reviewRequests().size(); }

    xqtest::TempHome home;
    xqtest::ManualClockScope clock;
    xqtest::LaunchRecorder launcher;
    xqtest::ScopedEnv storeHost{"XQ_STORE_HOST", "apps.example"};
    std::string bundle;
};

}  // namespace

TEST_F(AppRatingTest, ABuildWithoutAStoreReceiptTouchesNothing) {
    // Removing the receipt makes the build look as if it came from outside the store.
    std::remove((bundle + "/Contents/_MASReceipt/receipt").c_str());
    XQAppRating::showWith("1", 1, 0, 0, 0);
    clock.advance(1);
    // Not even the launch count is written: the preferences file never appears.
    EXPECT_FALSE(xqtest::fileExists(UserDefaults::standard()->path()));
    EXPECT_EQ(reviews(), 0u);

    // A program that is not an application bundle has no receipt either.
    Bundle::setMainForTesting(Bundle::withPath(home / "Applications"));
    XQAppRating::showWith("1", 1, 0, 0, 0);
    EXPECT_EQ(UserDefaults::standard()->dictionary(kXQAppRatingKey), std::nullopt);
    // The receipt URL is derived from the bundle path even when no receipt exists there.
    EXPECT_EQ(Bundle::withPath(bundle)->appStoreReceiptURL()->path(), bundle + "/Contents/_MASReceipt/receipt");
}

// Each case sets the stored state, launches once and waits out the 2.5-second delay. It then
// checks whether a prompt came and what the file holds.
TEST_F(AppRatingTest, LaunchesAreCountedAndThePromptComesWhenEveryLimitIsReached) {
    struct Case {
        std::string what;
        std::optional<Dictionary> before;  // absent: first launch ever
        std::int64_t minExec, daysFirst, daysLast;
        bool prompts;
        std::int64_t countAfterLaunch;
    };
    const double t = now();
    // In "count exactly at the minimum" the stored 4 becomes 5 at launch, which meets minExec 5.
    // The first launch was 10 days ago, at least 3, and there was no earlier prompt, so it
    // prompts. The same stored 3 only reaches 4, which does not.
    const std::vector<Case> cases = {
        {"first launch, no waiting", std::nullopt, 1, 0, 7, true, 1},
        {"first launch, three days to wait", std::nullopt, 1, 3, 7, false, 1},
        {"count one short",
         Dictionary{{"AppRateFirstLaunchTime", Value(t - 10 * kDay)}, {"AppRateExecCount", Value(3)}}, 5, 3, 7, false,
         4},
        {"count exactly at the minimum",
         Dictionary{{"AppRateFirstLaunchTime", Value(t - 10 * kDay)}, {"AppRateExecCount", Value(4)}}, 5, 3, 7, true,
         5},
        {"exactly the days since the first launch",
         Dictionary{{"AppRateFirstLaunchTime", Value(t - 3 * kDay)}, {"AppRateExecCount", Value(9)}}, 5, 3, 7, true,
         10},
        {"a second short of the days since the first launch",
         Dictionary{{"AppRateFirstLaunchTime", Value(t - 3 * kDay + 1)}, {"AppRateExecCount", Value(9)}}, 5, 3, 7,
         false, 10},
        {"prompted two days ago",
         Dictionary{{"AppRateFirstLaunchTime", Value(t - 30 * kDay)},
                    {"AppRateExecCount", Value(20)},
                    {"AppRateLastShowTime", Value(t - 2 * kDay)}},
         5, 3, 7, false, 21},
        {"prompted exactly seven days ago",
         Dictionary{{"AppRateFirstLaunchTime", Value(t - 30 * kDay)},
                    {"AppRateExecCount", Value(20)},
                    {"AppRateLastShowTime", Value(t - 7 * kDay)}},
         5, 3, 7, true, 21},
        {"a first launch time of 0 is not set", Dictionary{{"AppRateFirstLaunchTime", Value(0.0)}}, 1, 1, 0, false, 1},
        {"a last prompt time of 0 is never",
         Dictionary{{"AppRateFirstLaunchTime", Value(t - 30 * kDay)}, {"AppRateLastShowTime", Value(0.0)}}, 1, 3, 7,
         true, 1},
        {"a count of another kind is 0",
         Dictionary{{"AppRateFirstLaunchTime", Value(t - 30 * kDay)}, {"AppRateExecCount", Value("many")}}, 2, 3, 7,
         false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from its own stored state, not the one the previous case left.
        UserDefaults::standard()->removeObject(kXQAppRatingKey);
        if (c.before) store(*c.before);
        std::size_t reviewsBefore = reviews();

        // The arguments are the app identifier, the minimum launch count, the days since the first
        // launch, the days since the last prompt and the delay in seconds.
        XQAppRating::showWith("1234", c.minExec, c.daysFirst, c.daysLast, 2.5);
        auto afterLaunch = stored();
        ASSERT_TRUE(afterLaunch) << "the launch is written to the file at once";
        EXPECT_EQ((*afterLaunch)["AppRateExecCount"].exactly<std::int64_t>(), c.countAfterLaunch);
        auto first = (*afterLaunch)["AppRateFirstLaunchTime"].exactly<double>();
        ASSERT_TRUE(first);
        // A missing or zero first launch time counts as unset and is replaced by the current time.
        // That is why "a first launch time of 0 is not set" sees 0 days pass and does not prompt.
        const double given =
            Value(c.before.value_or(Dictionary{}))["AppRateFirstLaunchTime"].exactly<double>().value_or(0);
        const double expectedFirst = given != 0 ? given : t;
        EXPECT_EQ(*first, expectedFirst);

        // 2.4 seconds is still short of the delay; the further 0.1 reaches exactly 2.5.
        clock.advance(2.4);
        EXPECT_EQ(reviews(), reviewsBefore) << "not before the delay";
        clock.advance(0.1);
        EXPECT_EQ(reviews(), reviewsBefore + (c.prompts ? 1 : 0));
        auto afterPrompt = stored();
        ASSERT_TRUE(afterPrompt);
        if (c.prompts) {
            // A prompt resets the count to 0 and stamps the last prompt time with the moment it
            // fired, t + 2.5, while the first launch time stays.
            EXPECT_EQ((*afterPrompt)["AppRateExecCount"].exactly<std::int64_t>(), 0);
            EXPECT_EQ((*afterPrompt)["AppRateLastShowTime"].exactly<double>(), t + 2.5);
            EXPECT_EQ((*afterPrompt)["AppRateFirstLaunchTime"].exactly<double>(), expectedFirst);
            auto request = Session::shared().reviewRequests().back();
            EXPECT_EQ(request.time.timeIntervalSince1970(), t + 2.5);
            EXPECT_EQ(request.application, kBundleId);
            EXPECT_EQ(request.processIdentifier, ProcessInfo::processInfo().processIdentifier());
        } else {
            // Without a prompt the file is left exactly as the launch wrote it.
            EXPECT_EQ(*afterPrompt, *afterLaunch);
        }
        // Rewinds by the 2.5 seconds advanced in this case.
        clock.clock().set(clock.clock().now() - 2.5);  // every case starts at the same time
    }
    EXPECT_TRUE(launcher.openedURLs().empty()) << "macOS 15 asks the system";
}

TEST_F(AppRatingTest, BeforeMacOS15TheWriteReviewPageOpens) {
    // Before version 15 the prompt opens the store's write-review page instead of asking the
    // system.
    ProcessInfo::processInfo().setOperatingSystemVersion(OperatingSystemVersion{14, 6, 1});
    XQAppRating::showWith("1234", 1, 0, 0, 1);
    clock.advance(1);
    EXPECT_EQ(reviews(), 0u);
    EXPECT_EQ(launcher.openedURLs(),
              std::vector<std::string>{"itms-apps://apps.example/app/id1234?action=write-review"});
    // The count resets just as it does for a system prompt.
    EXPECT_EQ((*stored())["AppRateExecCount"].exactly<std::int64_t>(), 0);

    // An identifier that makes no URL opens nothing.
    clock.advance(kDay);
    XQAppRating::showWith("12 34", 1, 0, 0, 1);
    clock.advance(1);
    EXPECT_EQ(launcher.openedURLs().size(), 1u);
}

TEST_F(AppRatingTest, APromptResetsTheCountSoTheNextOneNeedsNewLaunchesAndDays) {
    // A delay of 0 still waits for the run loop's next turn.
    XQAppRating::showWith("1", 2, 0, 3, 0);
    XQAppRating::showWith("1", 2, 0, 3, 0);
    EXPECT_EQ(reviews(), 0u);
    clock.advance(0.001);
    EXPECT_EQ(reviews(), 1u);
    // The prompt reset the count, so these two launches bring it back to 2, but the last prompt
    // was only moments ago, short of 3 days.
    XQAppRating::showWith("1", 2, 0, 3, 0);
    XQAppRating::showWith("1", 2, 0, 3, 0);
    clock.advance(0.001);
    EXPECT_EQ(reviews(), 1u) << "two launches, but not three days";
    EXPECT_EQ((*stored())["AppRateExecCount"].exactly<std::int64_t>(), 2);
    clock.advance(3 * kDay);
    // Now the count is 3 and 3 days have passed since the prompt, so a second prompt comes.
    XQAppRating::showWith("1", 2, 0, 3, 0);
    clock.advance(0.001);
    EXPECT_EQ(reviews(), 2u);
    // Another form of the key reads as an empty dictionary and is replaced.
    UserDefaults::standard()->set(kXQAppRatingKey, Value("broken"));
    XQAppRating::showWith("1", 5, 0, 3, 0);
    EXPECT_EQ((*stored())["AppRateExecCount"].exactly<std::int64_t>(), 1);
}

TEST(XQAppleReview, ThePeriodIsShanghaiTimeAndOpenAtBothEnds) {
    // The process's zone is set to New York to show that the period is parsed as Shanghai time
    // regardless of it.
    xqtest::ScopedEnv zone{"TZ", "America/New_York"};
    xqtest::ManualClockScope clock;
    // Moves the manual clock to the given UTC moment by adding the difference between it and the
    // current time.
    auto at = [&](const std::string& utc) {
        DateFormatter formatter(Locale::posix(), TimeZone::gmt(), "yyyy-MM-dd HH:mm:ss");
        Date date = *formatter.date(utc);
        clock.clock().set(clock.clock().now() + date.timeIntervalSince(RunLoop::main().date()));
    };
    XQAppleReview::set("2025-01-01 00:00:00", "2025-01-02 00:00:00");
    ASSERT_TRUE(XQAppleReview::shared().beginDate);
    EXPECT_EQ(XQAppleReview::shared().beginDate->timeIntervalSince1970(), 1735660800.0);  // 2024-12-31 16:00 UTC
    EXPECT_EQ(XQAppleReview::shared().endDate->timeIntervalSince1970(), 1735747200.0);
    // Midnight in Shanghai is 16:00 UTC on the previous day, eight hours earlier. Both the exact
    // beginning and the exact end fall outside the period.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"2024-12-31 15:59:59", false}, {"2024-12-31 16:00:00", false},  // exactly the beginning
        {"2025-01-01 00:00:00", true},                                   // 08:00 in Shanghai
        {"2025-01-01 15:59:59", true},  {"2025-01-01 16:00:00", false},  // exactly the end
    };
    for (const auto& [utc, reviewing] : cases) {
        at(utc);
        EXPECT_EQ(XQAppleReview::isReviewing(), reviewing) << utc;
    }
    at("2025-01-01 00:00:00");
    // A slashed end, a begin without a time and empty strings each leave the period unusable, so
    // isReviewing is false.
    for (const auto& [begin, end] : std::vector<std::pair<std::string, std::string>>{
             {"2025-01-01 00:00:00", "2025/01/02 00:00:00"}, {"2025-01-01", "2025-01-02 00:00:00"}, {"", ""}}) {
        XQAppleReview::set(begin, end);
        EXPECT_FALSE(XQAppleReview::isReviewing()) << begin << " .. " << end;
    }
    // Each end is parsed on its own: the good beginning is kept while the slashed end stays
    // absent.
    XQAppleReview::set("2025-01-01 00:00:00", "2025/01/02 00:00:00");
    EXPECT_TRUE(XQAppleReview::shared().beginDate);
    EXPECT_FALSE(XQAppleReview::shared().endDate);
}
