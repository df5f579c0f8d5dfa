// The agent's application bundle carries the library's resource bundles where its main bundle finds
// them.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "platform/appkit/Image.h"
#include "platform/foundation/Bundle.h"
#include "support/TestSupport.h"

TEST(AgentBundle, CarriesThePermissionResources) {
    auto agent = platform::Bundle::withPath(XQ_TORVANE_BUNDLE);
    ASSERT_NE(agent, nullptr);
    auto path = agent->pathForResource("XQPermissionManager", "bundle");
    ASSERT_TRUE(path) << "not among " << agent->resourcePath();
    for (const char* image :
         {"Accessbility@2x.png", "Folder@2x.png", "ScreenRecording@2x.png", "search_finder@2x.png"}) {
        auto loaded = platform::Image::contentsOfFile(*path + "/" + image);
        ASSERT_NE(loaded, nullptr) << image;
        EXPECT_FALSE(loaded->isEmpty()) << image;
    }
    auto resources = platform::Bundle::withPath(*path);
    ASSERT_NE(resources, nullptr);
    EXPECT_NE(resources->localizedString("Kind tips", "", "XQPermissionManager"), "Kind tips");
}

// The agent shows no window when it starts: the drawing libraries, which the toolkit loads when it
// first draws, are not among the libraries loaded with it, nor are the X11 client libraries (loaded
// when the X11 desktop is first used), libcrypto (loaded for Base64 when first used) and the
// libraries it never calls (libcurl, ICU's i18n).
TEST(AgentBundle, StartsWithoutTheDrawingLibraries) {
    auto listing =
        xqtest::runProgram({"readelf", "--dynamic", std::string(XQ_TORVANE_BUNDLE) + "/Contents/MacOS/TorvaneTool"});
    ASSERT_EQ(listing.status, 0) << listing.error;
    std::vector<std::string> needed;
    std::istringstream lines(listing.output);
    for (std::string line; std::getline(lines, line);)
        if (line.find("(NEEDED)") != std::string::npos) {
            auto open = line.find('['), close = line.find(']');
            if (open != std::string::npos && close > open) needed.push_back(line.substr(open + 1, close - open - 1));
        }
    ASSERT_FALSE(needed.empty()) << listing.output;
    EXPECT_TRUE(std::find(needed.begin(), needed.end(), std::string("libsystemd.so.0")) != needed.end());
    for (const auto& library : needed)
        for (const char* unwanted :
             {"libcairo", "libpango", "libgobject", "libglib", "libfontconfig", "libharfbuzz", "libfreetype",
              "libpixman", "libcrypto", "libcurl", "libicui18n", "libxcb", "libxkbcommon-x11"})
            EXPECT_NE(library.rfind(unwanted, 0), 0u) << library;
}
