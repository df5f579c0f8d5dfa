// Scripts shipped with an application: installing them into the scripts folder through the panel
// (real folders and files), and running a handler with typed arguments through a real interpreter
// process that echoes the event it was handed, in and outside the sandbox.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <memory>

#include "XQKit/XQAppleScript.h"
#include "platform/appkit/UserResponses.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/RunLoop.h"
#include "support/InterfaceSupport.h"
#include "support/TestSupport.h"

using namespace platform;
using namespace XQKit;

namespace {

// Each test gets an app bundle with two scripts in its resources, installed as the main bundle.
class AppleScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        UserResponses::shared().reset();
        app = xqtest::makeAppBundle(home / "Apps", "Scripted", "org.xqkit.Scripted");
        resources = app + "/Contents/Resources";
        xqtest::writeFile(resources + "/Finder.scpt", "bundled Finder");
        xqtest::writeFile(resources + "/Mail.scpt", "bundled Mail");
        Bundle::setMainForTesting(Bundle::withPath(app));
    }
    void TearDown() override {
        Bundle::setMainForTesting(nullptr);
        UserResponses::shared().reset();
    }

    struct Outcome {
        bool called = false;
        std::optional<AppleEventDescriptor> result;
        std::optional<std::string> error;
    };
    // Starts executeScript and runs the main loop until the completion arrives, then returns what
    // it reported.
    Outcome run(const std::string& file, const std::optional<std::string>& handler,
                const std::optional<Array>& arguments) {
        Outcome outcome;
        XQAppleScript::executeScript(file, handler, arguments,
                                     [&](std::optional<AppleEventDescriptor> result, std::optional<std::string> error) {
                                         outcome.called = true;
                                         outcome.result = std::move(result);
                                         outcome.error = std::move(error);
                                     });
        // The expectation fails the test if the loop stops before the completion has run.
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return outcome.called; }));
        return outcome;
    }
    // The scripts folder is named after the bundle identifier.
    std::string folder() const { return home / "Library/Application Scripts/org.xqkit.Scripted"; }

    xqtest::TempHome home;
    // Runs scripts through an echo tool. It replies with a list of the handler name, the typed
    // arguments and the script file's contents.
    xqtest::ScopedEnv interpreter{"XQ_TOOL_OSASCRIPT", std::string(XQ_SCRIPT_ECHO)};
    xqtest::InterfaceScope interface;
    std::string app, resources;
};

// Collects the type code of each item in a descriptor list.
std::vector<std::string> typeCodes(const AppleEventDescriptor& list) {
    std::vector<std::string> codes;
    for (const auto& item : list.items()) codes.push_back(item.typeCode());
    return codes;
}

TEST_F(AppleScriptTest, ArgumentsCrossTheProcessBoundaryTypedAndInOrder) {
    // An unset sandbox variable makes the code run the bundled script directly.
    xqtest::ScopedEnv outside("APP_SANDBOX_CONTAINER_ID", std::nullopt);
    URL file = URL::fileURLWithPath("/tmp/x.txt");
    Date when = Date::fromUnixTime(1700000000);
    // There are eight values, but only seven type codes are expected: the dictionary is dropped,
    // and 1 << 40 does not fit 32 bits, so it goes as a double.
    Array arguments{Value("a text"),
                    Value(true),
                    Value(3),
                    Value(2.5),
                    Value(when),
                    Value(file),
                    Value(Dictionary{}),
                    Value(std::int64_t{1} << 40)};
    auto outcome = run("Finder", "greet", arguments);
    ASSERT_TRUE(outcome.result) << outcome.error.value_or("");
    EXPECT_FALSE(outcome.error);
    const auto& echoed = outcome.result->items();
    ASSERT_EQ(echoed.size(), 3u);
    EXPECT_EQ(echoed[0].stringValue(), "greet");
    EXPECT_EQ(typeCodes(echoed[1]), (std::vector<std::string>{"utxt", "bool", "long", "doub", "ldt ", "furl", "doub"}))
        << "the dictionary is skipped; a whole number beyond 32 bits goes as a double";
    EXPECT_EQ(echoed[1].items()[0].stringValue(), "a text");
    EXPECT_EQ(*echoed[1].items()[1].value().boolValue(), true);
    EXPECT_EQ(echoed[1].items()[2].value().integerValue(), 3);
    EXPECT_EQ(echoed[1].items()[3].value().doubleValue(), 2.5);
    EXPECT_EQ(*echoed[1].items()[4].value().date(), when);
    EXPECT_EQ(echoed[1].items()[5].value().url()->path(), "/tmp/x.txt");
    EXPECT_EQ(echoed[2].stringValue(), "bundled Finder") << "run straight from the bundle";
}

