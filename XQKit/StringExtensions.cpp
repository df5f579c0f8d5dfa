/*
 * Implements the text helpers: main-bundle localisation lookups, trimming by character set,
 * regular-expression ranges and UTF-16 substrings, URL shorthands and form validators. Members
 * that produce text first repair their input so that invalid UTF-8 reads as U+FFFD. The trimming
 * helpers then walk the repaired text one scalar at a time from either end with ICU's UTF-8 macros
 * and return the byte offset at which to cut. Validators reject invalid UTF-8 before any pattern
 * runs. All pattern validators except isValid keep their predicate in a function-local static
 * built on first call. The bank-card check uses a per-thread ICU character iterator, so outside
 * ASCII it counts user-perceived characters.
 */
#include "XQKit/StringExtensions.h"

#include <unicode/brkiter.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <memory>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Predicate.h"
#include "platform/foundation/UTF16.h"

namespace XQKit {

using platform::CharacterSet;
using platform::Predicate;
using platform::Range;

// ---- localisation ---------------------------------------------------------------------------------

std::string local(std::string_view text) { return platform::Bundle::main()->localizedString(std::string(text)); }

// The comment argument is dropped, so the lookup is the same as the one-argument form.
std::string local(std::string_view text, std::string_view /*comment*/) { return local(text); }

// ---- trimming ---------------------------------------------------------------------------------

namespace {

// Returns the byte offset just past the longest leading run of scalars in the set. Each step
// decodes one scalar at i and commits the advance only when that scalar is in the set, so the
// offset always lands on a sequence boundary. For " \tx" with the whitespace set the run stops
// before 'x' and 2 is returned.
std::size_t leadingRunEnd(const std::string& text, const CharacterSet& set) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    // ICU's macros take int32_t offsets, so lengths above INT32_MAX are clamped and bytes past
    // that point are never examined.
    int32_t length = static_cast<int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
    int32_t i = 0;
    while (i < length) {
        int32_t next = i;
        UChar32 c;
        U8_NEXT_OR_FFFD(bytes, next, length, c);
        if (!set.contains(static_cast<char32_t>(c))) break;
        i = next;
    }
    return static_cast<std::size_t>(i);
}

// Mirrors leadingRunEnd, walking backwards. U8_PREV_OR_FFFD moves previous to the start of the
// scalar ending at i, and i moves there only when that scalar is in the set. The result is the
// byte length to keep, so a text made only of set members gives 0.
std::size_t trailingRunStart(const std::string& text, const CharacterSet& set) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    int32_t length = static_cast<int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
    int32_t i = length;
    while (i > 0) {
        int32_t previous = i;
        UChar32 c;
        U8_PREV_OR_FFFD(bytes, 0, previous, c);
        if (!set.contains(static_cast<char32_t>(c))) break;
        i = previous;
    }
    return static_cast<std::size_t>(i);
}

}  // namespace

std::string trimmingPrefixCharacters(std::string_view text, const CharacterSet& set) {
    // Repairing first makes the scanned byte offsets valid in the returned text and makes the
    // result valid UTF-8.
    std::string repaired = platform::repairingUTF8(text);
    return repaired.substr(leadingRunEnd(repaired, set));
}

std::string trimmingSuffixCharacters(std::string_view text, const CharacterSet& set) {
    std::string repaired = platform::repairingUTF8(text);
    repaired.resize(trailingRunStart(repaired, set));
    return repaired;
}

std::string trimmingPrefixWhitespace(std::string_view text) {
    return trimmingPrefixCharacters(text, CharacterSet::whitespaces());
}

std::string trimmingSuffixWhitespace(std::string_view text) {
    return trimmingSuffixCharacters(text, CharacterSet::whitespaces());
}

std::string trimmingSuffixWhitespaceAndNewline(std::string_view text) {
    return trimmingSuffixCharacters(text, CharacterSet::whitespacesAndNewlines());
}

// ---- regular expressions and substrings -------------------------------------------------------

std::vector<Range> match(std::string_view text, std::string_view pattern,
                         platform::RegularExpression::Options options) {
    std::vector<Range> ranges;
    // make yields null for a pattern that does not compile, which gives the empty result for
    // invalid patterns.
    auto expression = platform::RegularExpression::make(pattern, options);
    if (!expression) return ranges;
    // Each match adds its whole range followed by its group ranges, all in one flat vector, so two
    // groups and three matches give nine ranges.
    for (auto& found : expression->matches(text)) ranges.insert(ranges.end(), found.ranges.begin(), found.ranges.end());
    return ranges;
}

