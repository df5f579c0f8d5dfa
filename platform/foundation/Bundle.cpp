/*
 * Locates bundle folders and answers questions about them from their Info.plist and resource
 * folders. The constructor decides once whether the bundle has a "Contents" folder and reads the
 * Info dictionary; the executable path, receipt URL and resource path all follow from whether
 * `path_` and `contents_` differ. Localised lookups run from preferredLanguages through
 * preferredLocalizations, which keeps only languages with a ".lproj" folder, to stringTable, which
 * parses .strings files with the tokenizer below and caches each language/table pair under
 * `tablesMutex_`. The main bundle and the desktop variant are process-wide state, each read and
 * written under its own lock.
 */
#include "platform/foundation/Bundle.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <mutex>

#include "platform/foundation/FileManager.h"
#include "platform/foundation/PathUtilities.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Unicode.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/runtime/Immortal.h"

namespace platform {

namespace {

// readlink does not add a terminating NUL, so the string is built from the returned length; a
// failure gives an empty path, which parentOf turns into ".", the current folder.
std::string executablePathOfProcess() {
    char buffer[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return {};
    return std::string(buffer, static_cast<std::size_t>(n));
}

// Examples: "/a/b" gives "/a", "/a" gives "/", and "a" (no slash) gives ".".
std::string parentOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// fileExists fills `directory` only as a side result, so a missing path and a plain file both
// answer false.
bool isDirectory(const std::string& path) {
    bool directory = false;
    return FileManager::defaultManager().fileExists(path, directory) && directory;
}

// Four hexadecimal digits at `i` (moved past them); false when they are not there.
bool readHex4(const std::string& s, std::size_t& i, char32_t& code) {
    // Checked before any digit is read, so a short escape near the end of the text fails instead
    // of reading past it.
    if (i + 4 > s.size()) return false;
    code = 0;
    for (std::size_t k = 0; k < 4; ++k) {
        int digit = hexDigitValue(s[i + k]);
        if (digit < 0) return false;
        // Accumulates big-endian: "00e9" gives 0, 0, 0xE, then 0xE9.
        code = code * 16 + static_cast<char32_t>(digit);
    }
    // `i` moves only on success; on failure it stays at the first digit.
    i += 4;
    return true;
}

// Reads a quoted or bare token of a .strings file; answers false on malformed input.
bool readToken(const std::string& s, std::size_t& i, std::string& out) {
    out.clear();
    if (i >= s.size()) return false;
    // A bare token is a run of letters, digits and `_ . - $ : /`; anything else, such as a stray
    // "=", ends it, and an empty run is malformed.
    if (s[i] != '"') {
        while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_' || s[i] == '.' ||
                                s[i] == '-' || s[i] == '$' || s[i] == ':' || s[i] == '/'))
            out += s[i++];
        return !out.empty();
    }
    ++i;
    while (i < s.size() && s[i] != '"') {
        char c = s[i++];
        if (c != '\\') {
            out += c;
            continue;
        }
        // A backslash as the last character leaves the quoted token unterminated.
        if (i >= s.size()) return false;
        char e = s[i++];
        switch (e) {
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case 'U':
            case 'u': {
                char32_t code = 0;
                if (!readHex4(s, i, code)) return false;
                // A character beyond the first plane is written as two escapes, a surrogate pair.
                char32_t low = 0;
                // Skips the backslash and the `u` of the second escape, so `next` points at its
                // four digits.
                std::size_t next = i + 2;
                // Worked example: "\UD83D\UDE00" gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A
                // high half without a valid low half is passed on unchanged and `i` stays put, so
                // the following escape is read on its own.
                if (code >= 0xD800 && code <= 0xDBFF && i + 1 < s.size() && s[i] == '\\' &&
                    (s[i + 1] == 'U' || s[i + 1] == 'u') && readHex4(s, next, low) && low >= 0xDC00 && low <= 0xDFFF) {
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    i = next;
                }
                appendUTF8(out, code);
                break;
            }
            // Any other escaped character stands for itself, so `\"` gives a quote and `\\` a
            // backslash.
            default: out += e;
        }
    }
    // Reaching the end without a closing quote makes the token malformed.
    if (i >= s.size()) return false;
    ++i;
    return true;
}

// An unclosed block comment swallows the rest of the text, which then reads as a clean end of
// input.
void skipSpaceAndComments(const std::string& s, std::size_t& i) {
    while (i < s.size()) {
        if (std::isspace(static_cast<unsigned char>(s[i]))) {
            ++i;
        } else if (s.compare(i, 2, "/*") == 0) {
            auto end = s.find("*/", i + 2);
            i = end == std::string::npos ? s.size() : end + 2;
        } else if (s.compare(i, 2, "//") == 0) {
            auto end = s.find('\n', i);
            i = end == std::string::npos ? s.size() : end + 1;
        } else {
            break;
        }
    }
}

std::string languageTagFromLocale(std::string locale) {
    // "zh_CN.UTF-8@x" -> "zh-Hans"; "en_US" -> "en-US"
    if (auto cut = locale.find_first_of(".@"); cut != std::string::npos) locale.erase(cut);
    // The codeset and modifier are cut first, so "C.UTF-8" also names no language.
    if (locale.empty() || locale == "C" || locale == "POSIX") return {};
    if (locale == "zh_CN" || locale == "zh_SG" || locale == "zh") return "zh-Hans";
    if (locale == "zh_TW" || locale == "zh_HK" || locale == "zh_MO") return "zh-Hant";
    for (char& c : locale)
        if (c == '_') c = '-';
    return locale;
}

}  // namespace

