// A default answer serves every dialog without waiting.

#include "ToolkitFixture.h"

using namespace platform;
using namespace toolkit_test;

TEST_F(Toolkit, DefaultAnswerServesEveryDialogWithoutWaiting) {
    UserResponses::shared().setDefaultAnswer(UserResponse::cancel());
    auto save = SavePanel::make();
    save->nameFieldStringValue = "x.txt";
    // With cancel as the default answer, runModal returns 0 at once and no URL is chosen.
    EXPECT_EQ(save->runModal(), 0);
    EXPECT_FALSE(save->url());
    // A one-off OK answer is used ahead of the default, which gives 1 and a URL ending in the
    // suggested name.
    UserResponses::shared().answer(UserResponse::ok());
    EXPECT_EQ(save->runModal(), 1);
    ASSERT_TRUE(save->url());
    EXPECT_EQ(save->url()->lastPathComponent(), "x.txt");
}
