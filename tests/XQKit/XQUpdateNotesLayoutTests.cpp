// Long release notes: laid out off the main thread in pieces, the window standing at its tallest
// until their height arrives, so the main loop keeps turning while megabytes of notes are measured.

#include <gtest/gtest.h>

#include <limits>

#include "XQKit/XQUpdateWindowController.h"
#include "platform/appkit/Text.h"
#include "platform/appkit/Window.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/RunLoop.h"
#include "support/InterfaceSupport.h"
#include "support/TestSupport.h"

using namespace platform;
using namespace XQKit;

namespace {

double measuredWhole(const std::string& text) {
    return boundingRect(text, Font::systemFont(13), {460, std::numeric_limits<double>::infinity()}).height();
}

std::string lines(std::size_t bytes, const std::string& line) {
    std::string text;
    for (int i = 0; text.size() < bytes; ++i) text += std::to_string(i) + " " + line + "\n";
    return text;
}

class NotesLayoutTest : public ::testing::Test {
protected:
    xqtest::TempHome home;
    xqtest::InterfaceScope interface;
};

}  // namespace

TEST_F(NotesLayoutTest, LongNotesAreMeasuredOffTheMainThreadAndTheWindowFollows) {
    const std::string notes = lines(96 << 10, "Fixed a crash when opening archives with very long names.");
    auto controller = XQUpdateWindowController::make();
    controller->configure("4.0", notes, false);
    auto vc = controller->vc();
    auto window = controller->window();
    EXPECT_EQ(vc->info(), notes);
    EXPECT_EQ(vc->infoView()->string, notes);
    // Not measured yet: configure came back at once, with the window at its tallest.
    const double provisional = vc->infoView()->frame().height();
    EXPECT_EQ(provisional, 600);
    EXPECT_EQ(window->frame().height(), 600);

    // The main loop keeps turning; the height arrives on the main queue.
    bool otherWorkRan = false;
    dispatch::main().async([&] { otherWorkRan = true; });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return vc->infoView()->frame().height() != provisional; }, 60));
    EXPECT_TRUE(otherWorkRan);
    const double whole = measuredWhole(notes);
    EXPECT_NEAR(vc->infoView()->frame().height(), whole, 0.5);
    EXPECT_EQ(vc->infoView()->frame().width(), 460);
    EXPECT_EQ(window->frame().height(), 600);
    EXPECT_EQ(window->frame().midX(), 720) << "centred again";
    window->close();
}

TEST_F(NotesLayoutTest, MeasuringInPiecesAddsUpToTheWhole) {
    const double line = lineHeight(Font::systemFont(13));
    struct Case {
        const char* what;
        std::string text;
        double tolerance;
    };
    std::string blankLines = lines(48 << 10, "Notes");
    for (std::size_t at = 0; at < blankLines.size(); at += 4099) blankLines.insert(at, "\n\n");
    std::string oneParagraph;
    while (oneParagraph.size() < (70 << 10)) oneParagraph += "word ";
    std::string noSpaces;
    while (noSpaces.size() < (70 << 10)) noSpaces += "更新说明";
    const std::vector<Case> cases = {
        {"short", "Fixes.\nMore fixes.", 0},
        {"lines", lines(70 << 10, "Faster previews."), 0.5},
        {"blank lines", blankLines, 0.5},
        {"ending in a line break", lines(40 << 10, "x") + "\n", 0.5},
        // A cut inside a paragraph may move one line each.
        {"one long paragraph", oneParagraph, 4 * line},
        {"no spaces at all", noSpaces, 4 * line},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(XQUpdateNotesHeight(c.text, Font::systemFont(13)), measuredWhole(c.text), c.tolerance);
    }
}
