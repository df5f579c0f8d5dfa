// Event taps: only a trusted process gets one; events pass the taps head-inserted first, each tap
// seeing only the types it asked for; an active tap may swallow or change an event, a listen-only
// one may not; a callback answering too late on the loop's clock has its tap disabled and is told;
// a tap invalidated with events waiting lets them go on.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/system/EventTap.h"
#include "platform/system/Session.h"
#include "support/TestSupport.h"

using namespace platform;

namespace {

constexpr std::uint64_t kKeyDownMask = std::uint64_t{1} << kSessionEventKeyDown;
constexpr std::uint64_t kKeyUpMask = std::uint64_t{1} << kSessionEventKeyUp;

// What one tap saw, and how it answers: swallow key code `swallow`, rewrite `rewriteFrom` to
// `rewriteTo`, and take `delay` seconds of the manual clock over each key event.
struct Recorder {
    explicit Recorder(std::string n) : name(std::move(n)) {}
    std::string name;
    std::vector<std::string>* journal = nullptr;
    std::vector<SessionEventType> notices;
    std::int64_t swallow = -1;
    std::int64_t rewriteFrom = -1, rewriteTo = -1;
    double delay = 0;
    xqtest::ManualClockScope* clock = nullptr;
};

SessionEvent* record(EventTapProxy, SessionEventType type, SessionEvent* event, void* info) {
    auto& recorder = *static_cast<Recorder*>(info);
    if (type == kSessionEventTapDisabledByTimeout || type == kSessionEventTapDisabledByUserInput) {
        recorder.notices.push_back(type);
        return event;
    }
    const auto code = event->integerValueField(kKeyboardEventKeycode);
    recorder.journal->push_back(recorder.name + ":" + std::to_string(code));
    if (recorder.delay > 0) recorder.clock->advance(recorder.delay);
    if (code == recorder.swallow) return nullptr;
    if (code == recorder.rewriteFrom) event->setIntegerValueField(kKeyboardEventKeycode, recorder.rewriteTo);
    return event;
}

class EventTapTest : public ::testing::Test {
protected:
    void SetUp() override {
        Session::shared().reset();
        Session::shared().setTrusted(true);
    }
    void TearDown() override {
        for (auto& tap : taps_) tap->invalidate();
        Session::shared().reset();
    }
    std::shared_ptr<EventTap> tap(Recorder& recorder, EventTapPlacement placement = EventTapPlacement::HeadInsert,
                                  EventTapOptions options = EventTapOptions::Default,
                                  std::uint64_t mask = kKeyDownMask) {
        recorder.journal = &journal;
        recorder.clock = &clock;
        auto made = EventTap::create(EventTapLocation::Session, placement, options, mask, record, &recorder);
        if (made) {
            RunLoop::main().addSource(made->runLoopSource());
            taps_.push_back(made);
        }
        return made;
    }
    // The key code that reached the application, or -1 when the press was swallowed.
    std::int64_t press(std::uint16_t code) {
        auto posted = Session::shared().postKeyEvent(code, {});
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return posted->isDone(); }, 5.0));
        if (posted->state() == PostedEvent::State::Swallowed) return -1;
        return posted->event.integerValueField(kKeyboardEventKeycode);
    }

    xqtest::ManualClockScope clock;
    std::vector<std::string> journal;
    std::vector<std::shared_ptr<EventTap>> taps_;
};

}  // namespace

TEST_F(EventTapTest, AnUntrustedProcessGetsNoTapAtAnyLocation) {
    Session::shared().setTrusted(false);
    Recorder recorder{"untrusted"};
    for (auto location : {EventTapLocation::HID, EventTapLocation::Session, EventTapLocation::AnnotatedSession})
        EXPECT_EQ(EventTap::create(location, EventTapPlacement::HeadInsert, EventTapOptions::Default, kKeyDownMask,
                                   record, &recorder),
                  nullptr);
    EXPECT_EQ(press(12), 12);
}

TEST_F(EventTapTest, EventsPassTheTapsInPlacementOrderAndOnlyWhereAskedFor) {
    Recorder tail{"tail"}, head{"head"}, upOnly{"up"};
    ASSERT_TRUE(tap(tail, EventTapPlacement::TailAppend));
    ASSERT_TRUE(tap(head, EventTapPlacement::HeadInsert));
    ASSERT_TRUE(tap(upOnly, EventTapPlacement::HeadInsert, EventTapOptions::Default, kKeyUpMask));
    EXPECT_EQ(press(7), 7);
    EXPECT_EQ(journal, (std::vector<std::string>{"head:7", "tail:7"}));
}

