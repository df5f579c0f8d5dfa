// URLs: strict parsing of texts and their parts.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/URL.h"

using namespace platform;

// Parsing rejects empty text, plain words, an escape whose digits are not hex and a raw non-ASCII
// character. A custom scheme keeps its case and splits into host and query.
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

    // With false, the path becomes a file URL whose space is escaped as %20. path() and
    // pathComponents() give it back decoded, the first component being the root "/".
    auto file = URL::fileURLWithPath("/tmp/my archive.zip", false);
    EXPECT_EQ(file.absoluteString(), "file:///tmp/my%20archive.zip");
    EXPECT_EQ(file.path(), "/tmp/my archive.zip");
    EXPECT_EQ(file.pathExtension(), "zip");
    EXPECT_EQ(file.pathComponents(), (std::vector<std::string>{"/", "tmp", "my archive.zip"}));
    // With true the path names a folder, so a trailing slash is added.
    EXPECT_EQ(URL::fileURLWithPath("/tmp/folder", true).absoluteString(), "file:///tmp/folder/");
    EXPECT_EQ(removingPercentEncoding("a%20b"), "a b");
    // A cut-short escape, and bytes that are not UTF-8 once decoded, both give a result that tests
    // false.
    EXPECT_FALSE(removingPercentEncoding("a%2"));
    EXPECT_FALSE(removingPercentEncoding("%FF"));  // not UTF-8 once decoded
}

// For each of four allowed sets, every byte from 0 to 255 is encoded on its own and compared with
// the rule: ASCII letters, digits and bytes in the set stay, and anything else becomes % plus two
// uppercase hex digits.
TEST(URLParsing, PercentEncodingKeepsOnlyLettersDigitsAndTheAllowedBytes) {
    const std::string_view letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // Allowed sets with bytes below 64, at 64 and above, and none.
    for (std::string_view allowed : std::vector<std::string_view>{kURLPathAllowed, "@[]`{}~\x7f", "", " !\"#"}) {
        for (int byte = 0; byte < 256; ++byte) {
            char ch = static_cast<char>(byte);
            // Bytes from 128 up are expected escaped, so a UTF-8 character becomes one escape per
            // byte.
            bool kept = byte < 128 &&
                        (letters.find(ch) != std::string_view::npos || allowed.find(ch) != std::string_view::npos);
            char escaped[4];
            // escaped holds '%', two hex digits and the NUL; byte 32 gives "%20" and byte 255
            // gives "%FF".
            std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
            // A one-byte view is built from ch, so byte 0 is tested as a real NUL rather than an
            // empty string.
            EXPECT_EQ(percentEncode(std::string_view(&ch, 1), allowed),
                      kept ? std::string(1, ch) : std::string(escaped))
                << "byte " << byte << " allowed \"" << allowed << "\"";
        }
    }
    // Slashes are in the path set and stay, while ü is two UTF-8 bytes, each escaped on its own.
    EXPECT_EQ(percentEncode("/a b/ü", kURLPathAllowed), "/a%20b/%C3%BC");
}
