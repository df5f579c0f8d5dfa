#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>

#include "XQKit/XQLanguage.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/UserResponses.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "support/TestSupport.h"

using namespace XQKit;
using platform::Array;
using platform::UserDefaults;
using platform::UserResponse;
using platform::UserResponses;
using platform::Value;

namespace {

std::vector<std::string> linesOf(const std::string& path) {
    std::vector<std::string> result;
    std::istringstream in(xqtest::readFile(path).value_or(""));
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}

// A copy of the fixture application in its own bundle, with the given ".lproj" folders.
std::string makeFixtureBundle(const xqtest::TempHome& home, const std::vector<std::string>& localizations) {
    std::string bundle = xqtest::makeAppBundle(home / "Apps", "Lang", "com.example.Lang");
    std::filesystem::copy_file(XQ_FIXTURE_APP, bundle + "/Contents/MacOS/Lang",
                               std::filesystem::copy_options::overwrite_existing);
    for (const auto& name : localizations)
        std::filesystem::create_directories(bundle + "/Contents/Resources/" + name + ".lproj");
    return bundle;
}

// The environment of a child that names no language of its own unless told to.
std::map<std::string, std::string> languageEnvironment(const std::string& language) {
    return {{"LANGUAGE", language}, {"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANG", ""}};
}

}  // namespace

TEST(XQLanguage, TheListIsFixedAndInRawOrder) {
    struct Row {
        LanguageType type;
        std::string code, title;
    };
    const std::vector<Row> rows{
        {LanguageType::followSystem, "", "Follow The System"},
        {LanguageType::simplifiedChinese, "zh-Hans", "简体中文"},
        {LanguageType::traditionalChinese, "zh-Hant", "繁體中文"},
        {LanguageType::english, "en", "English"},
        {LanguageType::japanese, "ja", "日本語"},
        {LanguageType::korean, "ko", "한국어"},
        {LanguageType::french, "fr", "Français"},
        {LanguageType::spanish, "es", "Español"},
        {LanguageType::portuguese, "pt-PT", "Português"},
        {LanguageType::german, "de", "Deutsch"},
    };
    xqtest::ScopedEnv language("LANGUAGE", "en");
    auto all = XQLanguage::allLanguages();
    ASSERT_EQ(all.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(all[i]->languageType, rows[i].type) << i;
        EXPECT_EQ(all[i]->code, rows[i].code) << i;
        EXPECT_EQ(all[i]->title, rows[i].title) << i;
        EXPECT_EQ(XQLanguage::code(rows[i].type), rows[i].code) << i;
        EXPECT_EQ(LanguageTypeFromRaw(static_cast<std::uint8_t>(i)), rows[i].type) << i;
    }
    // New entries on each call: changing one leaves the next list as it was.
    all[3]->title = "changed";
    EXPECT_EQ(XQLanguage::allLanguages()[3]->title, "English");
    EXPECT_NE(XQLanguage::allLanguages()[3], XQLanguage::allLanguages()[3]);
    for (int raw : {10, 11, 200, 255}) EXPECT_FALSE(LanguageTypeFromRaw(static_cast<std::uint8_t>(raw))) << raw;
}

// A model made from a raw value outside the table (cast without `LanguageTypeFromRaw`) reads nothing
// past the table: it is the model for following the system, and choosing it stores no language code.
TEST(XQLanguage, AModelOfAnOutOfRangeValueFollowsTheSystem) {
    xqtest::ScopedEnv language("LANGUAGE", "en");
    for (int raw : {10, 128, 255}) {
        XQLanguageModel model(static_cast<LanguageType>(raw));
        EXPECT_EQ(model.languageType, LanguageType::followSystem) << raw;
        EXPECT_EQ(model.code, "") << raw;
        EXPECT_EQ(model.title, "Follow The System") << raw;
    }
}

