// Layer animations: keyed animations and what is presented at instants of the manual clock.

#include "ToolkitFixture.h"

using namespace platform;
using namespace toolkit_test;

TEST_F(Toolkit, KeyedAnimationsRunOnTheLoopClockAndTellTheirDelegate) {
    // Time moves only through advance, so each check sees an exact instant.
    xqtest::ManualClockScope clock;
    struct Delegate : AnimationDelegate {
        std::vector<std::string> calls;
        void animationDidStart(const AnimationPtr&) override { calls.push_back("start"); }
        void animationDidStop(const AnimationPtr&, bool finished) override {
            calls.push_back(finished ? "finished" : "stopped");
        }
    };
    auto layer = Layer::make();
    auto delegate = std::make_shared<Delegate>();
    auto fade = Animation::make("opacity");
    fade->duration = 2;
    fade->delegate = delegate;
    layer->addAnimation(fade, "fade");
    EXPECT_EQ(layer->animationKeys(), std::vector<std::string>{"fade"});
    // At 1.9 seconds of a 2-second animation, only the start has been reported.
    clock.advance(1.9);
    EXPECT_EQ(delegate->calls, std::vector<std::string>{"start"});
    clock.advance(0.2);
    // After 2.1 seconds the animation has finished and, being removed on completion by default,
    // its key is gone.
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"start", "finished"}));
    EXPECT_TRUE(layer->animationKeys().empty());

    auto kept = Animation::make("position");
    // This animation is not removed on completion and fills forwards, so it stays under its key
    // after the clock moves on.
    kept->isRemovedOnCompletion = false;
    kept->fillMode = FillMode::Forwards;
    kept->delegate = delegate;
    layer->addAnimation(kept, "move");
    clock.advance(1);
    EXPECT_NE(layer->animation("move"), nullptr);
    auto spin = Animation::make("transform");
    spin->delegate = delegate;
    layer->addAnimation(spin, "spin");
    // Removing an animation before it ends reports it to the delegate as stopped, not finished.
    layer->removeAnimation("spin");
    EXPECT_EQ(delegate->calls.back(), "stopped");
}

// This uses the fixture's clock, and the layer's model translation is 5.
TEST_F(Drawing, LayerAnimationsArePresentedAtInstantsOfTheClock) {
    auto layer = Layer::make();
    layer->translation = {5, 0};
    // "bounds" gives no value, either as model or as presentation.
    EXPECT_EQ(layer->modelValue("bounds"), std::nullopt);
    EXPECT_EQ(layer->presentationValue("bounds"), std::nullopt);

    auto slide = Animation::make("transform.translation.x");
    slide->toValue = -95.0;
    slide->duration = 2;
    slide->isRemovedOnCompletion = false;
    slide->fillMode = FillMode::Forwards;
    layer->addAnimation(slide, "slide");
    // The slide runs linearly from the model value 5 to -95 over 2 seconds. At 0.5 seconds that is
    // 5 - 100 × 0.25 = -20, and the forward fill holds -95 after the end.
    const std::pair<double, double> forward[] = {{0, 5}, {0.5, -20}, {1, -45}, {2, -95}, {9, -95}};
    double now = 0;
    for (auto [at, value] : forward) {
        clock.advance(at - now);
        now = at;
        EXPECT_NEAR(*layer->presentationValue("transform.translation.x"), value, 1e-9) << at;
    }
    // A second animation without a start value goes on from what the first one shows.
    auto back = Animation::make("transform.translation.x");
    back->toValue = 0.0;
    back->duration = 1;
    layer->addAnimation(back, "back");
    clock.advance(0.5);
    // The second animation starts from the -95 on show, so halfway through its 1 second it is at
    // -47.5.
    EXPECT_NEAR(*layer->presentationValue("transform.translation.x"), -47.5, 1e-9);
    clock.advance(0.5);  // removed on completion: the forward-filled slide shows again
    EXPECT_NEAR(*layer->presentationValue("transform.translation.x"), -95, 1e-9);
    layer->removeAllAnimations();
    // With every animation gone, the model translation of 5 shows, and the presentation frame is
    // the model frame shifted by it.
    EXPECT_DOUBLE_EQ(*layer->presentationValue("transform.translation.x"), 5);
    EXPECT_EQ(layer->presentationFrame(), layer->frame().offsetBy(5, 0));

    // A delayed animation waits, unless it fills backwards; pacing other than linear bends the curve.
    struct Case {
        std::string fill, timing;
        double at, expected;
    };
    // The clock keeps running across cases and only c.at is advanced after each add, so beginTime
    // counts from addAnimation. Before the delay ends, Removed shows the model opacity 1 and
    // Backwards shows fromValue 0. Halfway through, linear gives 0.5, and ease-in and ease-out
    // give 0.3153 and 0.6847, mirrored about 0.5. After the end, both Removed and Both show 1.
    const Case cases[] = {
        {FillMode::Removed, "", 0.5, 1.0},
        {FillMode::Backwards, "", 0.5, 0.0},
        {FillMode::Removed, "", 1.5, 0.5},
        {FillMode::Removed, TimingFunctionName::EaseIn, 1.5, 0.3153},
        {FillMode::Removed, TimingFunctionName::EaseInEaseOut, 1.5, 0.5},
        {FillMode::Removed, TimingFunctionName::EaseOut, 1.5, 0.6847},
        {FillMode::Removed, "", 3, 1.0},
        {FillMode::Both, "", 3, 1.0},
    };
    for (const auto& c : cases) {
        auto fade = Layer::make();
        auto a = Animation::make("opacity");
        a->fromValue = 0.0;
        a->toValue = 1.0;
        a->beginTime = 1;
        a->duration = 1;
        a->fillMode = c.fill;
        a->timingFunction = c.timing;
        fade->addAnimation(a, "fade");
        clock.advance(c.at);
        EXPECT_NEAR(*fade->presentationValue("opacity"), c.expected, 1e-3) << c.fill << " " << c.timing << " " << c.at;
    }
}