std::vector<Range> rangesOf(std::string_view text, std::string_view target) {
    std::vector<Range> ranges;
    // An empty pattern would match at every position, so an empty target returns no ranges.
    if (target.empty()) return ranges;
    // Escaping makes the target a literal pattern, so characters such as '.' or '(' match only
    // themselves.
    std::string pattern = platform::RegularExpression::escapedPattern(platform::repairingUTF8(target));
    auto expression = platform::RegularExpression::make(pattern);
    if (!expression) return ranges;
    for (auto& found : expression->matches(text)) ranges.push_back(found.range());
    return ranges;
}

std::string substring(std::string_view text, Range range) { return platform::substringWithRange(text, range); }

std::string substringFrom(std::string_view text, std::int64_t offset) {
    // The largest int64 length means through the end, and the range is clipped to the text.
    return platform::substringWithRange(text, Range{offset, std::numeric_limits<std::int64_t>::max()});
}

std::string substringTo(std::string_view text, std::int64_t offset) {
    // A range from 0 with length offset, so substringTo(text, 3) keeps the first three UTF-16
    // units.
    return platform::substringWithRange(text, Range{0, offset});
}

// ---- paths --------------------------------------------------------------------------------------

platform::URL fileUrl(std::string_view path) { return platform::URL::fileURLWithPath(path); }

std::optional<platform::URL> url(std::string_view text) { return platform::URL::parse(text); }

// ---- validators ---------------------------------------------------------------------------------

namespace {

bool matchesWhole(std::string_view text, const Predicate& predicate) {
    // Invalid UTF-8 is turned away before the predicate sees the text, which is why these
    // validators answer false for it.
    return platform::isValidUTF8(text) && predicate.evaluate(text);
}

bool isASCII(std::string_view text) {
    // True for the empty text as well, which sends empty input down the byte-per-character Luhn
    // path.
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Under the Gregorian rule 2000 is a leap year (divisible by 400), 1900 is not (divisible by 100
// but not by 400), and 2024 is.
bool isLeapYear(int year) { return year % 400 == 0 || (year % 4 == 0 && year % 100 != 0); }

// A character boundary iterator of this thread.
icu::BreakIterator* characterBreaks() {
    // One iterator per thread, because a break iterator keeps the text and position it was last
    // given. If ICU fails to create it, the pointer stays null.
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) made.reset();
        return made;
    }();
    return iterator.get();
}

// The characters (extended grapheme clusters) of a text beyond ASCII, each as the value of the ASCII
// digit it is, or -1 for any other character.
std::vector<int> characterDigits(std::string_view text) {
    std::vector<int> digits;
    // Only a one-byte cluster can be a digit. A '5' followed by a combining mark forms one longer
    // cluster and counts as -1.
    auto digitOf = [](std::string_view character) {
        return character.size() == 1 && character[0] >= '0' && character[0] <= '9' ? character[0] - '0' : -1;
    };
    icu::BreakIterator* breaks = characterBreaks();
    // Without an iterator, or when the UText cannot be opened, no characters are returned.
    if (!breaks) return digits;
    UErrorCode status = U_ZERO_ERROR;
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    if (U_FAILURE(status)) return digits;
    breaks->setText(utext, status);
    int32_t start = breaks->first();
    // Consecutive boundaries delimit clusters. start and end are byte offsets because the UText
    // was opened over UTF-8.
    for (int32_t end = breaks->next(); end != icu::BreakIterator::DONE; start = end, end = breaks->next())
        digits.push_back(digitOf(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start))));
    static const icu::UnicodeString nothing;
    breaks->setText(nothing);  // the iterator must not keep pointing at the caller's text
    // The UText is closed only after the iterator has been given other text, so the iterator never
    // holds a closed UText.
    utext_close(utext);
    return digits;
}

}  // namespace

// The validators make their predicates once; the platform keeps compiled patterns per thread.

bool isValid(std::string_view text, std::string_view pattern) {
    // Unlike the other pattern validators, this builds a predicate from the pattern on every call.
    return platform::isValidUTF8(text) && Predicate::selfMatches(std::string(pattern)).evaluate(text);
}

bool isChineseMobileNumer(std::string_view text) {
    static const auto mobile = Predicate::selfMatches("^(1[3-9][0-9])\\d{8}$");
    return matchesWhole(text, mobile);
}

bool isEmailAddress(std::string_view text) {
    static const auto email = Predicate::selfMatches("[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,4}");
    return matchesWhole(text, email);
}

