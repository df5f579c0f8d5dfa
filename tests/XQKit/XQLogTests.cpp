/*
 * Checks what XQLog writes, how it renders values and call sites, and how key chords flip its
 * global switches. The fixture turns release logging on and sends output to stderr through
 * XQ_LOG_TO_STDERR. `written` captures the stderr of one call and cuts it down to the message, so
 * each test compares only the text XQLog built. The switches and the simulated system version are
 * process-wide, so TearDown puts them back and later tests start with logging off.
 */
#include <gtest/gtest.h>

#include "XQKit/XQLog.h"
#include "platform/appkit/EventMonitor.h"
#include "platform/foundation/ProcessInfo.h"
#include "platform/system/Session.h"
#include "support/TestSupport.h"

using namespace XQKit;

using namespace platform;

namespace {

// Captures what one call writes; answers the message part of the line (after the NSLog prefix).
class XQLogTest : public ::testing::Test {
protected:
    // Every test on this fixture expects output, so release logging starts on; XQ_LOG_MORE stays
    // off so that no detail line is added unless a test asks for it.
    void SetUp() override {
        XQ_LOG_RELEASE = true;
        XQ_LOG_MORE = false;
    }
    // These are globals shared with every other test in the binary, so they go back to off and the
    // real system version.
    void TearDown() override {
        XQ_LOG_RELEASE = false;
        XQ_LOG_MORE = false;
        ProcessInfo::processInfo().setOperatingSystemVersion(std::nullopt);
    }
    template <class F>
    std::string written(F body) {
        // Only what `body` writes while capturing counts, and an empty capture means XQLog wrote
        // nothing at all.
        testing::internal::CaptureStderr();
        body();
        std::string text = testing::internal::GetCapturedStderr();
        if (text.empty()) return text;
        // Everything up to the first "] " is prefix; for "…] abc\n" the result is "abc". With no
        // "] " the whole text is kept.
        auto bracket = text.find("] ");
        text = bracket == std::string::npos ? text : text.substr(bracket + 2);
        if (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }
    // A member, so the variable is set before SetUp and lasts for the whole test.
    xqtest::ScopedEnv toStderr{"XQ_LOG_TO_STDERR", "1"};
};

TEST_F(XQLogTest, OffWritesNothing) {
    XQ_LOG_RELEASE = false;
    EXPECT_EQ(written([] { XQLog("abc", Dictionary{{"k", Value(1)}}, Data::fromString("[1]")); }), "");
}

// A single item is printed as it is; with two or more, each is followed by the pointing hand and
// they are split by newlines, so ("a", "b") gives "a👈\nb👈". An empty optional prints as nil.
TEST_F(XQLogTest, ItemsAreJoinedWithThePointingHand) {
    EXPECT_EQ(written([] { XQLog("abc"); }), "abc");
    EXPECT_EQ(written([] { XQLog("a", "b"); }), "a👈\nb👈");
    EXPECT_EQ(written([] { XQLog(1, 2.5, true, std::optional<int>()); }), "1👈\n2.5👈\ntrue👈\nnil👈");
}

TEST_F(XQLogTest, StylePrefixes) {
    struct Case {
        XQLogStyle style;
        std::string prefix;
    } cases[] = {
        {XQLogStyle::default_(), ""},       {XQLogStyle::success(), "✅"},
        {XQLogStyle::failure(), "❌"},       {XQLogStyle::warning(), "\u26A0\uFE0F"},
        {XQLogStyle::flag(), "🚩"},          {XQLogStyle::number(0), "0\uFE0F\u20E3"},
        {XQLogStyle::number(3), "3️⃣"}, {XQLogStyle::number(10), "🔟"},
        {XQLogStyle::number(11), "🔢"},      {XQLogStyle::number(-1), "🔢"},
        {XQLogStyle::emoji(""), ""},        {XQLogStyle::emoji("🐞"), "🐞"},
    };
    // Each prefix is checked on its own and in a written line. An empty prefix adds no space, so
    // the line is just "m".
    for (const auto& c : cases) {
        EXPECT_EQ(c.style.prefix(), c.prefix);
        std::string expected = c.prefix.empty() ? "m" : c.prefix + " m";
        EXPECT_EQ(written([&] { XQLog(XQLogAt(c.style), "m"); }), expected);
    }
}

// Collections use tab indents and quoted keys. Data that parses as a JSON array or object is shown
// on one line; any other UTF-8 is shown as text; bytes that are not UTF-8 give only their count.
TEST(XQLogRendering, CollectionsAndData) {
    EXPECT_EQ(XQLogRender(Value(Dictionary{{"k", Value("v")}})), "{\n\t\"k\": \"v\"\n}");
    EXPECT_EQ(XQLogRender(Value(Dictionary{})), "{\n}");
    EXPECT_EQ(XQLogRender(Value(Array{})), "[\n]");
    EXPECT_EQ(XQLogRender(Value(Array{Value("a"), Value(true)})), "[\n\ta,\n\ttrue\n]");
    // Nested: the closing bracket carries its own depth's indent.
    EXPECT_EQ(XQLogRender(Value(Dictionary{{"", Value(Array{Value(1)})}, {"n", Value()}})),
              "{\n\t: [\n\t\t1\n\t],\n\t\"n\": nil\n}");
    // A comma inside a text is not the one removed.
    EXPECT_EQ(XQLogRender(Value(Dictionary{{"k", Value("a,b")}})), "{\n\t\"k\": \"a,b\"\n}");

    EXPECT_EQ(XQLogRender(Value(Data::fromString("[1,2]"))), "DATA:【 [ 1, 2 ] 】");
    EXPECT_EQ(XQLogRender(Value(Data::fromString("{\"a\":null}"))), "DATA:【 { \"a\": <null> } 】");
    EXPECT_EQ(XQLogRender(Value(Data::fromString("plain text"))), "DATA:【 plain text 】");
    // A JSON scalar is not a collection: shown as its text, like any other UTF-8.
    for (const char* scalar : {"42", "\"x\"", "true", "null", " -1.5e3 "})
        EXPECT_EQ(XQLogRender(Value(Data::fromString(scalar))), std::string("DATA:【 ") + scalar + " 】") << scalar;
    EXPECT_EQ(XQLogRender(Value(Data::fromString(""))), "DATA:【  】");
    EXPECT_EQ(XQLogRender(Value(Data(std::vector<std::uint8_t>{0xFF, 0xFE, 0x00}))), "3 bytes");
}

// 401 nested arrays: the renderer stops at some depth and marks the cut with "[…]" instead of
// recursing all the way down.
TEST(XQLogRendering, DeepNestingNeitherCrashesNorLoops) {
    Value value(Array{});
    for (int i = 0; i < 400; ++i) value = Value(Array{value});
    std::string text = XQLogRender(value);
    EXPECT_NE(text.find("[…]"), std::string::npos);
}

// The return type and qualifiers are dropped, and each parameter becomes "_:". A comma inside
// template brackets does not start a new parameter, so the map counts as one.
TEST(XQLogRendering, FunctionNamesFromTheCaller) {
    EXPECT_EQ(XQLogFunctionName("void createEventTap()"), "createEventTap()");
    EXPECT_EQ(XQLogFunctionName("bool OpenUrl(const std::string&)"), "OpenUrl(_:)");
    EXPECT_EQ(XQLogFunctionName("void ns::A::f(int, std::map<int, int>)"), "f(_:_:)");
}

TEST_F(XQLogTest, DetailLineNamesFunctionLineAndFile) {
    XQ_LOG_MORE = true;
    // This must sit directly above the XQLog call, because the expected line number is computed
    // from it.
    int line = __LINE__ + 1;
    std::string text = written([] { XQLog(XQLogAt("caller(_:)"), "abc"); });
    EXPECT_EQ(text, "abc\n[ caller(_:) 第" + std::to_string(line) + "行 ] in XQLogTests.cpp");
}

// Without an explicit name the line names the function that called XQLog, its line and its file,
// with either compiler's way of learning the call site.
constexpr int kLoggingCallerLine = __LINE__ + 1;
// kLoggingCallerLine depends on this definition staying on the line right after it.
void loggingCaller() { XQLog("from the caller"); }

TEST_F(XQLogTest, DetailLineNamesTheCallingFunction) {
    XQ_LOG_MORE = true;
    std::string text = written([] { loggingCaller(); });
    // An rfind from position 0 tests for a prefix: the message is followed by a detail line that
    // names this function.
    EXPECT_EQ(text.rfind("from the caller\n[ loggingCaller", 0), 0u) << text;
    EXPECT_NE(text.find(" 第" + std::to_string(kLoggingCallerLine) + "行 ] in XQLogTests.cpp"), std::string::npos)
        << text;
}

// Version 26 switches to the unified-log format, recognised here by the ":XQLog] " tag and the "
// Default " level.
TEST_F(XQLogTest, UnifiedLogFromVersion26) {
    ProcessInfo::processInfo().setOperatingSystemVersion(OperatingSystemVersion{26, 0, 0});
    testing::internal::CaptureStderr();
    XQLog("unified");
    std::string text = testing::internal::GetCapturedStderr();
    EXPECT_NE(text.find(":XQLog] unified"), std::string::npos) << text;
    EXPECT_NE(text.find(" Default "), std::string::npos) << text;
}

// Works on the manual clock, so the ten-second listening window ends only through `advance`. The
// first addKeyMonitor installs two monitors; the second call adds none.
TEST(XQLogSwitches, ChordsFlipTheSwitchesWhileListening) {
    xqtest::ManualClockScope clock;
    Session::shared().reset();
    XQ_LOG_RELEASE = false;
    XQ_LOG_MORE = false;
    std::size_t before = EventMonitor::monitorCount();
    XQLogger::shared()->addKeyMonitor();
    XQLogger::shared()->addKeyMonitor();  // a second call installs nothing more
    EXPECT_EQ(EventMonitor::monitorCount(), before + 2);

    constexpr ModifierFlags all =
        ModifierFlag::Control | ModifierFlag::Option | ModifierFlag::Shift | ModifierFlag::Command;
    // Key 35 with all four modifiers turns on release logging. Caps Lock is set too and does not
    // stop the match.
    Session::shared().pressKey(35, all | ModifierFlag::CapsLock);  // other bits are ignored
    EXPECT_TRUE(XQ_LOG_RELEASE);
    Session::shared().pressKey(46, all);
    EXPECT_TRUE(XQ_LOG_MORE);
    Session::shared().pressKey(35, all - ModifierFlag::Shift);  // incomplete chord
    EXPECT_TRUE(XQ_LOG_RELEASE);

    // Once the window has closed, both monitors are gone, and a full chord leaves the switch as it
    // was.
    clock.advance(10.0);  // the window closes ten seconds after the first call
    EXPECT_EQ(EventMonitor::monitorCount(), before);
    EXPECT_EQ(XQLogger::shared()->localMonitor(), nullptr);
    Session::shared().pressKey(35, all);
    EXPECT_TRUE(XQ_LOG_RELEASE);
    // This test is not on the fixture, so it restores the globals itself.
    XQ_LOG_RELEASE = false;
    XQ_LOG_MORE = false;
}

}  // namespace