// A folder with a "Contents" subfolder is read as an application; any other folder is its own
// contents. `info_` stays empty and `hasInfo_` false unless Info.plist parses to a dictionary.
Bundle::Bundle(std::string path) : path_(std::move(path)) {
    contents_ = isDirectory(path_ + "/Contents") ? path_ + "/Contents" : path_;
    if (auto bytes = FileManager::defaultManager().contents(contents_ + "/Info.plist")) {
        if (auto value = PropertyList::parse(*bytes); value && value->dictionary()) {
            info_ = *value->dictionary();
            hasInfo_ = true;
        }
    }
}

namespace {

// A test's stand-in for the main bundle. Read on every `main()`: the flag keeps the common path to one
// relaxed load.
std::atomic<bool> gMainOverridden{false};
std::mutex gMainOverrideMutex;
std::shared_ptr<Bundle> gMainOverride;

}  // namespace

void Bundle::setMainForTesting(std::shared_ptr<Bundle> bundle) {
    std::lock_guard lock(gMainOverrideMutex);
    gMainOverride = std::move(bundle);
    // The flag is true only while an override is installed; passing null clears both.
    gMainOverridden.store(gMainOverride != nullptr);
}

std::shared_ptr<Bundle> Bundle::main() {
    // The relaxed load only decides whether to take the lock; the mutex orders the read of
    // `gMainOverride`. An override cleared between the two steps falls through to the real main
    // bundle.
    if (gMainOverridden.load(std::memory_order_relaxed)) {
        std::lock_guard lock(gMainOverrideMutex);
        if (gMainOverride) return gMainOverride;
    }
    // Computed once, on the first call without an override. Example: "/opt/X.app/Contents/MacOS/x"
    // has the folder ".../Contents/MacOS", and two parents up give "/opt/X.app".
    static const std::shared_ptr<Bundle> bundle = [] {
        std::string executable = executablePathOfProcess();
        std::string folder = parentOf(executable);
        // <X.app>/Contents/MacOS/<executable>
        if (folder.ends_with("/Contents/MacOS")) {
            std::string app = parentOf(parentOf(folder));
            return std::make_shared<Bundle>(app);
        }
        return std::make_shared<Bundle>(folder);
    }();
    return bundle;
}

std::shared_ptr<Bundle> Bundle::withPath(const std::string& path) {
    // Each call builds a new Bundle, which reads its Info.plist again.
    if (path.empty() || !isDirectory(path)) return nullptr;
    return std::make_shared<Bundle>(path);
}

std::optional<std::string> Bundle::bundleIdentifier() const {
    if (const auto* text = info_.count("CFBundleIdentifier") ? info_.at("CFBundleIdentifier").string() : nullptr)
        return *text;
    return std::nullopt;
}

std::optional<std::string> Bundle::executablePath() const {
    auto it = info_.find("CFBundleExecutable");
    if (it == info_.end() || !it->second.string()) return std::nullopt;
    // An application keeps its executable in "Contents/MacOS"; a flat bundle keeps it at its top.
    std::string candidate =
        contents_ != path_ ? contents_ + "/MacOS/" + *it->second.string() : path_ + "/" + *it->second.string();
    if (!FileManager::defaultManager().fileExists(candidate)) return std::nullopt;
    return candidate;
}