TEST_F(EventTapTest, ActiveTapsSwallowOrChangeAndListenOnlyTapsCannot) {
    struct Case {
        const char* name;
        EventTapOptions options;
        std::uint16_t pressed;
        std::int64_t delivered;
    };
    const Case cases[] = {
        {"active, swallowed", EventTapOptions::Default, 49, -1},
        {"active, changed", EventTapOptions::Default, 1, 2},
        {"active, untouched", EventTapOptions::Default, 3, 3},
        {"listen-only, not swallowed", EventTapOptions::ListenOnly, 49, 49},
        {"listen-only, not changed", EventTapOptions::ListenOnly, 1, 1},
    };
    for (const auto& c : cases) {
        Recorder recorder{c.name};
        recorder.swallow = 49;
        recorder.rewriteFrom = 1;
        recorder.rewriteTo = 2;
        auto made = tap(recorder, EventTapPlacement::HeadInsert, c.options);
        ASSERT_TRUE(made);
        EXPECT_EQ(press(c.pressed), c.delivered) << c.name;
        made->invalidate();
    }
}

TEST_F(EventTapTest, ASlowCallbackHasItsTapDisabledAndIsToldOnce) {
    Recorder slow{"slow"};
    slow.delay = EventTap::kTimeout + 0.5;
    slow.swallow = 49;
    auto made = tap(slow);
    ASSERT_TRUE(made);
    // Too late to swallow: the system passed the press on unchanged.
    EXPECT_EQ(press(49), 49);
    RunLoop::main().runPending();
    EXPECT_FALSE(made->isEnabled());
    EXPECT_EQ(slow.notices, (std::vector<SessionEventType>{kSessionEventTapDisabledByTimeout}));
    // Disabled, it sees nothing more until enabled again.
    EXPECT_EQ(press(49), 49);
    EXPECT_EQ(journal.size(), 1u);
    slow.delay = 0;
    made->enable(true);
    EXPECT_EQ(press(49), -1);
}

TEST_F(EventTapTest, UserInputAndTheSystemDisableEveryEnabledTapWithTheirOwnNotice) {
    Recorder first{"first"}, second{"second"};
    auto a = tap(first);
    auto b = tap(second);
    ASSERT_TRUE(a && b);
    b->enable(false);
    Session::shared().disableTapsByUserInput();
    RunLoop::main().runPending();
    EXPECT_FALSE(a->isEnabled());
    EXPECT_EQ(first.notices, (std::vector<SessionEventType>{kSessionEventTapDisabledByUserInput}));
    EXPECT_TRUE(second.notices.empty());
    a->enable(true);
    Session::shared().disableTapsByTimeout();
    RunLoop::main().runPending();
    EXPECT_EQ(first.notices.back(), kSessionEventTapDisabledByTimeout);
}

TEST_F(EventTapTest, AnInvalidatedTapLetsWaitingEventsGoOn) {
    Recorder recorder{"gone"};
    recorder.swallow = 49;
    auto made = tap(recorder);
    ASSERT_TRUE(made);
    auto posted = Session::shared().postKeyEvent(49, {});
    EXPECT_FALSE(posted->isDone());  // waiting for the tap's run-loop source
    made->invalidate();
    EXPECT_TRUE(posted->isDone());
    EXPECT_EQ(posted->state(), PostedEvent::State::Delivered);
    EXPECT_TRUE(journal.empty());
    EXPECT_FALSE(made->isValid());
    made->enable(true);
    EXPECT_FALSE(made->isEnabled());
}

// A press a desktop holds for the taps ends in one answer to the desktop: swallowed when a tap
// swallows it, or when what it would do was found harmful while it was decided (the tap itself
// lets it go on); handed back otherwise.
TEST_F(EventTapTest, AHeldPressIsAnsweredOnceAndKeptWhenFoundHarmful) {
    struct Case {
        const char* what;
        std::int64_t swallow;
        bool keep;
        bool swallowed;
    };
    const Case cases[] = {
        {"passed", -1, false, false},
        {"swallowed by the tap", 49, false, true},
        {"passed, but kept", -1, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Recorder recorder("tap");
        recorder.swallow = c.swallow;
        auto made = tap(recorder);
        ASSERT_TRUE(made);
        // What the tap's callback would do while it decides: ask about the selection, find it too big.
        bool keep = c.keep;
        auto watch = EventTap::create(
            EventTapLocation::Session, EventTapPlacement::TailAppend, EventTapOptions::ListenOnly, kKeyDownMask,
            [](EventTapProxy, SessionEventType, SessionEvent* event, void* info) {
                if (*static_cast<bool*>(info)) Session::shared().keepHeldPress();
                return event;
            },
            &keep);
        ASSERT_TRUE(watch);
        RunLoop::main().addSource(watch->runLoopSource());
        int answers = 0;
        bool swallowed = false;
        Session::shared().pressHeldKey(49, {}, [&](bool s) {
            ++answers;
            swallowed = s;
        });
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return answers > 0; }, 5.0));
        EXPECT_EQ(answers, 1);
        EXPECT_EQ(swallowed, c.swallowed);
        watch->invalidate();
        made->invalidate();
        // Outside a held press, keeping is nothing.
        Session::shared().keepHeldPress();
    }
}
