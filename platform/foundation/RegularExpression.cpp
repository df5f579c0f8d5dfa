/*
 * Wraps an ICU regex pattern compiled from a UTF-8 pattern string and runs it over UTF-8 text
 * converted to ICU UTF-16 strings. make checks and compiles the pattern once, keeping the source
 * text, options and compiled form in an Impl that is handed over as a shared pointer. Each query
 * builds a fresh ICU matcher from the compiled pattern, so no matcher state carries from one call
 * to the next. Search regions and reported match ranges are in UTF-16 code units of the converted
 * text, not bytes.
 */
#include "platform/foundation/RegularExpression.h"

#include <unicode/regex.h>

#include "platform/foundation/Unicode.h"
#include "platform/foundation/UTF16.h"
#include "platform/foundation/detail/ICU.h"

namespace platform {

// Built and filled only by make; nothing shown changes it afterwards.
struct RegularExpression::Impl {
    std::string pattern;
    Options options = 0;
    std::unique_ptr<icu::RegexPattern> compiled;
};

namespace {

// Maps option bits one for one onto ICU flags; bits without a case here are dropped. For example,
// caseInsensitive | anchorsMatchLines gives UREGEX_CASE_INSENSITIVE | UREGEX_MULTILINE.
uint32_t icuFlags(RegularExpression::Options options) {
    uint32_t flags = 0;
    if (options & RegularExpression::caseInsensitive) flags |= UREGEX_CASE_INSENSITIVE;
    if (options & RegularExpression::allowCommentsAndWhitespace) flags |= UREGEX_COMMENTS;
    if (options & RegularExpression::ignoreMetacharacters) flags |= UREGEX_LITERAL;
    if (options & RegularExpression::dotMatchesLineSeparators) flags |= UREGEX_DOTALL;
    if (options & RegularExpression::anchorsMatchLines) flags |= UREGEX_MULTILINE;
    if (options & RegularExpression::useUnixLineSeparators) flags |= UREGEX_UNIX_LINES;
    if (options & RegularExpression::useUnicodeWordBoundaries) flags |= UREGEX_UWORD;
    return flags;
}

}  // namespace

std::optional<RegularExpression> RegularExpression::make(std::string_view pattern, Options options) {
    // Invalid UTF-8 is rejected before any conversion, so the conversion only ever sees
    // well-formed input.
    if (!isValidUTF8(pattern)) return std::nullopt;
    auto impl = std::make_shared<Impl>();
    impl->pattern = std::string(pattern);
    impl->options = options;
    UParseError parseError;
    UErrorCode status = U_ZERO_ERROR;
    // ICU allocates the pattern and reports syntax errors through status; the unique_ptr takes
    // whatever comes back. The error position in parseError is not passed to the caller.
    impl->compiled.reset(icu::RegexPattern::compile(detail::toICU(pattern), icuFlags(options), parseError, status));
    // A failed status and a null pattern both yield nullopt.
    if (U_FAILURE(status) || !impl->compiled) return std::nullopt;
    return RegularExpression(std::move(impl));
}

// Puts a backslash before each listed byte; other bytes, including those of multibyte UTF-8
// sequences, pass unchanged. For example, "a.b" becomes "a\.b". Reserving twice the size covers
// the case where every byte is escaped.
std::string RegularExpression::escapedPattern(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (char c : text) {
        if (std::string_view("\\*?+[(){}^$|./-#&~ \t\n\r").find(c) != std::string_view::npos) out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

const std::string& RegularExpression::pattern() const { return impl_->pattern; }
RegularExpression::Options RegularExpression::options() const { return impl_->options; }

// ICU reports the group count only through a matcher, so one is built on an empty string; if that
// fails the answer is 0.
std::size_t RegularExpression::numberOfCaptureGroups() const {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString empty;
    std::unique_ptr<icu::RegexMatcher> matcher(impl_->compiled->matcher(empty, status));
    return U_SUCCESS(status) ? static_cast<std::size_t>(matcher->groupCount()) : 0;
}

std::vector<RegularExpression::Match> RegularExpression::matches(std::string_view text) const {
    // The upper length is the largest int64; the other overload fits it to the text, so the whole
    // text is searched.
    return matches(text, Range{0, std::numeric_limits<std::int64_t>::max()});
}

std::vector<RegularExpression::Match> RegularExpression::matches(std::string_view text, Range range) const {
    std::vector<Match> found;
    icu::UnicodeString input = detail::toICU(text);
    // The requested range is fitted to the UTF-16 length of the converted text through
    // clampedRange before it becomes the matcher's region.
    Range inside = clampedRange(range, input.length());
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(impl_->compiled->matcher(input, status));
    if (U_FAILURE(status)) return found;
    // find then searches only inside this region; a region error sets status, and the loop below
    // does not run.
    matcher->region(inside.location, inside.upperBound(), status);
    const int32_t groups = matcher->groupCount();
    while (U_SUCCESS(status) && matcher->find(status)) {
        Match match;
        match.ranges.reserve(static_cast<std::size_t>(groups) + 1);
        // Index 0 is the whole match, then one entry per capture group, so each Match holds groups
        // + 1 ranges. A group that took no part reports start -1 and is stored as kNotFound with
        // length 0.
        for (int32_t g = 0; g <= groups; ++g) {
            int32_t start = matcher->start(g, status), end = matcher->end(g, status);
            if (start < 0)
                match.ranges.push_back(Range{Range::kNotFound, 0});
            else
                match.ranges.push_back(Range{start, end - start});
        }
        found.push_back(std::move(match));
    }
    return found;
}

bool RegularExpression::matchesEntirely(std::string_view text) const {
    icu::UnicodeString input = detail::toICU(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(impl_->compiled->matcher(input, status));
    // matches needs the whole input to match. Status is checked again afterwards because matches
    // can fail and still return.
    return U_SUCCESS(status) && matcher->matches(status) && U_SUCCESS(status);
}

}  // namespace platform