std::optional<URL> Bundle::appStoreReceiptURL() const {
    // No separate "Contents" folder means the bundle is not an application.
    if (contents_ == path_) return std::nullopt;
    return URL::fileURLWithPath(contents_ + "/_MASReceipt/receipt");
}

std::string Bundle::resourcePath() const {
    if (isDirectory(contents_ + "/Resources")) return contents_ + "/Resources";
    return contents_;
}

std::vector<std::string> Bundle::localizations() const {
    std::vector<std::string> names;
    if (auto entries = FileManager::defaultManager().contentsOfDirectory(resourcePath()))
        for (const auto& entry : *entries)
            if (entry.ends_with(".lproj")) names.push_back(entry.substr(0, entry.size() - 6));
    return names;
}

std::vector<std::string> Bundle::preferredLanguages() {
    // The preference is read once, as the process starts using it: a choice stored while the
    // application runs takes effect at its next launch. The standard store falls back on the global
    // domain's list; without either, the environment names the system's languages.
    static const std::vector<std::string> chosen = [] {
        auto list = UserDefaults::standard()->stringArray("AppleLanguages");
        return list ? *list : std::vector<std::string>{};
    }();
    // A copy, so the environment fallback below never changes the cached list; the environment is
    // read again on every call.
    std::vector<std::string> languages = chosen;
    if (languages.empty()) {
        // The first variable that yields at least one tag wins. Example: LANGUAGE="fr_FR:de" gives
        // ["fr-FR", "de"], and LANG is not consulted.
        for (const char* variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
            const char* value = std::getenv(variable);
            if (!value || !*value) continue;
            for (const auto& locale : colonSeparatedList(value))  // LANGUAGE may list several
                if (auto tag = languageTagFromLocale(locale); !tag.empty()) languages.push_back(tag);
            if (!languages.empty()) break;
        }
    }
    if (languages.empty()) languages.push_back("en");
    return languages;
}

// Keeps only names with a ".lproj" folder, without duplicates. Example: languages ["de-AT", "fr"],
// folders en, de and Base, region "en": "de-AT" is missing, "de" matches and ends the loop, then
// "en" and "Base" follow, giving [de, en, Base].
std::vector<std::string> Bundle::preferredLocalizations() const {
    auto available = localizations();
    std::vector<std::string> result;
    auto add = [&](const std::string& name) {
        if (std::find(available.begin(), available.end(), name) != available.end() &&
            std::find(result.begin(), result.end(), name) == result.end())
            result.push_back(name);
    };
    for (const auto& language : preferredLanguages()) {
        add(language);
        // Without a '-' this is the whole tag again; `add` ignores the duplicate.
        add(language.substr(0, language.find('-')));  // "en-US" falls back to "en"
        if (!result.empty()) break;
    }
    auto region = info_.find("CFBundleDevelopmentRegion");
    add(region != info_.end() && region->second.string() ? *region->second.string() : std::string("en"));
    add("en");
    add("Base");
    return result;
}

std::optional<std::string> Bundle::pathForResource(const std::string& name, const std::string& type,
                                                   const std::string& subdirectory) const {
    std::string file = type.empty() ? name : name + "." + type;
    if (file.empty()) return std::nullopt;
    std::string base = resourcePath() + (subdirectory.empty() ? "" : "/" + subdirectory);
    auto& fm = FileManager::defaultManager();
    // A file outside any ".lproj" folder wins over every localised copy.
    if (fm.fileExists(base + "/" + file)) return base + "/" + file;
    for (const auto& language : preferredLocalizations()) {
        std::string candidate = base + "/" + language + ".lproj/" + file;
        if (fm.fileExists(candidate)) return candidate;
    }
    return std::nullopt;
}

std::optional<URL> Bundle::urlForResource(const std::string& name, const std::string& type,
                                          const std::string& subdirectory) const {
    auto path = pathForResource(name, type, subdirectory);
    if (!path) return std::nullopt;
    return URL::fileURLWithPath(*path);
}

