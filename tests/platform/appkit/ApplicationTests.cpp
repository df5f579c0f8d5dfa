// The application: modal runs and sending actions along the responder chain.

#include "ToolkitFixture.h"

using namespace platform;
using namespace toolkit_test;

// A modal run serves only ModalPanel-mode work; default-mode timers that come due meanwhile wait
// until the run loop runs in the default mode again.
TEST_F(Toolkit, ModalRunWaitsInModalModeWhileDefaultTimersWait) {
    xqtest::ManualClockScope clock;
    bool defaultTimerFired = false;
    auto timer = Timer::make(0.1, false, [&](const std::shared_ptr<Timer>&) { defaultTimerFired = true; });
    RunLoop::main().addTimer(timer, RunLoopMode::Default);
    // The clock moves one second, past the 0.1-second timer's fire time, so only the mode keeps
    // the timer from firing during the modal run.
    clock.clock().advance(1);
    // The answer arrives from work the run loop performs while the alert is up.
    RunLoop::main().perform([] { UserResponses::shared().answer(UserResponse::button(0)); }, RunLoopMode::ModalPanel);
    auto alert = Alert::make();
    // The queued answer picks the first button, which the alert reports as 1000.
    EXPECT_EQ(alert->runModal(), 1000);
    EXPECT_FALSE(defaultTimerFired);
    // Back outside the modal run, pending default-mode work fires the overdue timer.
    RunLoop::main().runPending();
    EXPECT_TRUE(defaultTimerFired);
}

TEST_F(Drawing, ApplicationSendsActionsToTheTargetOrAlongTheResponderChain) {
    auto window = Window::make({0, 0, 200, 100});
    auto view = View::make({0, 0, 50, 50});
    window->contentView()->addSubview(view);
    window->makeKeyAndOrderFront();
    std::vector<std::string> calls;
    auto target = std::make_shared<Object>();
    target->defineAction("act:", [&](const ObjectPtr&) { calls.push_back("target"); });
    window->contentView()->defineAction("act:", [&](const ObjectPtr&) { calls.push_back("content"); });
    auto& app = *Application::shared();
    // With a target given, only the target's action runs; the view is passed as the sender.
    EXPECT_TRUE(app.sendAction("act:", target, view));
    // An empty selector and one that nothing defines both return false and call nothing.
    EXPECT_FALSE(app.sendAction("", target, view));
    EXPECT_FALSE(app.sendAction("missing:", target, view));
    // Without a target: from the key window's first responder upwards.
    window->makeFirstResponder(nullptr);
    EXPECT_FALSE(app.sendAction("act:", nullptr, nullptr));
    struct Focusable : View {
        bool acceptsFirstResponder() const override { return true; }
    };
    auto focus = View::make<Focusable>({0, 0, 10, 10});
    window->contentView()->addSubview(focus);
    // The focusable view sits inside the content view, so the action travels up from it to the
    // content view's handler.
    ASSERT_TRUE(window->makeFirstResponder(focus));
    EXPECT_TRUE(app.sendAction("act:", nullptr, nullptr));
    EXPECT_EQ(calls, (std::vector<std::string>{"target", "content"}));
}
