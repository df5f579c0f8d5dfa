/*
 * Exercises the string helpers with fixed inputs and expected outputs: localised lookup from a
 * strings table written into the main bundle, trimming per Unicode scalar, regex and literal
 * search reported as UTF-16 ranges, clamped substrings, path and URL accessors, symlink
 * resolution, and the format validators. Invalid UTF-8 recurs throughout. Each helper shown either
 * reads bad bytes as U+FFFD and carries on, or rejects the text outright. Tests that write files
 * do so under a temporary home.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "XQKit/StringExtensions.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Predicate.h"
#include "support/TestSupport.h"

using namespace XQKit;

using platform::CharacterSet;
using platform::Range;
using platform::RegularExpression;

namespace {

// The location reported for a capture group that took no part in a match, paired with length 0.
constexpr std::int64_t kNotFound = Range::kNotFound;
// The literal is split so that "c" is not read as part of the \xfe hex escape, which would
// otherwise go on consuming hex digits.
const std::string kInvalidUTF8 =
    "ab\xff\xfe"
    "c";

}  // namespace

// ---- localisation ---------------------------------------------------------------------------------

TEST(Local, LooksTheKeyUpInTheMainBundlesDefaultTable) {
    xqtest::TempHome home;
    // The LANGUAGE variable selects the xq.lproj folder written below, so lookups read that table
    // rather than any real localisation.
    xqtest::ScopedEnv language("LANGUAGE", "xq");
    std::string folder = platform::Bundle::main()->resourcePath() + "/xq.lproj";
    xqtest::writeFile(folder + "/Localizable.strings", "\"Hello\" = \"Bonjour\";\n\"Cancel\" = \"取消\";\n");
    EXPECT_EQ(local("Hello"), "Bonjour");
    EXPECT_EQ(local("Cancel", "the cancel button"), "取消");
    // A key missing from the table comes back unchanged, and the comment argument plays no part in
    // the lookup.
    EXPECT_EQ(local("Not translated"), "Not translated");
    EXPECT_EQ(local(""), "");
    // The folder lies inside the main bundle's resources, not the temporary home, so it must be
    // removed by hand.
    std::filesystem::remove_all(folder);
}

// ---- trimming ---------------------------------------------------------------------------------

TEST(Trimming, OneSidedRuns) {
    struct Case {
        std::string text, prefixWhitespace, suffixWhitespace, suffixWhitespaceAndNewline;
    };
    // Plain whitespace trimming stops at a newline. For example, "abc \n \r\n\t " loses only the
    // trailing tab and space, and a text starting with "\n" keeps its prefix whole. Only the
    // whitespace-and-newline variant strips line breaks.
    for (const Case& c : {
             Case{"  \tabc \t ", "abc \t ", "  \tabc", "  \tabc"},
             Case{"\n  abc  \n", "\n  abc  \n", "\n  abc  \n", "\n  abc"},
             Case{"abc \n \r\n\t ", "abc \n \r\n\t ", "abc \n \r\n", "abc"}, Case{" \t ", "", "", ""},
             Case{"", "", "", ""},
             Case{"\u3000全角\u3000", "全角\u3000", "\u3000全角", "\u3000全角"},  // ideographic space is white space
             Case{"a\u00a0", "a\u00a0", "a", "a"},                                // no-break space too
             Case{"x\u2028", "x\u2028", "x\u2028", "x"},                          // a line separator is a line break
         }) {
        EXPECT_EQ(trimmingPrefixWhitespace(c.text), c.prefixWhitespace) << c.text;
        EXPECT_EQ(trimmingSuffixWhitespace(c.text), c.suffixWhitespace) << c.text;
        EXPECT_EQ(trimmingSuffixWhitespaceAndNewline(c.text), c.suffixWhitespaceAndNewline) << c.text;
    }
}

TEST(Trimming, CharacterSetsWorkPerScalar) {
    auto digits = CharacterSet::decimalDigits();
    // Trimming runs from one end only and stops at the first scalar not in the set, so the inner
    // "abc" protects the digits on its other side.
    EXPECT_EQ(trimmingPrefixCharacters("0123abc456", digits), "abc456");
    EXPECT_EQ(trimmingSuffixCharacters("0123abc456", digits), "0123abc");
    EXPECT_EQ(trimmingPrefixCharacters("٣٤x", digits), "x");  // Arabic-Indic digits are digits
    EXPECT_EQ(trimmingSuffixCharacters("123", digits), "");
    auto smile = CharacterSet::fromCharacters("🙂-");
    EXPECT_EQ(trimmingPrefixCharacters("🙂-🙂ok🙂", smile), "ok🙂");
    EXPECT_EQ(trimmingSuffixCharacters("🙂ok-🙂", smile), "🙂ok");
    // "é" written as e + combining accent: the accent is a scalar of its own.
    EXPECT_EQ(trimmingSuffixCharacters("cafe\u0301", CharacterSet::fromCharacters("\u0301")), "cafe");
}

TEST(Trimming, InvalidUTF8ReadsAsReplacementCharacters) {
    EXPECT_EQ(trimmingPrefixWhitespace("  \xff x"), "\uFFFD x");
    EXPECT_EQ(trimmingSuffixCharacters("x\xff", CharacterSet::fromCharacters("\uFFFD")), "x");
    // The two bytes "\xe4\xb8" begin a three-byte sequence that never finishes. They read as a
    // single U+FFFD, which is not whitespace, so it stays.
    EXPECT_EQ(trimmingSuffixWhitespace("\xe4\xb8 "), "\uFFFD");
}

// ---- regular expressions and substrings -------------------------------------------------------

TEST(Match, RangesOfEveryMatchAndGroup) {
    // The result is flat: for each match, first the whole match's range, then one range per group
    // in order. Group 2 here did not take part, so it reports {kNotFound, 0}.
    EXPECT_EQ(match("a", "(a)(b)?"), (std::vector<Range>{{0, 1}, {0, 1}, {kNotFound, 0}}));
    // Two matches with two groups each give six ranges: {0,2},{0,1},{1,1} for the first and
    // {3,2},{3,1},{4,1} for the second.
    EXPECT_EQ(match("ab-ab", "(a)(b)"), (std::vector<Range>{{0, 2}, {0, 1}, {1, 1}, {3, 2}, {3, 1}, {4, 1}}));
    EXPECT_EQ(match("xyz", "q"), std::vector<Range>{});
    EXPECT_EQ(match("ABC abc", "abc", RegularExpression::caseInsensitive), (std::vector<Range>{{0, 3}, {4, 3}}));
    // UTF-16 offsets: the emoji takes two units.
    EXPECT_EQ(match("🙂a中a", "a"), (std::vector<Range>{{2, 1}, {4, 1}}));
    EXPECT_EQ(match("line1\nline2", "^line\\d$", RegularExpression::anchorsMatchLines),
              (std::vector<Range>{{0, 5}, {6, 5}}));
}

// An invalid pattern, including one that is not valid UTF-8, gives an empty result rather than an
// error.
TEST(Match, InvalidPatternsGiveNothing) {
    for (const char* pattern : {"(", "[a-", "a{2,1}", "*", "(?<name", "\\"})
        EXPECT_TRUE(match("abc", pattern).empty()) << pattern;
    EXPECT_TRUE(match("abc", "\xff").empty());
    // Offsets count each bad byte as one unit: a=0, b=1, the two replacements at 2 and 3, so "c"
    // is at 4.
    EXPECT_EQ(match(kInvalidUTF8, "c"), (std::vector<Range>{{4, 1}}));  // each bad byte is one U+FFFD
}

TEST(RangesOf, LiteralNonOverlappingOccurrences) {
    EXPECT_EQ(rangesOf("xa.bya.b", "a.b"), (std::vector<Range>{{1, 3}, {5, 3}}));
    EXPECT_TRUE(rangesOf("axb", "a.b").empty());
    // After a hit the search resumes past its end, so "aaaa" gives two hits, not three.
    EXPECT_EQ(rangesOf("aaaa", "aa"), (std::vector<Range>{{0, 2}, {2, 2}}));
    EXPECT_EQ(rangesOf("(1+1)*[2] $x ^y \\z", "(1+1)*[2] $x ^y \\z"), (std::vector<Range>{{0, 18}}));
    EXPECT_EQ(rangesOf("😀x😀", "😀"), (std::vector<Range>{{0, 2}, {3, 2}}));
    EXPECT_EQ(rangesOf("a b\tc", " "), (std::vector<Range>{{1, 1}}));
    // An empty needle finds nothing rather than matching at every offset.
    EXPECT_TRUE(rangesOf("abc", "").empty());
    EXPECT_TRUE(rangesOf("", "a").empty());
}

TEST(Substring, UTF16OffsetsClampedToTheText) {
    const std::string text = "a😀b中c";  // units: a 😀(2) b 中 c = 6
    struct Case {
        Range range;
        std::string expected;
    };
    // Out-of-range parts are cut to the text. For example, {-3, 6} covers units -3 to 3, clamped
    // to 0 to 3, giving "a😀". A negative length or a start at or past 6 gives an empty string.
    for (const Case& c :
         {Case{{0, 1}, "a"}, Case{{1, 2}, "😀"}, Case{{3, 2}, "b中"}, Case{{0, 6}, text}, Case{{5, 100}, "c"},
          Case{{6, 1}, ""}, Case{{100, 5}, ""}, Case{{-3, 2}, ""}, Case{{-3, 6}, "a😀"}, Case{{2, -1}, ""},
          Case{{kNotFound, 0}, ""}, Case{{0, std::numeric_limits<std::int64_t>::max()}, text},
          Case{{1, 1}, "\uFFFD"}})  // half of a surrogate pair
        EXPECT_EQ(substring(text, c.range), c.expected) << c.range.location << "," << c.range.length;

    EXPECT_EQ(substringFrom(text, 3), "b中c");
    EXPECT_EQ(substringFrom(text, 6), "");
    EXPECT_EQ(substringFrom(text, 99), "");
    EXPECT_EQ(substringFrom(text, -1), text);
    EXPECT_EQ(substringTo(text, 3), "a😀");
    EXPECT_EQ(substringTo(text, 0), "");
    EXPECT_EQ(substringTo(text, 99), text);
    EXPECT_EQ(substringTo(text, -5), "");
    EXPECT_EQ(substring(kInvalidUTF8, Range{2, 2}), "\uFFFD\uFFFD");
}

// ---- paths --------------------------------------------------------------------------------------

TEST(Paths, AccessorsFollowThePlatformsPathRules) {
    EXPECT_EQ(pathExtension("/tmp/archive.tar.gz"), "gz");
    EXPECT_EQ(lastPathComponent("/tmp/archive.tar.gz"), "archive.tar.gz");
    EXPECT_EQ(deletingPathExtension("/tmp/archive.tar.gz"), "/tmp/archive.tar");
    EXPECT_EQ(deletingLastPathComponent("/tmp/archive.tar.gz"), "/tmp");
    EXPECT_EQ(pathComponents("/tmp/archive.tar.gz"), (std::vector<std::string>{"/", "tmp", "archive.tar.gz"}));
    EXPECT_EQ(appendingPathComponent("/tmp", "x.zip"), "/tmp/x.zip");
    EXPECT_EQ(appendingPathExtension("/tmp/x", "zip"), "/tmp/x.zip");
    // Appending an extension to an empty path gives no result at all rather than just the
    // extension.
    EXPECT_FALSE(appendingPathExtension("", "zip"));
    EXPECT_EQ(fileUrl("/tmp/a b.zip").absoluteString(), "file:///tmp/a%20b.zip");
    EXPECT_EQ(url("https://example.com/a?b=1")->host(), "example.com");
    EXPECT_FALSE(url("not a url"));
    EXPECT_FALSE(url(""));
    EXPECT_FALSE(url("\xff"));
}

TEST(Paths, ResolvingSymlinks) {
    xqtest::TempHome home;
    xqtest::makeDirectories(home / "real/inner");
    std::filesystem::create_directory_symlink(home / "real", home / "link");
    // The target is relative, so it resolves against the link's own folder, home, giving
    // home/real/inner.
    std::filesystem::create_directory_symlink("real/inner", home / "relative");
    EXPECT_EQ(resolvingSymlinksInPath(home / "link/inner"), home / "real/inner");
    // Components that do not exist are kept as written once resolution reaches them. Here
    // "relative" becomes real/inner, ".." steps up to real, and "inner/missing" is appended.
    EXPECT_EQ(resolvingSymlinksInPath(home / "relative/../inner/missing"), home / "real/inner/missing");
    // The tilde expands to the temporary home set up above, so "~/link" resolves to that home's
    // real folder.
    EXPECT_EQ(resolvingSymlinksInPath("~/link"), home / "real");
    EXPECT_EQ(resolvingSymlinksInPath(home / "link/./missing/"), home / "real/missing");
    // A link pointing at itself; only a non-empty result is required, not any particular path.
    std::filesystem::create_symlink(home / "loop", home / "loop");
    EXPECT_FALSE(resolvingSymlinksInPath(home / "loop/x").empty());  // a loop ends, unresolved
}

// ---- validators ---------------------------------------------------------------------------------

TEST(Validators, MobileNumbers) {
    for (const char* good : {"13800138000", "19912345678", "14700000000"})
        EXPECT_TRUE(isChineseMobileNumer(good)) << good;
    // Rejected cases show that the whole text must be exactly 11 ASCII digits with an accepted
    // prefix: no country code and no trailing newline.
    for (const char* bad : {"12800138000", "1380013800", "138001380000", "23800138000", "1380013800a", "",
                            "+8613800138000", "13800138000\n"})
        EXPECT_FALSE(isChineseMobileNumer(bad)) << bad;
}

TEST(Validators, EmailAddresses) {
    for (const char* good : {"a@b.cn", "first.last+tag@mail.example.com", "x_y%z@a-b.info"})
        EXPECT_TRUE(isEmailAddress(good)) << good;
    // A one-letter and a six-letter last label are both rejected, while "cn" and "info" pass.
    // Non-ASCII local parts and surrounding spaces also fail.
    for (const char* bad : {"a@b.c", "a@b.museum", "@b.cn", "a@.cn_", "a b@c.cn", "a@b", "", "用户@b.cn", " a@b.cn"})
        EXPECT_FALSE(isEmailAddress(bad)) << bad;
}

TEST(Validators, IdentityNumbers) {
    // Real-format numbers with their check characters.
    for (const char* good : {"11010519491231002X", "11010519491231002x", "440524188001010014", "310101200002290015",
                             "110105202402290011", "510104198004300017", "650102200012310010", "810000199908080015"})
        EXPECT_TRUE(isIDCard(good)) << good;
    struct Case {
        const char* text;
        const char* why;
    };
    for (const Case& c : {
             Case{"100105194912310028", "region 10"},
             Case{"990105194912310023", "region 99"},
             Case{"110105179912310024", "year 1799"},
             Case{"110105210001010015", "year 2100"},
             Case{"110105190002290017", "29 February 1900"},
             Case{"110105202302290014", "29 February 2023"},
             Case{"110105202402300013", "30 February 2024"},
             Case{"510104198004310012", "31 April"},
             Case{"110105198013010013", "month 13"},
             Case{"110105198000010014", "month 00"},
             Case{"110105198001000010", "day 00"},
             Case{"11010519491231002Y", "check character Y"},
             Case{"110105194912310021", "wrong check digit"},
             Case{"11010519491231002", "17 characters"},
             Case{"11010519491231002XX", "19 characters"},
             Case{"", "empty"},
             Case{"11010519491231002Ｘ", "full-width X"},
             Case{"1101٠٥19491231002X", "Arabic-Indic digits"},
             Case{"11010519491231002\xff", "invalid UTF-8"},
         })
        EXPECT_FALSE(isIDCard(c.text)) << c.why;
    EXPECT_TRUE(isIDCard("110105180001010010"));  // 1800 is a valid year
}

// The date step, written as the rule's patterns, beside the validator for every month and day text
// of a leap year, a common year and the century years either side: each number carries its right
// check character, so the date alone decides.
TEST(Validators, IdentityNumberDatesFollowTheRulesPatterns) {
    // The predicate is built anew for every call. That is slow but keeps each comparison
    // independent.
    auto matches = [](const std::string& text, const char* pattern) {
        return platform::Predicate::selfMatches(pattern).evaluate(text);
    };
    // Appends the check character. Weight the first 17 digits, take the sum mod 11, and index
    // "10X98765432". For example, "11010519491231002" sums to 167, 167 % 11 = 2, so "X", as in the
    // first valid number above.
    auto withCheck = [](std::string first17) {
        static constexpr int weights[17] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
        int sum = 0;
        for (int i = 0; i < 17; ++i) sum += (first17[i] - '0') * weights[i];
        return first17 + "10X98765432"[sum % 11];
    };
    // The years cover both edges of the accepted range and the century rules: 1900 and 2100 are
    // common years, 2000 is a leap year.
    for (int year : {1799, 1800, 1900, 2000, 2023, 2024, 2099, 2100}) {
        std::string y = std::to_string(year);
        bool leap = year % 400 == 0 || (year % 4 == 0 && year % 100 != 0);
        // Every four-digit month-day text, 0000 to 9999, is tried, so invalid months and days are
        // checked as well as valid ones.
        for (int md = 0; md <= 9999; ++md) {
            char monthDay[5];
            std::snprintf(monthDay, sizeof monthDay, "%04d", md);
            std::string m = monthDay;
            bool dateOK =
                matches(y, "^(18|19|20)[0-9]{2}$") &&
                (m.starts_with("02") ? matches(m, leap ? "^02(0[1-9]|[1-2][0-9])$" : "^02(0[1-9]|1[0-9]|2[0-8])$")
                                     : matches(m,
                                               "(01|03|05|07|08|10|12)(0[1-9]|[1-2][0-9]|3[0-1])|(04|06|09|11)(0[1-"
                                               "9]|[1-2][0-9]|30)"));
            // The region 110105 and sequence 001 stay fixed and the check character is computed,
            // so the date is the only part that can make the number invalid.
            std::string number = withCheck("110105" + y + m + "001");
            // ASSERT rather than EXPECT, so one faulty rule stops the loop instead of reporting
            // thousands of failures.
            ASSERT_EQ(isIDCard(number), dateOK) << number;
        }
    }
}

TEST(Validators, VehiclePlates) {
    for (const char* good : {"京A-12345", "沪b-ABCDE", "粤Z-1234港", "苏E-A1b2C"})
        EXPECT_TRUE(isCarNumber(good)) << good;
    // The hyphen is required, and exactly five characters must follow it; a Han character may end
    // the plate, as in "粤Z-1234港".
    for (const char* bad :
         {"京A12345", "京A-1234", "京A-123456", "AA-12345", "京1-12345", "京A-1234!", "", "京A-1234\xff"})
        EXPECT_FALSE(isCarNumber(bad)) << bad;
}

TEST(Validators, BankCardNumbersByLuhn) {
    struct Case {
        const char* text;
        bool valid;
    };
    // The valid cases follow the Luhn sum. For "79927398713", every second digit from the right is
    // doubled, taking 9 for 18, and the total is 70, a multiple of 10. "18" gives 8 + 2 = 10 and
    // passes, while "19" gives 9 + 2 = 11 and fails.
    for (const Case& c : {
             Case{"4111111111111111", true}, Case{"4111111111111112", false}, Case{"79927398713", true},
             Case{"79927398710", false}, Case{"6222021234567890128", true}, Case{"6222021234567890129", false},
             Case{"5500005555555559", true}, Case{"6222 0212 3456 7890 128", true},  // other characters are skipped
             Case{"", true}, Case{"abc", true},                                      // no digits: nothing to disprove
             Case{"0", true}, Case{"18", true}, Case{"19", false},
             Case{"4111111111111111\r\n", false},  // the last character is not a digit: counts 0
             Case{"٧٩٩٢٧٣٩٨٧١٣", true},            // digits of other scripts are not read: no digits
             Case{"7992739871\u0303"
                  "3",
                  false},  // a digit with a combining mark is no digit...
             Case{"7992739871\u0303"
                  "5",
                  true},            // ...so the check needs another last digit
             Case{"1\xff", false},  // not UTF-8
         })
        EXPECT_EQ(isBankCardNumber(c.text), c.valid) << c.text;
}

TEST(Validators, DigitsAndLetters) {
    EXPECT_TRUE(isNumberText(""));
    EXPECT_TRUE(isNumberText("0123456789"));
    EXPECT_FALSE(isNumberText("12a"));
    EXPECT_FALSE(isNumberText("١٢"));
    EXPECT_FALSE(isNumberOrChar(""));
    EXPECT_TRUE(isNumberOrChar("abcXYZ019"));
    EXPECT_FALSE(isNumberOrChar("abc_1"));
    EXPECT_FALSE(isNumberOrChar("ä"));
    EXPECT_FALSE(isNumberText("\xff"));
}

TEST(Validators, AnyPattern) {
    EXPECT_TRUE(isValid("abc", "[a-c]+"));
    EXPECT_FALSE(isValid("abcd", "[a-c]+"));  // the whole text must match
    EXPECT_FALSE(isValid("abc", "b"));
    // "a*" matches the empty text as a whole, so it is valid.
    EXPECT_TRUE(isValid("", "a*"));
    for (const char* invalid : {"(", "[", "a{2,1}", "\xff"}) EXPECT_FALSE(isValid("(", invalid)) << invalid;
    // Unlike match, which reads bad bytes as U+FFFD, this check rejects text that is not valid
    // UTF-8, even against a pattern that matches anything.
    EXPECT_FALSE(isValid(kInvalidUTF8, ".*"));
}
