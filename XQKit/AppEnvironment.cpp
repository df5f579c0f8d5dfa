/*
 * Works out how the running app was signed by running codesign on the main bundle and reading its
 * Authority lines, and caches the answer for the process. It also reports sandboxing from the
 * environment. Alongside, it parses dotted version strings that the OS helpers compare against the
 * running system. The detection and the OS values are each computed once, on first call.
 */
#include "XQKit/AppEnvironment.h"

#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "XQKit/XQLog.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Process.h"
#include "platform/foundation/Unicode.h"

namespace XQKit {

namespace {

// Empty pieces are kept: "a..b" gives "a", "", "b", and an empty string gives one empty piece.
std::vector<std::string> split(const std::string& s, char separator) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (true) {
        auto at = s.find(separator, start);
        pieces.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return pieces;
        start = at + 1;
    }
}

void log(const std::string& message) { XQLog(XQLogAt("AppRunningEnvironment"), message); }

// Clamps to the int range, e.g. 5000000000 becomes INT_MAX.
int saturated(std::int64_t v) { return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v); }

}  // namespace

std::string rawValue(AppEnvironment environment) {
    switch (environment) {
        case AppEnvironment::appStore: return "App store";
        case AppEnvironment::testFlight: return "TestFlight";
        case AppEnvironment::developerID: return "Developer ID";
        case AppEnvironment::adHoc: return "Ad Hoc";
        case AppEnvironment::development: return "Development";
        default: return "Other";
    }
}

// Exact title match; "Other" maps back to other.
std::optional<AppEnvironment> AppEnvironmentFromRawValue(const std::string& raw) {
    for (auto e : {AppEnvironment::appStore, AppEnvironment::testFlight, AppEnvironment::developerID,
                   AppEnvironment::adHoc, AppEnvironment::development, AppEnvironment::other})
        if (rawValue(e) == raw) return e;
    return std::nullopt;
}

// The value is the text after the last '='. Every Authority line is checked and a later recognised
// one overwrites an earlier result. Unrecognised lines leave the result as it was, e.g.
// "Authority=Developer ID Application: X" gives developerID.
AppEnvironment appEnvironmentFromCodesignOutput(const std::string& output) {
    AppEnvironment result = AppEnvironment::other;
    for (const auto& line : split(output, '\n')) {
        if (!line.starts_with("Authority")) continue;
        std::string value = split(line, '=').back();
        if (value == "Apple Mac OS Application Signing")
            result = AppEnvironment::appStore;
        else if (value == "TestFlight Beta Distribution")
            result = AppEnvironment::testFlight;
        else if (value.starts_with("Developer ID Application"))
            result = AppEnvironment::developerID;
        else if (value.starts_with("Apple Distribution"))
            result = AppEnvironment::adHoc;
        else if (value.starts_with("Apple Development"))
            result = AppEnvironment::development;
    }
    return result;
}

AppEnvironment detectAppEnvironment(const std::string& bundlePath) {
    AppEnvironment result = AppEnvironment::other;
    auto process = std::make_shared<platform::Process>();
    process->executablePath = "/usr/bin/codesign";
    process->arguments = {"-dv", "--verbose=4", bundlePath};
    process->standardOutput = platform::Process::Stream::Pipe;
    // Standard error is sent into the same pipe, so the Authority lines are read whichever stream
    // codesign writes them to.
    process->standardError = platform::Process::Stream::ToOutput;
    std::string error;
    if (!process->run(&error)) {
        log("Get AppRunningEnvironment error: " + error);
    } else {
        process->waitUntilExit();
        auto raw = process->outputData().view();
        // Output that is not valid UTF-8 is treated as empty, which yields other.
        std::string output(platform::isValidUTF8(raw) ? platform::trimmingWhitespaceAndNewlines(raw)
                                                      : std::string_view());
        // A non-zero status or an exit by signal gives other and returns early, skipping the final
        // environment log line.
        if (process->terminationStatus() != 0 ||
            process->terminationReason() != platform::Process::TerminationReason::Exit) {
            log("Get AppRunningEnvironment error: " + output);
            return AppEnvironment::other;
        }
        result = appEnvironmentFromCodesignOutput(output);
    }
    log("当前App的运行环境为：" + rawValue(result));
    return result;
}

AppEnvironment AppRunningEnvironment() {
    // The first call blocks while codesign runs; later calls reuse the answer.
    static const AppEnvironment value = detectAppEnvironment(platform::Bundle::main()->bundlePath());
    return value;
}

bool IsTesting() {
    static const bool value = [] {
        auto e = AppRunningEnvironment();
        return e == AppEnvironment::testFlight || e == AppEnvironment::development;
    }();
    return value;
}

bool AppIsSanbox() {
    // Only the variable's presence counts, even with an empty value.
    static const bool value = std::getenv("APP_SANDBOX_CONTAINER_ID") != nullptr;
    return value;
}

// Pieces that are empty, non-numeric or out of the 64-bit range are skipped rather than failing
// the parse, so later numbers move up. "14..2" gives 14.2.0, "15.x.1" gives 15.1.0, and "abc"
// gives none.
std::optional<platform::OperatingSystemVersion> OS::parseVersion(const std::string& text) {
    std::vector<std::int64_t> numbers;
    for (const auto& piece : split(text, '.')) {
        if (piece.empty()) continue;
        std::string_view digits = piece;
        bool negative = false;
        if (digits.front() == '+' || digits.front() == '-') {
            negative = digits.front() == '-';
            digits.remove_prefix(1);
        }
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) continue;
        std::int64_t value = 0;
        std::string signedText = (negative ? "-" : "") + std::string(digits);
        auto [end, ec] = std::from_chars(signedText.data(), signedText.data() + signedText.size(), value);
        if (ec != std::errc() || end != signedText.data() + signedText.size()) continue;
        numbers.push_back(value);
    }
    if (numbers.empty()) return std::nullopt;
    platform::OperatingSystemVersion version;
    version.majorVersion = saturated(numbers[0]);
    // Missing minor and patch parts default to 0, so "13" means 13.0.0.
    version.minorVersion = numbers.size() > 1 ? saturated(numbers[1]) : 0;
    version.patchVersion = numbers.size() > 2 ? saturated(numbers[2]) : 0;
    return version;
}

bool OS::is26OrLater() {
    static const bool value = platform::ProcessInfo::processInfo().isOperatingSystemAtLeast({26, 0, 0});
    return value;
}

std::string OS::currentVersion() {
    static const std::string value = platform::ProcessInfo::processInfo().operatingSystemVersionNumbers();
    return value;
}

bool OS::sameOrLater(const std::string& than) {
    auto version = parseVersion(than);
    // An unparseable version string answers false.
    return version && platform::ProcessInfo::processInfo().isOperatingSystemAtLeast(*version);
}

bool OS::between(const std::string& min, const std::string& max) {
    auto a = parseVersion(min), b = parseVersion(max);
    if (!a || !b) return false;
    auto c = platform::ProcessInfo::processInfo().operatingSystemVersion();
    // Half-open range: between("13", "14") holds on 13.6 but not on 14.0. Either bound failing to
    // parse gives false.
    return *a <= c && c < *b;
}

}  // namespace XQKit
