// A change of the system setting reaches the views that inherit it.

#include "ToolkitFixture.h"

using namespace platform;
using namespace toolkit_test;

TEST_F(Toolkit, SystemSettingChangeReachesViewsThatInheritIt) {
    // Counts calls of viewDidChangeEffectiveAppearance, to show which views are told of a change.
    struct Watching : View {
        int changes = 0;
        void viewDidChangeEffectiveAppearance() override { ++changes; }
    };
    auto window = Window::make({0, 0, 100, 100});
    auto view = View::make<Watching>({0, 0, 10, 10});
    auto pinned = View::make<Watching>({0, 0, 10, 10});
    // A view with an appearance of its own does not inherit, so it must not be told when the
    // system setting changes.
    pinned->setAppearance(Appearance::aqua());
    window->contentView()->addSubview(view);
    window->contentView()->addSubview(pinned);
    EXPECT_EQ(view->effectiveAppearance(), Appearance::aqua());
    // The setting is read from the scratch home's global preferences; writing Dark there and
    // calling systemSettingChanged makes views that inherit resolve to darkAqua.
    xqtest::writePlist(home / "Library/Preferences/.GlobalPreferences.plist", {{"AppleInterfaceStyle", Value("Dark")}});
    Appearance::systemSettingChanged();
    EXPECT_EQ(view->effectiveAppearance(), Appearance::darkAqua());
    EXPECT_EQ(view->changes, 1);
    EXPECT_EQ(pinned->changes, 0);
    // A second call with the same setting changes no effective appearance and so notifies no view.
    Appearance::systemSettingChanged();  // no change, no call
    EXPECT_EQ(view->changes, 1);
}