bool isIDCard(std::string_view text) {
    // Seventeen digits and a digit or X in either case. Digits of other scripts would pass a \d, but
    // only 0-9 can be weighed, so the text must be ASCII: the shape is then checked byte by byte.
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    // The length is counted in bytes. Requiring the first 17 bytes to be ASCII digits also rules
    // out multibyte text in that span.
    if (text.size() != 18 || !std::all_of(text.begin(), text.begin() + 17, digit)) return false;
    // A lowercase x is compared as X from here on.
    char last = text[17] == 'x' ? 'X' : text[17];
    if (!digit(last) && last != 'X') return false;

    static constexpr std::array<std::string_view, 35> regions = {
        "11", "12", "13", "14", "15", "21", "22", "23", "31", "32", "33", "34", "35", "36", "37", "41", "42", "43",
        "44", "45", "46", "50", "51", "52", "53", "54", "61", "62", "63", "64", "65", "71", "81", "82", "91"};
    if (std::find(regions.begin(), regions.end(), text.substr(0, 2)) == regions.end()) return false;

    // The year is 1800 to 2099; the day is within its month (29 February in leap years only).
    auto number = [&](std::size_t at, std::size_t length) {
        int value = 0;
        // Reads ASCII digits already checked above. For the digits 19900230 at offset 6 this gives
        // year 1990, month 2, day 30.
        for (std::size_t i = at; i < at + length; ++i) value = value * 10 + (text[i] - '0');
        return value;
    };
    int year = number(6, 4), month = number(10, 2), day = number(12, 2);
    if (year < 1800 || year > 2099) return false;
    static constexpr int daysIn[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return false;
    // month is checked to be 1 to 12 first, so daysIn[month - 1] stays in bounds. February gets 28
    // days in 1900 and 29 in 2000, so day 30 of month 2 fails either way.
    int days = month == 2 && isLeapYear(year) ? 29 : daysIn[month - 1];
    if (day < 1 || day > days) return false;

    static constexpr int weights[17] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
    static constexpr std::string_view checks = "10X98765432";
    int sum = 0;
    for (int i = 0; i < 17; ++i) sum += (text[i] - '0') * weights[i];
    // The weighted sum of the first 17 digits modulo 11 picks the expected check character: a
    // remainder of 0 expects '1', and a remainder of 2 expects 'X'.
    return checks[sum % 11] == last;
}

bool isCarNumber(std::string_view text) {
    static const auto plate = Predicate::selfMatches("^[一-鿿]{1}[a-zA-Z]{1}-[a-zA-Z0-9]{4}[a-zA-Z0-9一-鿿]$");
    return matchesWhole(text, plate);
}

namespace {

// The Luhn rule over `count` characters, `digitAt(i)` giving the value of character i when it is a
// digit and -1 when it is not.
template <typename DigitAt>
bool passesLuhn(std::size_t count, DigitAt digitAt) {
    // No characters means a zero total, so the empty text passes.
    if (count == 0) return true;
    int total = 0;
    bool doubled = true;  // the digit nearest the end, then every other one
    // i-- > 0 starts the loop at count - 2 and leaves out the last character, which is added
    // undoubled afterwards.
    for (std::size_t i = count - 1; i-- > 0;) {
        int value = digitAt(i);
        // Non-digits are skipped without flipping the doubling, so separators do not shift which
        // digits are doubled.
        if (value < 0) continue;
        if (doubled) {
            value *= 2;
            if (value > 9) value -= 9;
        }
        total += value;
        doubled = !doubled;
    }
    // A last character that is not a digit adds 0. For "18", '1' is doubled to 2 and '8' is added;
    // 10 % 10 == 0, so it passes.
    total += std::max(digitAt(count - 1), 0);
    return total % 10 == 0;
}

}  // namespace

bool isBankCardNumber(std::string_view text) {
    // In ASCII every byte is a character (CR LF is one, but neither of its bytes is a digit, so
    // reading them apart gives the same sum).
    if (isASCII(text))
        return passesLuhn(text.size(),
                          [&](std::size_t i) { return text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1; });
    // Beyond ASCII, invalid UTF-8 fails at once. Valid text is read by grapheme cluster, so a
    // multibyte character counts as one non-digit.
    if (!platform::isValidUTF8(text)) return false;
    std::vector<int> characters = characterDigits(text);
    return passesLuhn(characters.size(), [&](std::size_t i) { return characters[i]; });
}

bool isNumberText(std::string_view text) {
    // The star lets the empty text match.
    static const auto digits = Predicate::selfMatches("[0-9]*");
    return matchesWhole(text, digits);
}

bool isNumberOrChar(std::string_view text) {
    // The plus requires at least one character.
    static const auto lettersAndDigits = Predicate::selfMatches("^[A-Za-z0-9]+$");
    return matchesWhole(text, lettersAndDigits);
}

}  // namespace XQKit
