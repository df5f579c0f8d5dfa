// The output of a command arrives in as many reads as the pipe gives; it is checked as UTF-8 and
// trimmed as it arrives. Whatever the reads, the answer is the one for the whole output: a
// character cut between two reads, white space spread over several, a bad byte in a later read.
// The pauses only make such cuts likely; no answer depends on them.

#include <gtest/gtest.h>

#include <string>

#include "XQKit/Process.h"

using namespace XQKit;

TEST(ExecuteCMDText, AnswersAsForTheWholeOutputWhereverTheReadsEnd) {
    struct Case {
        const char* what;
        const char* cmd;
        std::string expected;
    } cases[] = {
        {"an ideographic space cut between reads, then text", "printf '\\343'; sleep 0.05; printf '\\200\\200x'", "x"},
        {"only white space, in pieces", "printf '  '; sleep 0.05; printf '\\343\\200'; sleep 0.05; printf '\\200\\n'",
         ""},
        {"a letter cut between reads", "printf 'a\\303'; sleep 0.05; printf '\\251b'",
         "a\xC3\xA9"
         "b"},
        {"white space in one read, text and white space in later ones",
         "printf ' \\n'; sleep 0.05; printf ' x y '; sleep 0.05; printf '\\n'", "x y"},
        {"a bad byte in a later read", "printf 'abc'; sleep 0.05; printf '\\377'", ""},
        {"a bad byte right after the white space in front", "printf '\\n\\n'; sleep 0.05; printf '\\377abc'", ""},
        {"a sequence never completed", "printf 'abc\\343\\200'", ""},
        {"a lone lead byte in front", "printf '\\343'", ""},
        {"a surrogate written as UTF-8", "printf 'a\\355\\240\\200'", ""},
        {"a no-break space at the end", "printf 'x\\302'; sleep 0.05; printf '\\240'", "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ExecuteCMD(c.cmd), c.expected);
    }
}

TEST(ExecuteCMDText, LargeOutputIsWholeAndTrimmed) {
    // A megabyte of spaces, then 2.5 MB of two-byte letters and line breaks: many reads, letters cut
    // between them wherever the pipe splits.
    auto out = ExecuteCMD("head -c 1048576 /dev/zero | tr '\\0' ' '; yes '\xC3\xA9\xC3\xA9' | head -n 500000");
    ASSERT_TRUE(out.has_value());
    std::string expected;
    expected.reserve(2500000);
    for (int i = 0; i < 500000; ++i) expected += "\xC3\xA9\xC3\xA9\n";
    expected.pop_back();
    EXPECT_EQ(out->size(), expected.size());
    EXPECT_TRUE(*out == expected);
}
