/*
 * Checks the XQKit process helpers. ExecuteCMD runs a command text through a shell,
 * ExecuteCustomCMD runs an executable with an argument list, and both return the trimmed standard
 * output on success or nothing on failure. shellFilePath quotes one path for a POSIX shell, and
 * parseFilePaths reads typed words back into paths without running anything, so quoting a path and
 * parsing it again gives the same path. Further tests check the log lines these helpers write,
 * opening an application bundle, and relaunching a running application.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <sstream>

#include "XQKit/Process.h"
#include "XQKit/XQLog.h"
#include "platform/foundation/RunLoop.h"
#include "support/TestSupport.h"

using namespace XQKit;

using Strings = std::vector<std::string>;

TEST(ExecuteCMD, ResultsFollowTheExitStatusAndTheOutput) {
    struct Case {
        const char* what;
        std::string cmd;
        std::optional<Strings> argus;
        std::optional<std::string> expected;
    } cases[] = {
        {"trimmed at both ends", "echo '  hi  '", std::nullopt, "hi"},
        // U+3000 and U+00A0 as their UTF-8 bytes: the shell's Unicode escapes would need a UTF-8 locale.
        {"unicode white space trimmed", "printf '\\343\\200\\200hi\\302\\240\\n'", std::nullopt, "hi"},
        {"argus become $0, $1", "echo $0-$1", Strings{"a", "b"}, "a-b"},
        {"empty output is success", "true", std::nullopt, ""},
        {"exit status 3 is failure", "exit 3", std::nullopt, std::nullopt},
        {"invalid UTF-8 gives the empty text", "printf 'ok\\xff\\xfe'", std::nullopt, ""},
        {"killed by a signal is failure", "echo partial; kill -TERM $$", std::nullopt, std::nullopt},
        {"missing command is failure", "/nonexistent/command", std::nullopt, std::nullopt},
    };
    // Each case gives a command, optional argus and the expected result, where nullopt stands for
    // failure. Note that invalid UTF-8 still counts as success, with empty text.
    for (const auto& c : cases) EXPECT_EQ(ExecuteCMD(c.cmd, c.argus), c.expected) << c.what;
}

// A host that ignores SIGCHLD has its children reaped by the kernel, status and all. Not knowing
// how the command ended is a failure, never a success.
TEST(ExecuteCMD, FailsWhenTheStatusCannotBeLearnt) {
    // The previous handler is saved and restored right after the two calls, so the later checks
    // and other tests run with the usual SIGCHLD handling.
    auto previous = std::signal(SIGCHLD, SIG_IGN);
    auto failed = ExecuteCMD("exit 3");
    auto custom = ExecuteCustomCMD("/bin/sh", {"-c", "exit 3"});
    std::signal(SIGCHLD, previous);
    EXPECT_EQ(failed, std::nullopt);
    EXPECT_EQ(custom, std::nullopt);
    EXPECT_EQ(ExecuteCMD("exit 3"), std::nullopt);  // and with SIGCHLD restored, as before
    EXPECT_EQ(ExecuteCMD("echo ok"), "ok");
}

TEST(ExecuteCMD, CollectsFarMoreThanAPipeHoldsOnEitherStream) {
    // Writes 800000 bytes to each stream, far more than a pipe holds. The test checks that this
    // neither stalls the command nor cuts it short, and that only the 800000 x characters of
    // standard output come back.
    auto out = ExecuteCMD("head -c 800000 /dev/zero | tr '\\0' x; head -c 800000 /dev/zero >&2");
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->size(), 800000u);
    // A large standard error output with a nonzero exit status still gives failure.
    EXPECT_EQ(ExecuteCMD("head -c 800000 /dev/zero >&2; exit 1"), std::nullopt);
}

TEST(ExecuteCustomCMD, RunsTheExecutableWithExactlyItsArguments) {
    EXPECT_EQ(ExecuteCustomCMD("/bin/echo", {"x", "y"}), "x y");
    // Arguments reach the program exactly as given: the space, $HOME and * are neither split nor
    // expanded. The argument "sh" becomes $0 of the inline script.
    EXPECT_EQ(ExecuteCustomCMD("/bin/sh", {"-c", "printf '%s|' \"$@\"", "sh", "a b", "$HOME", "*"}), "a b|$HOME|*|");
    EXPECT_EQ(ExecuteCustomCMD("/nonexistent/tool", {}), std::nullopt);
    xqtest::TempHome home;
    std::string plain = home / "script";
    xqtest::writeFile(plain, "#!/bin/sh\necho hi\n");
    ::chmod(plain.c_str(), 0644);
    // Mode 0644 leaves the script without execute permission, so it cannot be started.
    EXPECT_EQ(ExecuteCustomCMD(plain, {}), std::nullopt);  // not executable
    EXPECT_EQ(ExecuteCustomCMD("/bin/false", {}), std::nullopt);
    // waitpid on any child returns -1 when this process has no child left, so every child started
    // above was reaped.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
}

TEST(ShellFilePath, QuotesForAPosixShell) {
    // Even the empty path yields a word, written as two quotes.
    EXPECT_EQ(shellFilePath(""), "''");
    // An embedded single quote closes the quoting, is written escaped, then reopens it. So it's
    // becomes 'it', then \', then 's'.
    EXPECT_EQ(shellFilePath("it's"), "'it'\\''s'");
    EXPECT_EQ(shellFilePath("/a b/c"), "'/a b/c'");
}

TEST(ParseFilePaths, SplitsWordsAsTyped) {
    struct Case {
        std::string text;
        Strings expected;
    } cases[] = {
        {"'/tmp/a b' /tmp/c", {"/tmp/a b", "/tmp/c"}},
        {"", {}},
        {"   ", {}},
        {"\t/a\t\t/b ", {"/a", "/b"}},
        {"/a\\ b \"/c d\"", {"/a b", "/c d"}},
        {"'unbalanced", {}},
        {"\"unbalanced", {}},
        {"$'unbalanced", {}},
        {"-n -e --", {"-n", "-e", "--"}},
        {"'' x", {"x"}},
        {"a'b c'\"d\"e", {"ab cde"}},
        {"\"a\\\"b\\$c\\x\"", {"a\"b$c\\x"}},  // in double quotes only \\ \" $ ` are escaped
        {"$'a\\tb\\x41\\u00e9\\'c'", {"a\tbA\u00e9'c"}},
        {"a\\\nb", {"ab"}},  // an escaped line break joins the lines
        {"a\\", {"a"}},
        {"'a\nb'", {"a\nb"}},  // a quoted line break is part of its word
        {"{ a }b", {"{", "a", "}b"}},
        {"a }", {}},
        {"'}' \\}", {"}", "}"}},
        {"$'\\xff'", {}},  // a byte that is not UTF-8
        {"$'a\\0b'", {}},
        {std::string("a\0b", 3), {}},
        {"\xff", {}},
    };
    // An unbalanced quote rejects the whole text as an empty list. So does a byte sequence that is
    // not UTF-8, a NUL byte, or a stray closing brace. An empty quoted word adds nothing to the
    // list.
    for (const auto& c : cases) EXPECT_EQ(parseFilePaths(c.text), c.expected) << c.text;
}

// A comment starts at an unquoted word beginning with "#" and runs to the end of the line.
TEST(ParseFilePaths, StopsAtAComment) {
    struct Case {
        std::string text;
        Strings expected;
    } cases[] = {
        {"a.zip # note", {"a.zip"}},
        {"a.zip #note 'unbalanced", {"a.zip"}},
        {"# only a note", {}},
        {"a#b '#c' \\#d \"#e\" f#", {"a#b", "#c", "#d", "#e", "f#"}},
        {"''#x", {"#x"}},
        {"a # note\nb", {}},  // the line break ends the comment; a second command follows
    };
    // Only an unquoted, unescaped # at the start of a word begins a comment. A # inside or at the
    // end of a word, or one following an empty quoted word, stays part of the word.
    for (const auto& c : cases) EXPECT_EQ(parseFilePaths(c.text), c.expected) << c.text;
}

// A text that would make the shell do more than pass words to one command is not a list of paths.
TEST(ParseFilePaths, AnythingButWordsIsNoList) {
    const std::vector<std::string> texts = {
        "a.zip;b.zip",   "a.zip ; b.zip", "a.zip && b.zip", "a.zip || b.zip", "a.zip | cat", "a.zip |& cat",
        "a.zip & b.zip", "a.zip &",       "a.zip > out",    "a.zip >> out",   "a.zip < in",  "a.zip 2>&1",
        "a.zip\nb.zip",  "a.zip\n",       "\na.zip",        "`id`",           "a`id`",       "$(id)",
        "a$(id)b",       "\"$(id)\"",     "\"`id`\"",       "$((1+2))",       "<(id)",       ">(id)",
        "(a)",           "a(1).zip",      "x=(a)",          "a.zip\r\nb.zip",
    };
    // Each text here contains a list separator, pipe, redirection, line break, substitution or
    // parenthesis, and each one yields the empty list.
    for (const auto& text : texts) EXPECT_EQ(parseFilePaths(text), Strings{}) << text;
    // The same characters quoted or escaped are parts of paths.
    EXPECT_EQ(parseFilePaths("'a;b' a\\&b \"a|b\" a\\>b '$(id)' \\`id\\` \"\\$(x)\" 'a(1).zip'"),
              (Strings{"a;b", "a&b", "a|b", "a>b", "$(id)", "`id`", "$(x)", "a(1).zip"}));
}

// The text is data, never code: nothing in it runs, and variables, globs, tildes and brace
// expansions come back as the words typed.
TEST(ParseFilePaths, NeverEvaluatesTheText) {
    xqtest::TempHome home;
    std::string marker = home / "ran";
    xqtest::writeFile(home / "g1.txt", "");
    xqtest::writeFile(home / "g2.txt", "");
    struct Case {
        std::string text;
        Strings expected;
    } cases[] = {
        {"$(touch " + marker + ")", {}},
        {"`touch " + marker + "`", {}},
        {"\"$(touch " + marker + ")\"", {}},
        {"$HOME ${HOME} $[1+2]", {"$HOME", "${HOME}", "$[1+2]"}},
        {home.path() + "/g*.txt ~/x {a,b}", {home.path() + "/g*.txt", "~/x", "{a,b}"}},
        {"a; touch " + marker, {}},
        {"a && touch " + marker + " | cat", {}},
        {"$(touch " + marker, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(parseFilePaths(c.text), c.expected) << c.text;
    // After all the cases the marker file must still be missing, which shows that no substitution
    // or command ran.
    EXPECT_FALSE(xqtest::fileExists(marker));
}

TEST(ParseFilePaths, ReadsBackEveryQuotedPath) {
    const Strings paths = {
        "/plain/path", "/with space/x",
        "it's",        "'",
        "''",          "\\",
        "a\\b",        "\"quoted\"",
        "$(rm -rf ~)", "`id`",
        "$HOME",       "*",
        "-n",          "--",
        "~",           "tab\there",
        "semi;colon",  "amp&",
        "pipe|",       "<redir>",
        "#hash",       "ünïcödé/路径/🙂",
        "!bang",       "{a,b}",
        "a=b",         " leading and trailing ",
        "line\nfeed",  "}",
        "(x)",         "a # b",
    };
    // For every path, quoting it and parsing it again must give exactly that one path. This
    // includes quotes, line breaks, shell syntax and non-ASCII text.
    for (const auto& path : paths) EXPECT_EQ(parseFilePaths(shellFilePath(path)), Strings{path}) << path;
}

namespace {
struct LogCapture {
    // Turns on XQ_LOG_RELEASE and starts capturing standard error. text() must be called once to
    // end the capture and turn the flag off again.
    LogCapture() {
        XQ_LOG_RELEASE = true;
        testing::internal::CaptureStderr();
    }
    std::string text() {
        XQ_LOG_RELEASE = false;
        return testing::internal::GetCapturedStderr();
    }
};
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
}  // namespace

TEST(CommandLogs, NameTheCommandAndItsOutcome) {
    xqtest::TempHome home;
    struct Case {
        std::function<void()> run;
        std::vector<std::string> expected;
        std::vector<std::string> absent;
    } cases[] = {
        {[] {
             // The argus are not part of the logged command text, which is why "a b" must be
             // absent.
             ExecuteCMD("echo $0-$1", Strings{"a", "b"});
         },
         {"✅ cmd '/bin/bash -c echo $0-$1' 执行成功:\na-b"},
         {"a b"}},
        {[] { ExecuteCMD("exit 3"); }, {"❌ cmd '/bin/bash -c exit 3' 执行失败: \n"}, {}},
        {[] { ExecuteCMD("echo oops >&2; exit 1"); },
         {"❌ cmd '/bin/bash -c echo oops >&2; exit 1' 执行失败: oops"},
         {}},
        {[] {
             ExecuteCustomCMD("/bin/echo", {"x", "y"});
         },
         {"✅ custom cmd '/bin/echo x y' 执行成功:\nx y"},
         {}},
        {[] { ExecuteCustomCMD("/nonexistent/tool", {"a"}); },
         {"❌ custom cmd '/nonexistent/tool a' 发生错误: The file “tool” doesn’t exist."},
         {}},
        {[&] { EXPECT_FALSE(OpenFilePath(home / "no such.txt")); },
         {"OpenFilePath: " + (home / "no such.txt") + " error: The file " + (home / "no such.txt") +
          " does not exist.\n"},
         {}},
    };
    // A fresh capture for each case keeps each case's log apart from the others.
    for (auto& c : cases) {
        LogCapture capture;
        c.run();
        std::string text = capture.text();
        for (const auto& e : c.expected) EXPECT_TRUE(contains(text, e)) << text;
        for (const auto& a : c.absent) EXPECT_FALSE(contains(text, a)) << text;
    }
}

TEST(OpenFilePath, OpensAnExistingApplicationBundle) {
    xqtest::TempHome home;
    std::string marker = home / "launched";
    // The bundle's executable is a script that touches the marker, so the file appearing proves
    // the bundle was launched.
    std::string bundle = xqtest::makeAppBundle(home / "Applications", "Opened", "cn.example.opened", "1.0", {},
                                               "#!/bin/sh\ntouch \"" + marker + "\"\n");
    EXPECT_TRUE(OpenFilePath(bundle));
    // Launching is asynchronous, so the loop runs until the marker appears or ten seconds pass.
    EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return xqtest::fileExists(marker); }, 10.0));
}

// A relaunch of a real application: the running instance starts a new one of its bundle and then
// ends; the new one runs on its own.
TEST(RestartApp, StartsANewInstanceThenEndsThisOne) {
    xqtest::TempHome home;
    std::string bundle = xqtest::makeAppBundle(home / "Apps", "Fixture", "com.example.Fixture");
    std::string executable = bundle + "/Contents/MacOS/Fixture";
    // The fixture program replaces the bundle's executable, so a relaunch starts that same program
    // again from the bundle.
    std::filesystem::copy_file(XQ_FIXTURE_APP, executable, std::filesystem::copy_options::overwrite_existing);
    std::string log = home / "instances.log";
    // The first instance runs to its end with the log path in its environment, and each instance
    // appends its own lines to that log.
    auto first = xqtest::runProgram({executable}, {{"XQ_FIXTURE_LOG", log}});
    EXPECT_EQ(first.status, 0) << first.error;
    auto lines = [&] {
        std::vector<std::string> result;
        std::istringstream in(xqtest::readFile(log).value_or(""));
        for (std::string line; std::getline(in, line);) result.push_back(line);
        return result;
    };
    // Counts the log lines that start with "start ", one line per instance.
    auto started = [&] {
        auto all = lines();
        return std::count_if(all.begin(), all.end(), [](const std::string& l) { return l.starts_with("start "); });
    };
    // The new instance keeps running after the first has ended, so the loop waits up to thirty
    // seconds for a second start line.
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return started() >= 2; }, 30.0))
        << xqtest::readFile(log).value_or("");
    auto all = lines();
    ASSERT_FALSE(all.empty());
    // The first line is the first instance's start line. substr(6) drops the six characters of
    // "start " and leaves its pid.
    std::string firstPid = all[0].substr(6);
    // The first instance asked for the new one before it began to end.
    EXPECT_NE(std::find(all.begin(), all.end(), "terminating " + firstPid), all.end());
    std::vector<std::string> others;
    // Every other start line belongs to a relaunched instance. Exactly one is expected, and its
    // pid must differ from the first.
    for (const auto& line : all)
        if (line.starts_with("start ") && line != all[0]) others.push_back(line.substr(6));
    ASSERT_EQ(others.size(), 1u) << "exactly one new instance";
    EXPECT_NE(others[0], firstPid);
}