TEST_F(AppleScriptTest, DirectRunsOutsideTheSandbox) {
    xqtest::ScopedEnv outside("APP_SANDBOX_CONTAINER_ID", std::nullopt);
    struct Case {
        const char* file;
        std::optional<std::string> handler;
        bool result;
    };
    // A script file name has ".scpt" added only when it lacks it.
    const Case cases[] = {
        {"Finder", "f", true},            // ".scpt" is added
        {"Finder.scpt", "f", true},       // and not added twice
        {"Finder", std::nullopt, false},  // no handler: nothing runs
        {"Finder", "", false},
        {"Missing", "f", false},
        {"../Resources/Finder", "f", false},  // never looked for outside the resources by path
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        auto outcome = run(c.file, c.handler, std::nullopt);
        EXPECT_EQ(outcome.result.has_value(), c.result);
        // A case that does not run gives neither a result nor an error.
        EXPECT_FALSE(outcome.error);
        if (c.result) {
            EXPECT_EQ(outcome.result->items().at(2).stringValue(), "bundled Finder");
        }
    }
}

TEST_F(AppleScriptTest, SandboxedRunsTheInstalledCopyAsATask) {
    // With the sandbox variable set, the script is run from the installed copy in the scripts
    // folder as a separate task.
    xqtest::ScopedEnv inside("APP_SANDBOX_CONTAINER_ID", std::string("org.xqkit.Scripted"));
    xqtest::writeFile(folder() + "/Finder.scpt", "installed Finder");
    xqtest::writeFile(folder() + "/Broken.scpt", "fail: no such handler");
    auto outcome = run("Finder", "f", Array{Value(1)});
    ASSERT_TRUE(outcome.result);
    EXPECT_EQ(outcome.result->items().at(2).stringValue(), "installed Finder");
    EXPECT_EQ(typeCodes(outcome.result->items().at(1)), std::vector<std::string>{"long"});

    // Without a handler the sandboxed path still runs the script's default handler, and the echoed
    // name is null.
    auto plain = run("Finder", std::nullopt, std::nullopt);
    ASSERT_TRUE(plain.result) << "the default handler runs";
    EXPECT_EQ(plain.result->items().at(0).type(), AppleEventDescriptor::Type::Null);

    // The contents of this script make the echo tool fail, and its message comes back as the error
    // with no result.
    auto broken = run("Broken", "f", std::nullopt);
    EXPECT_FALSE(broken.result);
    EXPECT_EQ(broken.error, "fail: no such handler");
}

TEST_F(AppleScriptTest, SandboxedMissingScriptIsInstalledFirstThenRun) {
    xqtest::ScopedEnv inside("APP_SANDBOX_CONTAINER_ID", std::string("org.xqkit.Scripted"));
    auto& user = UserResponses::shared();
    // The script is not installed yet, so the code first asks to install it. The alert's first
    // button is followed by the panel choosing the scripts folder.
    user.answer(UserResponse::button(0));                                   // "Install"
    user.answer(UserResponse::ok({URL::fileURLWithPath(folder(), true)}));  // the folder
    auto outcome = run("Mail", "send", Array{Value("hi")});
    ASSERT_TRUE(outcome.result);
    EXPECT_EQ(outcome.result->items().at(2).stringValue(), "bundled Mail");
    // The bundled copy is installed before it is run.
    EXPECT_EQ(xqtest::readFile(folder() + "/Mail.scpt"), "bundled Mail");
}

