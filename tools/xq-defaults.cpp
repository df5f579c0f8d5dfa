// xq-defaults: reads and writes preference domains from a terminal, the way `defaults` does.
//
//   xq-defaults read DOMAIN [KEY]          prints the domain (or one value) as JSON
//   xq-defaults write DOMAIN KEY JSON      stores a value given as JSON and synchronises
//   xq-defaults delete DOMAIN KEY          removes a key and synchronises
//
// DOMAIN is a suite name (an app group such as Q7T3VN5XK2.group.cn.holmquay.Torvane, or a bundle
// identifier) or NSGlobalDomain (also written -g). A value to write must be UTF-8 and, as JSON, nested
// at most 512 levels deep; other text that is not JSON is stored as the text itself. Changing the
// global "AppleInterfaceStyle" tells every process through "AppleInterfaceThemeChangedNotification".
//
// Called by the name `defaults` (the link in the tools' `xq-system-tools` folder, which the library puts
// at the front of its children's PATH), `read DOMAIN KEY` prints a text, number or bool as `defaults`
// does (plain, bools as 1 or 0), so command lines written for that tool work unchanged.

#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <iostream>
#include <string>

#include "platform/foundation/JSON.h"
#include "platform/foundation/URL.h"  // isValidUTF8
#include "platform/foundation/UserDefaults.h"

using platform::Value;

namespace {

std::shared_ptr<platform::UserDefaults> open(const std::string& domain) {
    if (domain == "NSGlobalDomain" || domain == "-g") return platform::UserDefaults::globalDomain();
    return platform::UserDefaults::suite(domain);
}

// A single value the way `defaults read` prints it; absent for containers, which stay JSON.
std::optional<std::string> plainText(const Value& value) {
    if (const std::string* text = value.string()) return *text;
    if (const bool* flag = value.boolValue()) return std::string(*flag ? "1" : "0");
    if (value.isNumber()) return platform::jsonText(value);
    return std::nullopt;
}

int usage() {
    std::cerr << "usage: xq-defaults read DOMAIN [KEY] | write DOMAIN KEY JSON | delete DOMAIN KEY\n";
    return 2;
}

int run(int argc, char** argv) {
    if (argc < 3) return usage();
    for (int i = 2; i < argc; ++i)
        if (!platform::isValidUTF8(argv[i])) {
            std::cerr << "xq-defaults: an argument is not UTF-8 text\n";
            return 1;
        }
    bool asDefaults = std::filesystem::path(argv[0]).filename() == "defaults";
    std::string verb = argv[1];
    auto defaults = open(argv[2]);
    if (!defaults) {
        std::cerr << "xq-defaults: not a preferences domain: " << argv[2] << "\n";
        return 1;
    }
    if (verb == "read" && (argc == 3 || argc == 4)) {
        Value value = argc == 4 ? defaults->object(argv[3]) : Value(defaults->persistentDomain());
        if (value.isAbsent()) {
            if (argc == 4)
                std::cerr << "The domain/default pair of ("
                          << (std::string(argv[2]) == "-g" ? "kCFPreferencesAnyApplication" : argv[2]) << ", "
                          << argv[3] << ") does not exist\n";
            else
                std::cerr << "Domain " << argv[2] << " does not exist\n";
            return 1;
        }
        if (asDefaults && argc == 4) {
            if (auto text = plainText(value)) {
                std::cout << *text << "\n";
                return 0;
            }
        }
        std::cout << platform::jsonText(value) << "\n";
        return 0;
    }
    if (verb == "write" && argc == 5) {
        // Text that is not JSON is stored as the text itself, as `defaults write` does; text that is
        // not UTF-8, or JSON nested too deep, is refused.
        platform::JSONError error;
        std::optional<Value> parsed = platform::parseJSON(argv[4], Value(), &error);
        if (!parsed && error.kind != platform::JSONError::Kind::NotJSON) {
            std::cerr << "xq-defaults: cannot store that value: " << error.message << "\n";
            return 1;
        }
        Value value = parsed.value_or(Value(std::string(argv[4])));
        if (value.isAbsent() || !defaults->set(argv[3], value)) {
            std::cerr << "xq-defaults: cannot store that value\n";
            return 1;
        }
        return defaults->synchronize() ? 0 : 1;
    }
    if (verb == "delete" && argc == 4) {
        defaults->removeObject(argv[3]);
        return defaults->synchronize() ? 0 : 1;
    }
    return usage();
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "xq-defaults: " << e.what() << "\n";
        return 1;
    }
}
