/*
 * Turns POSIX locale names from the environment into locale identifiers, and asks ICU for the
 * region part of an identifier; `current` reads the environment again on every call.
 */
#include "platform/foundation/Locale.h"

#include <unicode/locid.h>

#include <cstdlib>

namespace platform {

std::string localeIdentifierFromPOSIXName(std::string_view name) {
    std::string_view options;
    // The "@" part is cut off before the encoding is looked for, so a dot inside the options is
    // never taken for one: "de_DE.UTF-8@euro" gives "de_DE", and "en_GB.UTF-8@fw=sun" gives
    // "en_GB@fw=sun".
    if (auto at = name.find('@'); at != std::string_view::npos) {
        options = name.substr(at);
        name = name.substr(0, at);
    }
    if (auto dot = name.find('.'); dot != std::string_view::npos) name = name.substr(0, dot);
    if (name.empty() || name == "C" || name == "POSIX") return "en_US_POSIX";
    std::string identifier(name);
    // "@euro" and the like are POSIX modifiers; "@calendar=..." and "@fw=..." are locale keywords.
    if (options.find('=') != std::string_view::npos) identifier += options;
    return identifier;
}

Locale Locale::current() {
    for (const char* variable : {"LC_ALL", "LC_TIME", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value && *value) return Locale(localeIdentifierFromPOSIXName(value));
    }
    return posix();
}

std::optional<std::string> Locale::regionCode() const {
    icu::Locale locale(identifier_.c_str());
    const char* country = locale.getCountry();
    if (locale.isBogus() || !country || !*country) return std::nullopt;
    return std::string(country);
}

}  // namespace platform