TEST_F(AppleScriptTest, InstallingReplacesCopiesAndKeepsGoingPastFailures) {
    xqtest::writeFile(folder() + "/Finder.scpt", "old Finder");
    // A resource that cannot be copied (not a regular file), over an installed copy.
    ASSERT_EQ(::mkfifo((resources + "/Pipe.scpt").c_str(), 0600), 0);
    xqtest::writeFile(folder() + "/Pipe.scpt", "installed Pipe");
    bool done = false, result = true;
    testing::internal::CaptureStdout();
    UserResponses::shared().answer(UserResponse::ok({URL::fileURLWithPath(folder(), true)}));
    // The list mixes a file to replace, a missing name, a name that climbs out of the folder, the
    // pipe and a normal file, so that each path of the copy loop is exercised.
    XQAppleScript::beginInstallScripts({"Finder.scpt", "Missing.scpt", "../Mail.scpt", "Pipe.scpt", "Mail.scpt"},
                                       [&](bool ok) {
                                           done = true;
                                           result = ok;
                                       });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return done; }));
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(result) << "a missing name makes the whole result false";
    // Only the start of the line is fixed, because the cause's wording follows it.
    EXPECT_EQ(printed.rfind("Failed to copy Pipe.scpt: ", 0), 0u) << printed;
    EXPECT_EQ(xqtest::readFile(folder() + "/Pipe.scpt"), "installed Pipe") << "a failed copy keeps the old one";
    EXPECT_EQ(*FileManager::defaultManager().contentsOfDirectory(folder()),
              (std::vector<std::string>{"Finder.scpt", "Mail.scpt", "Pipe.scpt"}))
        << "nothing half-made is left behind";
    EXPECT_EQ(xqtest::readFile(folder() + "/Finder.scpt"), "bundled Finder") << "the old copy is replaced";
    EXPECT_EQ(xqtest::readFile(folder() + "/Mail.scpt"), "bundled Mail") << "later names are still copied";
    // "../Mail.scpt" did not land in the parent folder.
    EXPECT_FALSE(xqtest::fileExists(home / "Library/Application Scripts/Mail.scpt"));
    // The name is checked exactly as given, inside the scripts folder only.
    EXPECT_TRUE(XQAppleScript::scriptFileHasInstalled("Finder.scpt"));
    EXPECT_FALSE(XQAppleScript::scriptFileHasInstalled("Finder")) << "no extension is added";
    EXPECT_FALSE(XQAppleScript::scriptFileHasInstalled(""));
    EXPECT_FALSE(XQAppleScript::scriptFileHasInstalled("../org.xqkit.Scripted/Finder.scpt"));
}

