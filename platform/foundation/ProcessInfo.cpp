/*
 * Answers questions about the running process and the system version it reports. The environment,
 * arguments and name come from environ and from the kernel's /proc/self files, and the name is
 * read only once. The system version comes from a process-wide override if one is set, or else
 * from XQ_SYSTEM_VERSION, which is parsed on first request and falls back to 15.5.0.
 * setOperatingSystemVersion stores the override as one packed atomic word. The string forms and
 * isOperatingSystemAtLeast all go through operatingSystemVersion, so an override changes each of
 * them.
 */
#include "platform/foundation/ProcessInfo.h"
#include "platform/foundation/detail/DelimitedFile.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

extern char** environ;

namespace platform {

namespace {
// The reported version is packed into one word so it can be read from any thread without a lock.
std::atomic<std::int64_t> gVersionOverride{-1};

// Major goes in the upper 32 bits, and minor and patch take 16 bits each: 14.6.1 packs to (14 <<
// 32) | (6 << 16) | 1. A version with no negative part packs to a non-negative number, which keeps
// -1 free to mean no override.
std::int64_t pack(OperatingSystemVersion v) {
    return (static_cast<std::int64_t>(v.majorVersion) << 32) | (static_cast<std::int64_t>(v.minorVersion) << 16) |
           static_cast<std::int64_t>(v.patchVersion & 0xFFFF);
}
OperatingSystemVersion unpack(std::int64_t packed) {
    return {static_cast<int>(packed >> 32), static_cast<int>((packed >> 16) & 0xFFFF),
            static_cast<int>(packed & 0xFFFF)};
}
}  // namespace

ProcessInfo& ProcessInfo::processInfo() {
    static ProcessInfo info;
    return info;
}

std::map<std::string, std::string> ProcessInfo::environment() const {
    std::map<std::string, std::string> result;
    // Each entry splits at its first '=', so a value may itself hold '='. An entry with no '=' is
    // skipped. When a name occurs twice, the first entry is kept, because emplace does not
    // replace.
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string text = *entry;
        auto equals = text.find('=');
        if (equals == std::string::npos) continue;
        result.emplace(text.substr(0, equals), text.substr(equals + 1));
    }
    return result;
}

std::optional<std::string> ProcessInfo::environmentValue(const std::string& name) const {
    const char* value = std::getenv(name.c_str());
    if (!value) return std::nullopt;
    return std::string(value);
}

std::vector<std::string> ProcessInfo::arguments() const {
    // The arguments are the NUL-separated fields of the kernel's copy of the command line.
    return detail::readDelimitedFields("/proc/self/cmdline", '\0');
}

int ProcessInfo::processIdentifier() const { return static_cast<int>(getpid()); }

std::string ProcessInfo::processName() const {
    // Read once: the name the process started with is the one it keeps (nothing here renames it),
    // and callers such as the standard preferences ask for it on every use.
    static const std::string name = [] {
        auto lines = detail::readDelimitedFields("/proc/self/comm", '\n', 1);
        return lines.empty() ? std::string() : lines.front();
    }();
    return name;
}

std::string ProcessInfo::hostName() const {
    char name[256] = {};
    // The buffer is zero-filled and at most 255 bytes are handed over, so the result stays
    // NUL-terminated even when the name is cut short.
    gethostname(name, sizeof name - 1);
    return name;
}

std::optional<OperatingSystemVersion> ProcessInfo::parseVersion(const std::string& text) {
    OperatingSystemVersion version;
    int* parts[] = {&version.majorVersion, &version.minorVersion, &version.patchVersion};
    std::size_t index = 0, position = 0;
    while (position <= text.size() && index < 3) {
        auto dot = text.find('.', position);
        std::string piece = text.substr(position, dot == std::string::npos ? std::string::npos : dot - position);
        if (piece.empty() || piece.size() > 5) return std::nullopt;
        for (char c : piece)
            if (c < '0' || c > '9') return std::nullopt;
        *parts[index++] = std::stoi(piece);
        if (dot == std::string::npos) break;
        position = dot + 1;
        if (index == 3) return std::nullopt;  // more than three parts
    }
    if (index == 0) return std::nullopt;
    return version;
}

OperatingSystemVersion ProcessInfo::operatingSystemVersion() const {
    // The override is checked on every call, ahead of the environment value cached at first use. A
    // test can therefore switch versions and return to the environment's with an empty optional.
    // Later changes to XQ_SYSTEM_VERSION itself go unseen.
    std::int64_t packed = gVersionOverride.load(std::memory_order_relaxed);
    if (packed >= 0) return unpack(packed);
    static const OperatingSystemVersion fromEnvironment = [] {
        const char* text = std::getenv("XQ_SYSTEM_VERSION");
        if (text)
            if (auto parsed = parseVersion(text)) return *parsed;
        return OperatingSystemVersion{15, 5, 0};
    }();
    return fromEnvironment;
}

std::string ProcessInfo::operatingSystemVersionString() const {
    auto v = operatingSystemVersion();
    // The patch is shown only when it is nonzero: 14.6.0 gives "Version 14.6" and 14.6.1 gives
    // "Version 14.6.1".
    std::string text = "Version " + std::to_string(v.majorVersion) + "." + std::to_string(v.minorVersion);
    if (v.patchVersion) text += "." + std::to_string(v.patchVersion);
    return text;
}

std::string ProcessInfo::operatingSystemVersionNumbers() const {
    auto v = operatingSystemVersion();
    return std::to_string(v.majorVersion) + "." + std::to_string(v.minorVersion) + "." + std::to_string(v.patchVersion);
}

bool ProcessInfo::isOperatingSystemAtLeast(OperatingSystemVersion version) const {
    // The defaulted comparison orders by major, then minor, then patch: 14.6.1 is at least 14.6.0
    // and below 15.0.0.
    return operatingSystemVersion() >= version;
}

void ProcessInfo::setOperatingSystemVersion(std::optional<OperatingSystemVersion> version) {
    gVersionOverride.store(version ? pack(*version) : -1);
}

}  // namespace platform
