#pragma once

// The application's interface language: a choice from a fixed list, or following the system. The
// choice is the per-application "AppleLanguages" preference (one code, or absent to follow the
// system), which the platform reads when the application starts; after storing it the user is
// offered a relaunch. Nothing switches at run time.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace XQKit {

enum class LanguageType : std::uint8_t {
    followSystem = 0,
    simplifiedChinese = 1,
    traditionalChinese = 2,
    english = 3,
    japanese = 4,
    korean = 5,
    french = 6,
    spanish = 7,
    portuguese = 8,
    german = 9,
};

// The value of a raw byte; absent outside 0 to 9.
std::optional<LanguageType> LanguageTypeFromRaw(std::uint8_t raw);

class XQLanguageModel {
public:
    // A value outside 0 to 9 makes the model for `followSystem`.
    explicit XQLanguageModel(LanguageType type);

    LanguageType languageType;
    std::string code;
    std::string title;
};
using XQLanguageModelPtr = std::shared_ptr<XQLanguageModel>;

class XQLanguage {
public:
    using BeforeRestartHandler = std::function<void(bool)>;

    // Ten new entries, in raw-value order.
    static std::vector<XQLanguageModelPtr> allLanguages();
    // The language the application runs in; followSystem only when it is none of the nine.
    static LanguageType currentType();
    // The code of `type`; empty for followSystem.
    static std::string code(LanguageType type);
    // Nothing when `language` is the one in use (`from`); otherwise stores it and offers the relaunch.
    static void set(const XQLanguageModel& language, LanguageType from, BeforeRestartHandler beforeRestart = {});
    // Always stores `languageType`; offers the relaunch only when `restart` is true.
    static void set(LanguageType languageType, bool restart, BeforeRestartHandler beforeRestart = {});

    XQLanguage() = delete;
};

}  // namespace XQKit
