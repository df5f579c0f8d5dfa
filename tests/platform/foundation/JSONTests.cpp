// JSON at the edges of the tools: nesting is bounded both ways and only UTF-8 is read.

#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/foundation/JSON.h"

using namespace platform;

namespace {

// `levels` containers inside one another around `inner`.
std::string nestedText(std::size_t levels, const char* open = "[", const char* close = "]", const char* inner = "") {
    // Builds `levels` opening texts, then `inner`, then `levels` closing texts; for example,
    // nestedText(2) gives "[[]]", and 0 levels gives `inner` alone.
    std::string text;
    for (std::size_t i = 0; i < levels; ++i) text += open;
    text += inner;
    for (std::size_t i = 0; i < levels; ++i) text += close;
    return text;
}

}  // namespace

// Each text is parsed with an empty Value as the second argument. A case whose `refused` is empty
// must yield a value; any other case must fail with that kind and a non-empty message.
TEST(JSON, ReadsWhatIsBoundedAndSaysWhyItRefusesTheRest) {
    struct Case {
        const char* label;
        std::string text;
        std::optional<JSONError::Kind> refused;
    };
    // "objects past the limit" wraps kMaxJSONNesting objects around an inner "{}", which makes one
    // level more than the limit, as the arrays case does. The million-level case must still be
    // reported as TooDeep.
    const std::vector<Case> cases = {
        {"object", R"({"a":[1,"é",null]})", std::nullopt},
        {"arrays at the limit", nestedText(kMaxJSONNesting), std::nullopt},
        {"arrays past the limit", nestedText(kMaxJSONNesting + 1), JSONError::Kind::TooDeep},
        {"objects past the limit", nestedText(kMaxJSONNesting, "{\"a\":", "}", "{}"), JSONError::Kind::TooDeep},
        {"a million arrays", nestedText(1000000), JSONError::Kind::TooDeep},
        {"Latin-1 text", "\"caf\xe9\"", JSONError::Kind::NotUTF8},
        {"encoded surrogate", "\"\xed\xa0\x80\"", JSONError::Kind::NotUTF8},
        {"not JSON", "{broken", JSONError::Kind::NotJSON},
        {"empty", "", JSONError::Kind::NotJSON},
    };
    for (const auto& c : cases) {
        JSONError error;
        // `error` is read only for refused cases, so its contents after a successful parse are not
        // checked.
        auto parsed = parseJSON(c.text, Value(), &error);
        // `!c.refused` is true exactly when the case expects no refusal, so the two sides agree
        // only when success matches the table.
        EXPECT_EQ(parsed.has_value(), !c.refused) << c.label;
        if (c.refused) {
            EXPECT_EQ(error.kind, *c.refused) << c.label;
            EXPECT_FALSE(error.message.empty()) << c.label;
        }
    }
}

// The value starts as one empty array and is wrapped kMaxJSONNesting - 1 times, so its depth
// equals the limit and its text matches nestedText at the limit. One more wrap must throw
// std::length_error instead of producing text.
TEST(JSON, WritingRefusesTooDeepValuesAndReplacesBytesThatAreNotUTF8) {
    Value atLimit = Array{};
    for (std::size_t i = 1; i < kMaxJSONNesting; ++i) atLimit = Array{atLimit};
    EXPECT_EQ(jsonText(atLimit), nestedText(kMaxJSONNesting));
    EXPECT_THROW(jsonText(Array{atLimit}), std::length_error);
    // The invalid byte between "a" and "b" is replaced in the output, while the readable bytes
    // around it are kept.
    EXPECT_EQ(jsonText(Value(std::string("a\xff"
                                         "b"))),
              "\"a\xef\xbf\xbd"
              "b\"");
    // A raw newline inside a string is written as the two characters backslash and n.
    EXPECT_EQ(jsonText(Value("line\nbreak")), "\"line\\nbreak\"");
}

// Reading JSON data as the platform's serialisation does: containers only at the top unless
// fragments are allowed, one description for every failure, and nesting held to a safe depth.
TEST(JSONReading, TopLevelContainersReadAndEverythingElseFailsWithOneDescription) {
    // `reads` is the expected result with default options, and `readsAsFragment` is the expected
    // result with fragmentsAllowed set.
    struct Case {
        std::string text;
        bool reads;
        bool readsAsFragment;
    };
    // Top-level scalars read only as fragments. Among the deep inputs, 600 nested arrays fail in
    // both modes while 500 read, so the depth limit lies between those counts.
    const std::vector<Case> cases = {
        {R"({"resultCount":1,"results":[{"version":"2.0"}]})", true, true},
        {"[1, 2]", true, true},
        {"42", false, true},
        {R"("text")", false, true},
        {"null", false, true},
        {"", false, false},
        {"not json", false, false},
        {R"({"a":)", false, false},
        {"{\"a\":\"\xff\"}", false, false},  // not UTF-8
        {std::string(600, '[') + std::string(600, ']'), false, false},
        {std::string(500, '[') + std::string(500, ']'), true, true},
    };
    for (const auto& c : cases) {
        // The error starts as "untouched" so the check below can see that success leaves it alone
        // and that every failure overwrites it with the same single message.
        std::string error = "untouched";
        auto value = jsonObject(Data::fromString(c.text), &error);
        EXPECT_EQ(value.has_value(), c.reads) << c.text.substr(0, 40);
        EXPECT_EQ(error,
                  c.reads ? "untouched" : "The data couldn\u2019t be read because it isn\u2019t in the correct format.")
            << c.text.substr(0, 40);
        // This second read passes nullptr for the error and turns on fragmentsAllowed, so only
        // whether a value comes back is compared.
        EXPECT_EQ(jsonObject(Data::fromString(c.text), nullptr, {.fragmentsAllowed = true}).has_value(),
                  c.readsAsFragment)
            << c.text.substr(0, 40);
    }
    // Without options, the top level here is an object, so the read succeeds and each key can be
    // checked for the kind it produces.
    auto value = jsonObject(Data::fromString(R"({"n":null,"i":1,"d":1.5,"b":true,"s":"x"})"));
    ASSERT_TRUE(value);
    // JSON null reads back as an absent value, not as a distinct null kind.
    EXPECT_TRUE((*value)["n"].isAbsent());
    EXPECT_EQ((*value)["i"].exactly<std::int64_t>(), 1);
    // 1.5 has no exact int64 form, so exactly gives nullopt; the boolean true on the next line
    // converts to 1.
    EXPECT_EQ((*value)["d"].exactly<std::int64_t>(), std::nullopt);
    EXPECT_EQ((*value)["b"].exactly<std::int64_t>(), 1);
    EXPECT_EQ(*(*value)["s"].string(), "x");
}
