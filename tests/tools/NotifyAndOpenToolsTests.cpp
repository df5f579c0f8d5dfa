/*
 * Runs the xq-notify, xq-open and xq-defaults tools as child processes against a private session
 * bus and checks their exit statuses, standard error and printed output. An observer runs as a
 * long-lived peer process that prints "observing" once it is subscribed; each test waits for that
 * line before posting, so every post goes out while it is listening. Each post is a separate short
 * run, and the observer's lines are compared in full and in order.
 */
#include <gtest/gtest.h>

#include "platform/foundation/JSON.h"
#include "support/PrivateBus.h"
#include "support/TestSupport.h"

namespace {
// Full path of a built tool in the tools directory.
std::string tool(const std::string& name) { return std::string(XQ_TOOLS_DIR) + "/" + name; }
}  // namespace

// What one terminal posts (with JSON user information, none, or an empty object), and what any D-Bus
// client emits, another terminal's observer prints, one line each, in order.
TEST(XqNotify, ObserverPrintsWhatOthersPost) {
    xqtest::PrivateBus bus;
    ASSERT_TRUE(bus.running());
    // The observer watches only the two names given after "observe".
    xqtest::PeerProcess observer({tool("xq-notify"), "observe", "cn.example.a", "cn.example.b"}, {}, true);
    ASSERT_TRUE(observer.waitForLine("observing"));
    EXPECT_EQ(xqtest::runProgram({tool("xq-notify"), "post", "cn.example.a", "--user-info",
                                  R"({"n":1,"t":"文字","l":[true,2.5],"d":{"x":null,"y":"z"}})"})
                  .status,
              0);
    // Not an observed name, so it prints nothing: the expected lines go straight from the first
    // cn.example.a line to cn.example.b.
    EXPECT_EQ(xqtest::runProgram({tool("xq-notify"), "post", "cn.example.ignored"}).status, 0);
    EXPECT_EQ(xqtest::runProgram({tool("xq-notify"), "post", "cn.example.b"}).status, 0);
    EXPECT_EQ(xqtest::runProgram({tool("xq-notify"), "post", "cn.example.a", "--user-info", "{}"}).status, 0);
    // A plain D-Bus client emits the signal with a false flag and an empty a{sv} dictionary; the
    // observer prints it as the bare name, like a post without user information.
    auto emitted = xqtest::runProgram(
        {"gdbus", "emit", "--session", "--object-path", "/org/xqkit/DistributedNotificationCenter", "--signal",
         "org.xqkit.DistributedNotificationCenter.Notification", "'cn.example.b'", "false", "@a{sv} {}"});
    EXPECT_EQ(emitted.status, 0) << emitted.error;
    // Five lines in all, "observing" included.
    ASSERT_TRUE(observer.waitForLines(5));
    // The user information comes back with its keys sorted and the null entry dropped; an empty
    // object prints as "{}", while no user information prints the name alone.
    EXPECT_EQ(observer.lines(), (std::vector<std::string>{
                                    "observing",
                                    R"(cn.example.a {"d":{"y":"z"},"l":[true,2.5],"n":1,"t":"文字"})",
                                    "cn.example.b",
                                    "cn.example.a {}",
                                    "cn.example.b",
                                }));
}

TEST(XqNotify, RefusesBadInputAndReportsAMissingBus) {
    xqtest::PrivateBus bus;
    // Exit status 2 is for refused input: an array as user information, text that is not JSON, an
    // unknown verb.
    EXPECT_EQ(xqtest::runProgram({tool("xq-notify"), "post", "x", "--user-info", "[1,2]"}).status, 2);
    EXPECT_EQ(xqtest::runProgram({tool("xq-notify"), "post", "x", "--user-info", "{broken"}).status, 2);
    EXPECT_EQ(xqtest::runProgram({tool("xq-notify"), "shout", "x"}).status, 2);
    // A bus address that leads nowhere gives status 1 rather than 2.
    auto noBus = xqtest::runProgram({tool("xq-notify"), "post", "x"},
                                    {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"}});
    EXPECT_EQ(noBus.status, 1);
    EXPECT_NE(noBus.error.find("no session bus"), std::string::npos);
}

TEST(XqOpen, OpensWhatExistsAndNamesWhatDoesNot) {
    xqtest::TempHome home;
    std::string missing = home / "missing.txt";
    auto result = xqtest::runProgram({tool("xq-open"), missing});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.error, "The file " + missing + " does not exist.\n");

    std::string marker = home / "started";
    // The bundle's executable writes its arguments to the marker file, so the file appearing shows
    // that xq-open launched it.
    std::string bundle = xqtest::makeAppBundle(home / "Applications", "Viewer", "cn.example.viewer", "1.0", {},
                                               "#!/bin/sh\necho \"$@\" > \"" + marker + "\"\n");
    EXPECT_EQ(xqtest::runProgram({tool("xq-open"), "-n", bundle}).status, 0);
    // The launch is asynchronous; the main run loop is given up to 10 seconds for the marker to
    // show up.
    EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return xqtest::fileExists(marker); }, 10.0));

    // A scheme nobody claims.
    EXPECT_EQ(xqtest::runProgram({tool("xq-open"), "nobody-claims-this://x"}).status, 1);
}

