// One-call alerts and open panels, answered through the session.

#include <gtest/gtest.h>

#include "XQKit/AlertExtension.h"
#include "platform/appkit/Alert.h"
#include "platform/appkit/UserResponses.h"
#include "platform/foundation/RunLoop.h"
#include "support/InterfaceSupport.h"
#include "support/TestSupport.h"

using namespace XQKit;

using namespace platform;

namespace {
// Each test gets a temporary home, the interface scope the dialogs need, and the shared queue of
// scripted user answers.
class AlertExtensionTest : public ::testing::Test {
protected:
    xqtest::TempHome home;
    xqtest::InterfaceScope interface;
    UserResponses& responses = UserResponses::shared();
};
}  // namespace

// Button codes 1000, 1001 and 1002 map to indexes 0, 1 and 2. Any other code, including the next
// one (1003), 1, zero or a negative, gives no index.
TEST(AlertButtonIndex, MapsOnlyTheFirstThreeButtons) {
    struct Case {
        long response;
        std::optional<int> index;
    } cases[] = {{1000, 0},
                 {1001, 1},
                 {1002, 2},
                 {1003, std::nullopt},
                 {1, std::nullopt},
                 {0, std::nullopt},
                 {-1000, std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(alertButtonIndex(c.response), c.index) << c.response;
}

TEST_F(AlertExtensionTest, SheetWithThreeButtonsAnsweredWithTheSecondCallsHandlerWithOne) {
    auto window = Window::make({0, 0, 300, 200});
    std::vector<int> got;
    // With a window the alert becomes a sheet, and the handler runs later.
    AlertExtension::show(window, "Title", std::string("Message"), nullptr, {"A", "B", "C"},
                         [&](int index) { got.push_back(index); });
    RunLoop::main().runPending();
    EXPECT_TRUE(got.empty());  // the sheet waits for the user
    EXPECT_NE(window->attachedSheet(), nullptr);
    // The answer is given after the sheet appears; runPending then delivers it, the handler gets 1
    // and the sheet detaches.
    responses.answer(UserResponse::button(1));
    RunLoop::main().runPending();
    EXPECT_EQ(got, std::vector<int>{1});
    EXPECT_EQ(window->attachedSheet(), nullptr);
    auto shown = responses.presented().back();
    EXPECT_EQ(shown.title, "Title");
    EXPECT_EQ(shown.message, "Message");
    EXPECT_TRUE(shown.sheet);
}

TEST_F(AlertExtensionTest, FourthButtonHasNoIndex) {
    bool called = false;
    // Without a window the alert runs modally and takes its answer at once, so the answer must be
    // queued before show.
    responses.answer(UserResponse::button(3));
    AlertExtension::show(nullptr, "T", std::nullopt, nullptr, {"1", "2", "3", "4"}, [&](int) { called = true; });
    // The fourth button has no index, so the handler is never called.
    EXPECT_FALSE(called);
    responses.answer(UserResponse::button(3));
    // The returning form answers -1 for a button without an index and the index otherwise.
    EXPECT_EQ(AlertExtension::show("T", std::nullopt, nullptr, {"1", "2", "3", "4"}), -1);
    responses.answer(UserResponse::button(2));
    EXPECT_EQ(AlertExtension::show("T", std::nullopt, nullptr, {"1", "2", "3", "4"}), 2);
}

TEST_F(AlertExtensionTest, CheckboxStateIsReadWhenTheDialogEnds) {
    responses.answer(UserResponse::button(0, true));
    // The checkbox form returns the button index together with the checkbox state read when the
    // dialog ends.
    auto [index, on] = AlertExtension::show("T", std::string("M"), nullptr, "Don't ask again", {"OK", "Cancel"});
    EXPECT_EQ(index, 0);
    EXPECT_TRUE(on);
    EXPECT_EQ(responses.presented().back().checkbox, "Don't ask again");

    auto window = Window::make({0, 0, 300, 200});
    std::optional<std::pair<int, bool>> got;
    AlertExtension::show(window, "T", std::nullopt, nullptr, "Remember", {"OK", "Cancel"}, [&](int i, bool checked) {
        got = {i, checked};
    });
    // For the sheet, the answer comes after show and reaches the handler only when runPending
    // runs.
    responses.answer(UserResponse::button(1, false));
    RunLoop::main().runPending();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->first, 1);
    EXPECT_FALSE(got->second);
}

TEST_F(AlertExtensionTest, OpenPanelConfirmedWithoutSelectionReportsNoURLs) {
    std::optional<std::pair<long, OpenPanelExtension::URLs>> got;
    auto panel = OpenPanelExtension::open(nullptr,
                                          {.title = "Pick",
                                           .prompt = "Choose",
                                           .directoryURL = URL::fileURLWithPath(home.path(), true),
                                           .canChooseFiles = true,
                                           .canChooseDirectories = false,
                                           .allowsMultipleSelection = true,
                                           .canCreateDirectories = false,
                                           .allowedFileTypes = std::vector<std::string>{"zip"},
                                           .identifier = "picker"},
                                          [&](long r, const OpenPanelExtension::URLs& urls) {
                                              got = {r, urls};
                                          });
    // Each option is copied onto the panel; message was not given, so it stays empty.
    EXPECT_EQ(panel->title, "Pick");
    EXPECT_TRUE(panel->allowsMultipleSelection);
    EXPECT_FALSE(panel->canCreateDirectories);
    EXPECT_FALSE(panel->canChooseDirectories);
    EXPECT_TRUE(panel->message.empty());
    EXPECT_EQ(panel->prompt, "Choose");
    EXPECT_EQ(panel->allowedFileTypes, std::vector<std::string>{"zip"});
    EXPECT_EQ(panel->identifier, "picker");
    // Confirming without choosing anything reports response 1 and an empty optional rather than an
    // empty list.
    responses.answer(UserResponse::ok());
    RunLoop::main().runPending();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->first, 1);
    EXPECT_FALSE(got->second);
}

TEST_F(AlertExtensionTest, ModalOpenPanelReturnsTheChosenURLsOrTheResponse) {
    auto a = URL::fileURLWithPath(home / "a.zip"), b = URL::fileURLWithPath(home / "b.zip");
    responses.answer(UserResponse::ok({a, b}));
    const OpenPanelOptions options{.allowsMultipleSelection = true, .canCreateDirectories = false};
    // The modal form returns the response code with the chosen URLs: 1 and both URLs on OK, 0 and
    // no URLs on cancel.
    auto [response, urls] = OpenPanelExtension::open(options);
    EXPECT_EQ(response, 1);
    ASSERT_TRUE(urls);
    EXPECT_EQ(*urls, (std::vector<URL>{a, b}));
    responses.answer(UserResponse::cancel());
    auto [cancelled, none] = OpenPanelExtension::open(options);
    EXPECT_EQ(cancelled, 0);
    EXPECT_FALSE(none);
}
