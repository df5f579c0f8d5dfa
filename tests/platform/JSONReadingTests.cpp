// Reading JSON data as the platform's serialisation does: containers only at the top unless
// fragments are allowed, one description for every failure, and nesting held to a safe depth.

#include <gtest/gtest.h>

#include "platform/foundation/JSON.h"

using namespace platform;

// Error starts as a sentinel so the test can tell whether a successful read leaves it untouched. A
// failed read, whatever the cause, writes the same description. Nesting of 500 brackets reads but
// 600 does not, so the depth limit lies between the two. Scalars and null read only when fragments
// are allowed. Empty or malformed text, a truncated object and a byte that is not UTF-8 fail even
// then.
TEST(JSONReading, TopLevelContainersReadAndEverythingElseFailsWithOneDescription) {
    struct Case {
        std::string text;
        bool reads;
        bool readsAsFragment;
    };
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
        std::string error = "untouched";
        auto value = jsonObject(Data::fromString(c.text), &error);
        EXPECT_EQ(value.has_value(), c.reads) << c.text.substr(0, 40);
        EXPECT_EQ(error, c.reads ? "untouched" : "The data couldn\u2019t be read because it isn\u2019t in the correct format.")
            << c.text.substr(0, 40);
        // Passing nullptr for the error checks that a failing read does not need somewhere to
        // write its description.
        EXPECT_EQ(jsonObject(Data::fromString(c.text), nullptr, {.fragmentsAllowed = true}).has_value(),
                  c.readsAsFragment)
            << c.text.substr(0, 40);
    }
    auto value = jsonObject(Data::fromString(R"({"n":null,"i":1,"d":1.5,"b":true,"s":"x"})"));
    ASSERT_TRUE(value);
    // A JSON null is read as an absent value, not as a stored null.
    EXPECT_TRUE((*value)["n"].isAbsent());
    EXPECT_EQ((*value)["i"].exactly<std::int64_t>(), 1);
    // exactly gives an integer only when the value is one without loss, so 1.5 yields nothing,
    // while true counts as 1.
    EXPECT_EQ((*value)["d"].exactly<std::int64_t>(), std::nullopt);
    EXPECT_EQ((*value)["b"].exactly<std::int64_t>(), 1);
    EXPECT_EQ(*(*value)["s"].string(), "x");
}
