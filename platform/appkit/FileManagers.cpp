/*
 * Decides whether the front client is a file manager by comparing its instance and class names,
 * both lowercased, against a list of names. The list is the built-in one unless the standard user
 * defaults hold an array under the key, and it is read again on every call.
 */
#include "platform/appkit/FileManagers.h"

#include <algorithm>

#include "platform/foundation/Unicode.h"
#include "platform/foundation/UserDefaults.h"

namespace platform {

namespace {

constexpr const char* kFileManagersKey = "XQFileManagerWindowClasses";
// Longer class names are not file managers; the cap keeps a hostile list small.
constexpr std::size_t kMaxClassName = 256;
constexpr std::size_t kMaxClasses = 64;

}  // namespace

const std::vector<std::string>& FileManagers::defaultClasses() {
    static const std::vector<std::string> classes = {"pcmanfm", "thunar", "org.gnome.nautilus", "nautilus", "nemo",
                                                     "caja",    "dolphin"};
    return classes;
}

std::vector<std::string> FileManagers::classes() {
    auto defaults = UserDefaults::standard();
    if (!defaults) return defaultClasses();
    Value stored = defaults->object(kFileManagersKey);
    const Array* list = stored.array();
    if (!list) return defaultClasses();
    std::vector<std::string> classes;
    for (const auto& item : *list) {
        const std::string* name = item.string();
        // Entries that are not strings, empty or too long are skipped, and reading stops at the
        // cap. A stored array with no usable entries gives an empty list, not the defaults, so
        // then no client is a file manager.
        if (!name || name->empty() || name->size() > kMaxClassName) continue;
        classes.push_back(asciiLowercase(*name));
        if (classes.size() == kMaxClasses) break;
    }
    return classes;
}

bool FileManagers::contains(const FrontClient& client) {
    // A client with neither name can never match, so the defaults lookup is skipped.
    if (client.instance.empty() && client.className.empty()) return false;
    std::string instance = asciiLowercase(client.instance), className = asciiLowercase(client.className);
    auto names = classes();
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& name) { return name == instance || name == className; });
}

}  // namespace platform
