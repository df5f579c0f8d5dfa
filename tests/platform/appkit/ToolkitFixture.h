/*
 * Fixtures and colour checks shared by the toolkit tests. Each fixture's scopes are members, so
 * they are built in declaration order before the test body and torn down in reverse after it. In
 * `Drawing` that means the clock scope is built last and destroyed first, while the home and
 * interface scopes are still alive. Both `near` forms compare the four channels one by one, and
 * `FlippedView` only overrides `isFlipped`, so its y axis runs down from the top.
 */
#pragma once

// What the toolkit's tests share: a private home and a fresh interface for each test (`Toolkit`), the
// same on the manual clock (`Drawing`), and pixel comparisons that allow the one 8-bit step
// anti-aliasing and colour conversion may leave.

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/Alert.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/Box.h"
#include "platform/appkit/Button.h"
#include "platform/appkit/EventMonitor.h"
#include "platform/appkit/Gradient.h"
#include "platform/appkit/GraphicsContext.h"
#include "platform/appkit/ImageView.h"
#include "platform/appkit/Layer.h"
#include "platform/appkit/OpenPanel.h"
#include "platform/appkit/Renderer.h"
#include "platform/appkit/ScrollView.h"
#include "platform/appkit/TextField.h"
#include "platform/appkit/UserResponses.h"
#include "platform/appkit/ViewController.h"
#include "platform/appkit/Window.h"
#include "platform/appkit/WindowController.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "support/InterfaceSupport.h"
#include "support/TestSupport.h"

namespace toolkit_test {

using platform::RGBA;

class Toolkit : public ::testing::Test {
protected:
    xqtest::TempHome home;
    xqtest::InterfaceScope interface;
};

class Drawing : public ::testing::Test {
protected:
    xqtest::TempHome home;
    xqtest::InterfaceScope interface;
    xqtest::ManualClockScope clock;
};

inline bool near(const RGBA& c, double r, double g, double b, double a = 1.0) {
    // The bound is strict here: a channel off by 2/255 passes, while one off by exactly 2.5/255 or
    // by 3/255 fails.
    const double e = 2.5 / 255;
    return std::abs(c.red - r) < e && std::abs(c.green - g) < e && std::abs(c.blue - b) < e &&
           std::abs(c.alpha - a) < e;
}

// Unlike the bool form, this one turns a missing pixel into a failure, takes a tolerance that can
// be changed, accepts a difference equal to it, and prints both colours when the check fails.
inline ::testing::AssertionResult near(std::optional<RGBA> c, RGBA e, double tolerance = 2.5 / 255) {
    if (!c) return ::testing::AssertionFailure() << "no pixel";
    if (std::abs(c->red - e.red) <= tolerance && std::abs(c->green - e.green) <= tolerance &&
        std::abs(c->blue - e.blue) <= tolerance && std::abs(c->alpha - e.alpha) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << c->red << ", " << c->green << ", " << c->blue << ", " << c->alpha
                                         << ") is not (" << e.red << ", " << e.green << ", " << e.blue << ", "
                                         << e.alpha << ")";
}

class FlippedView : public platform::View {
public:
    bool isFlipped() const override { return true; }
};

}  // namespace toolkit_test