TEST(XQLanguage, StoringTheChoiceAndThePrompt) {
    struct Case {
        std::string name;
        std::optional<Array> stored;  // "AppleLanguages" before
        bool byModel;                 // set(language, from, ...) rather than set(type, restart, ...)
        LanguageType type;
        LanguageType from;  // byModel only
        bool restart;       // by type only
        std::optional<int> answer;
        std::optional<Array> expected;      // "AppleLanguages" after
        std::optional<bool> beforeRestart;  // what the callback got; absent: not called
    };
    xqtest::ScopedEnv language("LANGUAGE", "en");
    const Array ja{Value("ja")};
    const std::vector<Case> cases{
        {"same as in use: nothing", ja, true, LanguageType::english, LanguageType::english, false, std::nullopt, ja,
         std::nullopt},
        {"model, cancel keeps the choice", ja, true, LanguageType::german, LanguageType::japanese, false, 1,
         Array{Value("de")}, false},
        {"follow system without prompt", ja, false, LanguageType::followSystem, LanguageType::english, false,
         std::nullopt, std::nullopt, std::nullopt},
        {"type without prompt", std::nullopt, false, LanguageType::portuguese, LanguageType::english, false,
         std::nullopt, Array{Value("pt-PT")}, std::nullopt},
        {"type with prompt, cancelled", std::nullopt, false, LanguageType::korean, LanguageType::english, true, 1,
         Array{Value("ko")}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        xqtest::TempHome home;
        UserResponses::shared().reset();
        auto defaults = UserDefaults::standard();
        defaults->set("AppleLanguages", c.stored ? Value(*c.stored) : Value());
        ASSERT_TRUE(defaults->synchronize());
        if (c.answer) UserResponses::shared().answer(UserResponse::button(*c.answer));
        std::optional<bool> got;
        auto before = [&](bool restart) { got = restart; };
        if (c.byModel)
            XQLanguage::set(XQLanguageModel(c.type), c.from, before);
        else
            XQLanguage::set(c.type, c.restart, before);
        EXPECT_EQ(got, c.beforeRestart);
        auto presented = UserResponses::shared().presented();
        ASSERT_EQ(presented.size(), c.answer ? 1u : 0u);
        if (c.answer) {
            EXPECT_EQ(presented[0].kind, "alert");
            EXPECT_EQ(presented[0].buttons, (std::vector<std::string>{"Restart", "Cancel"}));
        }
        EXPECT_FALSE(platform::Application::shared()->isTerminating());
        // Written to disk at once: the file itself holds the choice.
        auto onDisk = UserDefaults::standard()->persistentDomain();
        auto found = onDisk.find("AppleLanguages");
        if (c.expected) {
            ASSERT_NE(found, onDisk.end());
            EXPECT_EQ(found->second, Value(*c.expected));
        } else {
            EXPECT_EQ(found, onDisk.end());
        }
    }
    UserResponses::shared().reset();
}

// The language a real process runs in, as it reads the preferences and its environment at start.
TEST(XQLanguage, CurrentTypeOfAStartedApplication) {
    struct Case {
        std::string name;
        std::optional<Array> own, global;
        std::string language;  // LANGUAGE
        std::vector<std::string> localizations;
        int expected;
    };
    const std::vector<Case> cases{
        {"own preference", Array{Value("ja")}, std::nullopt, "en", {"en", "ja", "fr"}, 4},
        {"own before global", Array{Value("fr")}, Array{Value("ja")}, "en", {"en", "ja", "fr"}, 6},
        {"global domain", std::nullopt, Array{Value("zh-Hans")}, "en", {"en", "zh-Hans"}, 1},
        {"following an English system", std::nullopt, std::nullopt, "en_US.UTF-8", {"en", "de"}, 3},
        {"environment", std::nullopt, std::nullopt, "de_DE.UTF-8", {"en", "de"}, 9},
        {"a code not in the list", Array{Value("pt-BR")}, std::nullopt, "en", {"en", "pt-BR"}, 0},
        {"no folder for the choice: the development region", Array{Value("ko")}, std::nullopt, "en", {"en"}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        xqtest::TempHome home;
        std::string bundle = makeFixtureBundle(home, c.localizations);
        if (c.own)
            xqtest::writePlist(home / "Library/Preferences/com.example.Lang.plist", {{"AppleLanguages", *c.own}});
        if (c.global)
            xqtest::writePlist(home / "Library/Preferences/.GlobalPreferences.plist", {{"AppleLanguages", *c.global}});
        auto run = xqtest::runProgram({bundle + "/Contents/MacOS/Lang", "language"}, languageEnvironment(c.language));
        ASSERT_EQ(run.status, 0) << run.error;
        EXPECT_NE(run.output.find("currentType=" + std::to_string(c.expected) + "\n"), std::string::npos) << run.output;
    }
}

// The choice and the relaunch with real processes: the first instance runs in English, chooses the
// language, is answered, and either relaunches (the new process runs in the chosen language) or keeps
// the choice for the next launch.
TEST(XQLanguage, RelaunchRunsTheNewProcessInTheChosenLanguage) {
    xqtest::TempHome home;
    std::string bundle = makeFixtureBundle(home, {"en", "zh-Hans"});
    std::string executable = bundle + "/Contents/MacOS/Lang";
    std::string log = home / "instances.log";
    auto env = languageEnvironment("en");
    env["XQ_FIXTURE_LOG"] = log;
    env["XQ_FIXTURE_LANGUAGE"] = "1";
    env["XQ_FIXTURE_ANSWER"] = "0";
    auto first = xqtest::runProgram({executable}, env);
    ASSERT_EQ(first.status, 0) << first.error;
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return linesOf(log).size() >= 4; }, 30.0))
        << xqtest::readFile(log).value_or("");
    auto lines = linesOf(log);
    ASSERT_EQ(lines.size(), 4u);
    std::string pid = lines[0].substr(6, lines[0].rfind(' ') - 6);
    EXPECT_EQ(lines[0], "start " + pid + " 3");
    EXPECT_EQ(lines[1], "beforeRestart true");
    // The new instance and the ending of the first one run side by side.
    std::vector<std::string> rest{lines[2], lines[3]};
    std::sort(rest.begin(), rest.end());
    EXPECT_TRUE(rest[0].starts_with("start ") && rest[0].ends_with(" 1")) << rest[0];
    EXPECT_NE(rest[0], "start " + pid + " 1");
    EXPECT_EQ(rest[1], "terminating " + pid);
    // Its texts come from the chosen language's tables.
    auto facts = xqtest::runProgram({executable, "language"}, languageEnvironment("en"));
    EXPECT_NE(facts.output.find("Restart=重启\n"), std::string::npos) << facts.output;
}

TEST(XQLanguage, CancelledRelaunchKeepsTheChoiceForTheNextLaunch) {
    xqtest::TempHome home;
    std::string bundle = makeFixtureBundle(home, {"en", "ja"});
    std::string executable = bundle + "/Contents/MacOS/Lang";
    std::string log = home / "instances.log";
    auto env = languageEnvironment("en");
    env["XQ_FIXTURE_LOG"] = log;
    env["XQ_FIXTURE_LANGUAGE"] = "4";
    env["XQ_FIXTURE_ANSWER"] = "1";
    auto first = xqtest::runProgram({executable}, env);
    ASSERT_EQ(first.status, 0) << first.error;
    // No relaunch was asked for, so the log is complete once the first instance has ended.
    auto lines = linesOf(log);
    ASSERT_EQ(lines.size(), 2u) << xqtest::readFile(log).value_or("");
    EXPECT_TRUE(lines[0].ends_with(" 3"));
    EXPECT_EQ(lines[1], "beforeRestart false");
    auto next = xqtest::runProgram({executable, "language"}, languageEnvironment("en"));
    EXPECT_NE(next.output.find("currentType=4\n"), std::string::npos) << next.output;
}