std::optional<Dictionary> Bundle::parseStringsFile(const std::string& contents) {
    // `rfind(x, 0) == 0` tests for a prefix: XML and binary property lists are parsed as such and
    // must hold a dictionary.
    if (contents.rfind("<?xml", 0) == 0 || contents.rfind("bplist", 0) == 0) {
        auto value = PropertyList::parse(contents);
        if (value && value->dictionary()) return *value->dictionary();
        return std::nullopt;
    }
    Dictionary table;
    std::size_t i = contents.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;  // byte-order mark
    std::string key, value;
    while (true) {
        skipSpaceAndComments(contents, i);
        if (i >= contents.size()) break;
        if (!readToken(contents, i, key)) return std::nullopt;
        skipSpaceAndComments(contents, i);
        if (i < contents.size() && contents[i] == ';') {  // "key"; means key = key
            // A repeated key overwrites the earlier entry, here and below.
            table[key] = key;
            ++i;
            continue;
        }
        // One malformed entry rejects the whole file rather than returning the entries read so
        // far.
        if (i >= contents.size() || contents[i] != '=') return std::nullopt;
        ++i;
        skipSpaceAndComments(contents, i);
        if (!readToken(contents, i, value)) return std::nullopt;
        skipSpaceAndComments(contents, i);
        if (i >= contents.size() || contents[i] != ';') return std::nullopt;
        ++i;
        table[key] = value;
    }
    return table;
}

// The lock is held across the file read and parse, so concurrent callers wait. A missing or broken
// file is cached as an empty table and not read again. Returned references stay valid because map
// nodes do not move and this code never erases entries.
const Dictionary& Bundle::stringTable(const std::string& language, const std::string& table) const {
    std::lock_guard lock(tablesMutex_);
    std::string cacheKey = language + "/" + table;
    auto it = tables_.find(cacheKey);
    if (it != tables_.end()) return it->second;
    Dictionary parsed;
    auto bytes =
        FileManager::defaultManager().contents(resourcePath() + "/" + language + ".lproj/" + table + ".strings");
    if (bytes)
        if (auto strings = parseStringsFile(bytes->toString())) parsed = std::move(*strings);
    return tables_.emplace(cacheKey, std::move(parsed)).first->second;
}

// The first preferred localisation with a non-empty InfoPlist table wins; the table is returned as
// a copy.
Dictionary Bundle::localizedInfoDictionary() const {
    for (const auto& language : preferredLocalizations()) {
        const auto& table = stringTable(language, "InfoPlist");
        if (!table.empty()) return table;
    }
    return {};
}

Value Bundle::objectForInfoDictionaryKey(const std::string& key) const {
    // The localised dictionary is copied on every lookup.
    auto localized = localizedInfoDictionary();
    if (auto it = localized.find(key); it != localized.end()) return it->second;
    if (auto it = info_.find(key); it != info_.end()) return it->second;
    return {};
}

namespace {
struct DesktopVariant {
    std::mutex mutex;
    std::string name;
};
DesktopVariant& desktopVariantSwitch() {
    static Immortal<DesktopVariant> variant;
    return variant.get();
}
}  // namespace

// Writes and reads go through the same mutex, so a reader sees either the whole old name or the
// whole new one.
void Bundle::setDesktopVariant(std::string variant) {
    auto& current = desktopVariantSwitch();
    std::lock_guard lock(current.mutex);
    current.name = std::move(variant);
}

std::string Bundle::desktopVariant() {
    auto& current = desktopVariantSwitch();
    std::lock_guard lock(current.mutex);
    return current.name;
}

// The variant is read once per call. With variant "x11" and localisations [de, en], the tables
// tried are de "Localizable~x11", de "Localizable", en "Localizable~x11", en "Localizable".
// Entries that are not strings are passed over.
std::string Bundle::localizedString(const std::string& key, const std::string& value, const std::string& table) const {
    std::string name = table.empty() ? "Localizable" : table;
    std::string variant = desktopVariant();
    for (const auto& language : preferredLocalizations()) {
        if (!variant.empty()) {
            const auto& strings = stringTable(language, name + "~" + variant);
            if (auto it = strings.find(key); it != strings.end() && it->second.string()) return *it->second.string();
        }
        const auto& strings = stringTable(language, name);
        if (auto it = strings.find(key); it != strings.end() && it->second.string()) return *it->second.string();
    }
    return value.empty() ? key : value;
}

}  // namespace platform