// A copy that fails says why, in the words of its own cause: a folder the user may not write to and
// a file that cannot grow (as on a full disk) read differently.
TEST_F(AppleScriptTest, ACopyFailureNamesItsCause) {
    struct Case {
        const char* name;
        std::function<std::shared_ptr<void>()> hinder;  // held while installing; null when it cannot be made
        std::string line;
    };
    const Case cases[] = {
        {"no permission",
         [this]() -> std::shared_ptr<void> {
             ::chmod(folder().c_str(), 0555);
             auto enforced = std::make_shared<xqtest::FilePermissionsEnforced>();
             return enforced->active() ? enforced : nullptr;
         },
         "Failed to copy Finder.scpt: “Finder.scpt” couldn’t be copied because you don’t have permission to access "
         "“org.xqkit.Scripted”."},
        {"a file that may not grow",
         [this]() -> std::shared_ptr<void> {
             // Larger than files may grow for the moment; the captured output stays far below it.
             xqtest::writeFile(resources + "/Finder.scpt", std::string(64 * 1024, 'x'));
             return std::make_shared<xqtest::FileSizeLimit>(16 * 1024);
         },
         "Failed to copy Finder.scpt: “Finder.scpt” couldn’t be copied because it is too large."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case makes sure the folder exists before it is hindered.
        FileManager::defaultManager().createDirectory(folder());
        bool done = false, result = true;
        std::string printed;
        {
            // The hindrance lives only in this block, so the limit or permission object is
            // released before the checks below.
            auto hindrance = c.hinder();
            if (!hindrance) GTEST_SKIP() << "file permissions cannot be enforced here";
            testing::internal::CaptureStdout();
            UserResponses::shared().answer(UserResponse::ok({URL::fileURLWithPath(folder(), true)}));
            XQAppleScript::beginInstallScripts({"Finder.scpt"}, [&](bool ok) {
                done = true;
                result = ok;
            });
            EXPECT_TRUE(RunLoop::main().runUntil([&] { return done; }));
            printed = testing::internal::GetCapturedStdout();
        }
        ::chmod(folder().c_str(), 0755);
        EXPECT_FALSE(result);
        EXPECT_EQ(printed, c.line + "\n");
        // A failed copy leaves no partial file behind.
        EXPECT_FALSE(xqtest::fileExists(folder() + "/Finder.scpt"));
    }
}

TEST_F(AppleScriptTest, ThePanelEndsInCancelWrongFolderOrReselect) {
    auto& user = UserResponses::shared();
    std::vector<bool> results;
    auto install = [&] {
        XQAppleScript::beginInstallScripts({"Finder.scpt"}, [&](bool ok) { results.push_back(ok); });
    };

    testing::internal::CaptureStdout();
    // The answer is queued before the panel opens, so the panel is cancelled at once.
    user.answer(UserResponse::cancel());
    install();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return results.size() == 1; }));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "User cancel install scripts\n");
    EXPECT_FALSE(results[0]);

    // Another folder: the alert offers "Reselect"; the second panel confirms the right folder.
    user.answer(UserResponse::ok({URL::fileURLWithPath(home / "Documents", true)}));
    user.answer(UserResponse::button(0));
    user.answer(UserResponse::ok({URL::fileURLWithPath(folder(), true)}));
    install();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return results.size() == 2; }));
    EXPECT_TRUE(results[1]);
    bool sawAlert = false;
    for (const auto& dialog : user.presented())
        if (dialog.kind == "alert") {
            sawAlert = true;
            EXPECT_EQ(dialog.title, "Tip");
            EXPECT_EQ(dialog.buttons, (std::vector<std::string>{"Reselect", "Cancel"}));
        }
    EXPECT_TRUE(sawAlert);

    // Another folder, then "Cancel": the request ends without an answer.
    user.answer(UserResponse::ok({}));
    user.answer(UserResponse::button(1));
    install();
    // Drains the queued answers and pending work, then checks that the cancelled request never
    // called back.
    RunLoop::main().runUntil([&] { return user.pendingAnswers() == 0; });
    RunLoop::main().runPending();
    EXPECT_EQ(results.size(), 2u);

    auto panel = OpenPanel::make();
    auto* delegate = &XQAppleScript::shared();
    // The panel delegate enables only the scripts folder itself, not other folders or the files
    // inside it.
    EXPECT_TRUE(delegate->panelShouldEnableURL(*panel, URL::fileURLWithPath(folder(), true)));
    EXPECT_FALSE(delegate->panelShouldEnableURL(*panel, URL::fileURLWithPath(home / "Documents", true)));
    EXPECT_FALSE(delegate->panelShouldEnableURL(*panel, URL::fileURLWithPath(folder() + "/Finder.scpt")));
    Bundle::setMainForTesting(Bundle::withPath(home.path()));
    EXPECT_FALSE(delegate->panelShouldEnableURL(*panel, URL::fileURLWithPath(folder(), true)))
        << "no folder: nothing is enabled";
}

TEST_F(AppleScriptTest, NoBundleIdentifierMeansNoFolder) {
    // A bundle at the bare home path has no identifier, so no scripts folder can be named.
    Bundle::setMainForTesting(Bundle::withPath(home.path()));
    testing::internal::CaptureStdout();
    bool answered = false, result = true;
    XQAppleScript::beginInstallScripts({"Finder.scpt"}, [&](bool ok) {
        answered = true;
        result = ok;
    });
    std::string output = testing::internal::GetCapturedStdout();
    // The callback ran before any run loop turn, so the failure is reported synchronously.
    EXPECT_TRUE(answered);
    EXPECT_FALSE(result);
    // Only the start of the printed message is fixed, because the reason follows it.
    EXPECT_EQ(output.rfind("获取脚本安装路径失败：", 0), 0u) << output;
    bool emptyListAnswered = false;
    // An empty list of names also answers false.
    XQAppleScript::installScripts({}, [&](bool ok) { emptyListAnswered = !ok; });
    EXPECT_TRUE(emptyListAnswered);
}

}  // namespace
