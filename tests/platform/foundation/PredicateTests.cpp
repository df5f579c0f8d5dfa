// "SELF MATCHES" predicates are anchored at both ends.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/Predicate.h"

TEST(Predicate, SelfMatchesIsAnchoredAtBothEnds) {
    // selfMatches must cover the whole text. "[0-9]+" therefore refuses digits with anything
    // before or after them, and refuses the empty text because "+" needs at least one digit.
    auto digits = platform::Predicate::selfMatches("[0-9]+");
    EXPECT_TRUE(digits.evaluate("123"));
    EXPECT_FALSE(digits.evaluate("123a"));
    EXPECT_FALSE(digits.evaluate("a123"));
    EXPECT_FALSE(digits.evaluate(""));
    EXPECT_EQ(digits.predicateFormat(), "SELF MATCHES \"[0-9]+\"");
    // An invalid pattern evaluates to false, even against its own text.
    EXPECT_FALSE(platform::Predicate::selfMatches("([").evaluate("(["));
    // The same predicate on several threads at once.
    std::vector<std::thread> threads;
    // Four threads evaluate the one predicate at the same time; any wrong answer increments the
    // atomic counter, which must stay 0.
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i)
                if (!digits.evaluate(std::to_string(i)) || digits.evaluate("x" + std::to_string(i))) ++wrong;
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}
