// URLs: strict parsing of texts and their parts.

#include <gtest/gtest.h>

#include "platform/foundation/URL.h"

using namespace platform;

TEST(URLParsing, StrictTextsAndParts) {
    EXPECT_FALSE(URL::parse(""));
    EXPECT_FALSE(URL::parse("not a url"));
    EXPECT_FALSE(URL::parse("http://x/%zz"));
    EXPECT_FALSE(URL::parse("http://x/ü"));
    auto url = URL::parse("TorvanePro://finderSync?index=4");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme(), "TorvanePro");
    EXPECT_EQ(url->host(), "finderSync");
    EXPECT_EQ(url->query(), "index=4");

    auto file = URL::fileURLWithPath("/tmp/my archive.zip", false);
    EXPECT_EQ(file.absoluteString(), "file:///tmp/my%20archive.zip");
    EXPECT_EQ(file.path(), "/tmp/my archive.zip");
    EXPECT_EQ(file.pathExtension(), "zip");
    EXPECT_EQ(file.pathComponents(), (std::vector<std::string>{"/", "tmp", "my archive.zip"}));
    EXPECT_EQ(URL::fileURLWithPath("/tmp/folder", true).absoluteString(), "file:///tmp/folder/");
    EXPECT_EQ(removingPercentEncoding("a%20b"), "a b");
    EXPECT_FALSE(removingPercentEncoding("a%2"));
    EXPECT_FALSE(removingPercentEncoding("%FF"));  // not UTF-8 once decoded
}