// A name cannot pass for two notifications, or for a name and user information: anything but plain
// printable ASCII puts the name in JSON quotes.
TEST(XqNotify, EveryNotificationIsOneLineWhateverItsName) {
    xqtest::PrivateBus bus;
    ASSERT_TRUE(bus.running());
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain.name", "plain.name"},
        {"forged\ncn.example.quit {\"x\":1}", R"("forged\ncn.example.quit {\"x\":1}")"},
        {"two words", R"("two words")"},
        {"quote\"and\\slash", R"("quote\"and\\slash")"},
        {"名字", R"("名字")"},
    };
    // Every test name is also an observed name, so each post should produce exactly one line.
    std::vector<std::string> argv = {tool("xq-notify"), "observe"};
    for (const auto& [name, printed] : cases) argv.push_back(name);
    xqtest::PeerProcess observer(argv, {}, true);
    ASSERT_TRUE(observer.waitForLine("observing"));
    std::vector<std::string> expected = {"observing"};
    for (const auto& [name, printed] : cases) {
        ASSERT_EQ(xqtest::runProgram({tool("xq-notify"), "post", name}).status, 0) << printed;
        expected.push_back(printed);
    }
    ASSERT_EQ(xqtest::runProgram({tool("xq-notify"), "post", "plain.name", "--user-info", R"({"t":"a\nb"})"}).status,
              0);
    // The newline inside the JSON string stays escaped, so the notification is still one line.
    expected.push_back(R"(plain.name {"t":"a\nb"})");
    // Its result is not checked; the comparison below reports any missing or extra line.
    observer.waitForLines(expected.size());
    EXPECT_EQ(observer.lines(), expected);
}

TEST(XqNotifyAndXqDefaults, RefuseTooDeepJSONAndTextThatIsNotUTF8) {
    xqtest::TempHome home;
    xqtest::PrivateBus bus;
    // nested(n) is n opening brackets followed by n closing ones: n levels of arrays.
    auto nested = [](std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    // The enclosing object adds one level, so this goes one past kMaxJSONNesting; the same object
    // around kMaxJSONNesting - 1 arrays reaches the limit exactly and is accepted.
    std::string deepObject = "{\"a\":" + nested(platform::kMaxJSONNesting) + "}";
    struct Case {
        std::vector<std::string> argv;
        int status;
        std::string error;  // part of standard error; empty: none expected
    };
    // xq-notify refuses with status 2 and xq-defaults with 1. The 100000 unclosed brackets report
    // the depth, not a syntax error.
    const std::vector<Case> cases = {
        {{tool("xq-notify"), "post", "x", "--user-info", deepObject}, 2, "nested deeper than 512"},
        {{tool("xq-notify"), "post", "x", "--user-info", std::string(100000, '[')}, 2, "nested deeper than 512"},
        {{tool("xq-notify"), "post", "x", "--user-info", "{\"a\":\"caf\xe9\"}"}, 2, "not UTF-8"},
        {{tool("xq-notify"), "post", "caf\xe9"}, 2, "not UTF-8"},
        {{tool("xq-notify"), "post", "x", "--user-info", "{\"a\":" + nested(platform::kMaxJSONNesting - 1) + "}"},
         0,
         ""},
        {{tool("xq-defaults"), "write", "cn.example.tool", "k", nested(platform::kMaxJSONNesting + 1)},
         1,
         "nested deeper than 512"},
        {{tool("xq-defaults"), "write", "cn.example.tool", "k", "caf\xe9"}, 1, "not UTF-8"},
        {{tool("xq-defaults"), "write", "cn.example.tool", "k\xff", "1"}, 1, "not UTF-8"},
    };
    for (const auto& c : cases) {
        auto result = xqtest::runProgram(c.argv);
        // Names the failing case by its verb and the first 20 bytes of its last argument.
        EXPECT_EQ(result.status, c.status) << c.argv[1] << " " << c.argv.back().substr(0, 20);
        if (!c.error.empty()) {
            EXPECT_NE(result.error.find(c.error), std::string::npos) << result.error;
        }
    }
    // Nothing was stored by the refused writes.
    auto read = xqtest::runProgram({tool("xq-defaults"), "read", "cn.example.tool", "k"});
    EXPECT_EQ(read.status, 1);
}
