/*
 * Implements the alert-sound helper. setUp reads the current alert volume as the user's level and
 * subscribes to the beep and alert-volume notices through weak pointers. Closing and opening write
 * the alert-volume property, with opening using the stored level. A user's change bumps a
 * generation counter and schedules a delayed re-read that only the latest generation runs. The
 * re-read shells out to defaults, parses the number and stores it unless this process changed the
 * volume meanwhile, then resets the pending state.
 */
#include "XQKit/XQSystemBeep.h"

#include <cmath>
#include <cstdio>
#include <iostream>
#include <cstdlib>
#include <limits>
#include <string>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/DistributedNotificationCenter.h"
#include "platform/foundation/Process.h"
#include "platform/foundation/Unicode.h"
#include "platform/runtime/Immortal.h"
#include "platform/system/AlertVolume.h"

namespace XQKit {

using namespace platform;

namespace {

// The re-read waits this long after the last user change; each new change restarts the wait.
constexpr double kRefreshDelay = 0.5;
constexpr float kClosedVolume = 0.001f;

// What a child wrote, as UTF-8 text trimmed at both ends; bytes that are not UTF-8 read as no text.
std::string trimmed(const Data& data) {
    if (!isValidUTF8(data.view())) return {};
    return std::string(trimmingWhitespaceAndNewlines(data.view()));
}

// The whole text as a finite real number; anything else (empty, trailing words, "nan") is none.
std::optional<float> realNumber(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    // strtof stops at the first character it cannot parse, so end must reach the string's end.
    // "0.5" gives 0.5, while "0.5 x" gives none.
    float value = std::strtof(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

}  // namespace

XQSystemBeep& XQSystemBeep::shared() {
    // Never destroyed: its teardown would reach the bus after it has gone.
    static Immortal<std::shared_ptr<XQSystemBeep>> instance(make());
    return *instance.get();
}

std::shared_ptr<XQSystemBeep> XQSystemBeep::make() {
    auto beep = std::make_shared<XQSystemBeep>(Token());
    beep->setUp();
    return beep;
}

void XQSystemBeep::setUp() {
    // A failed read leaves NaN here until a re-read succeeds.
    beepVolumeValue_ = getSystemBeepVolume();
    std::weak_ptr<XQSystemBeep> weak = weak_from_this();
    auto& center = DistributedNotificationCenter::defaultCenter();
    center.addObserver(this, kSystemBeepNotification, [weak](const std::string&, const auto&) {
        auto self = weak.lock();
        if (self && self->receivedBeepHandler) self->receivedBeepHandler();
    });
    center.addObserver(this, kAlertVolumeChangedNotification, [weak](const std::string&, const auto& userInfo) {
        if (auto self = weak.lock()) self->volumeChanged(isOwnAlertVolumeChange(userInfo));
    });
}

// Removes the observers setUp registered with this instance as observer.
XQSystemBeep::~XQSystemBeep() { DistributedNotificationCenter::defaultCenter().removeObserver(this, std::nullopt); }

void XQSystemBeep::closeSystemBeep() { setSystemBeepVolume(kClosedVolume); }

void XQSystemBeep::openSystemBeep() { setSystemBeepVolume(beepVolumeValue_); }

float XQSystemBeep::getSystemBeepVolume() {
    float volume = 0;
    std::uint32_t size = sizeof volume;
    OSStatus status = AudioServicesGetProperty(kAudioServicesPropertySystemAlertVolume, 0, nullptr, &size, &volume);
    if (status != 0) {
        std::cout << "Error getting alert volume: " + std::to_string(status) << std::endl;
        return std::numeric_limits<float>::quiet_NaN();
    }
    return volume;
}

void XQSystemBeep::setSystemBeepVolume(float value) {
    AudioServicesSetProperty(kAudioServicesPropertySystemAlertVolume, 0, nullptr, sizeof value, &value);
}

void XQSystemBeep::volumeChanged(bool byThisProcess) {
    // An own change starts nothing. When a re-read is pending, it only marks that re-read so its
    // result is discarded.
    if (byThisProcess) {
        if (changeCounter_ > 0) ownChangeWhilePending_ = true;
        return;
    }
    ownChangeWhilePending_ = false;
    // For example, user changes at 0 s and 0.3 s get generations 1 and 2. The first closure fires
    // at 0.5 s, sees 2 and returns; the second re-reads at 0.8 s.
    int generation = ++changeCounter_;
    std::weak_ptr<XQSystemBeep> weak = weak_from_this();
    dispatch::main().asyncAfter(kRefreshDelay, [weak, generation] {
        auto self = weak.lock();
        // A later change is waiting for its own re-read.
        if (!self || self->changeCounter_ != generation) return;
        self->refreshSystemBeepVolume();
    });
}

void XQSystemBeep::refreshSystemBeepVolume() {
    Process shell;
    shell.executablePath = "/bin/bash";
    shell.arguments = {"-c", "defaults read -g com.apple.sound.beep.volume"};
    shell.standardOutput = Process::Stream::Pipe;
    shell.standardError = Process::Stream::Pipe;
    std::string error;
    // Runs on the main queue and blocks it until the shell exits.
    if (!shell.run(&error)) {
        std::cout << "❌ refreshSystemBeepVolume' 发生错误: " + error << std::endl;
    } else {
        shell.waitUntilExit();
        if (shell.terminationReason() != Process::TerminationReason::Exit || shell.terminationStatus() != 0) {
            std::cout << "❌ refreshSystemBeepVolume 执行失败: " + trimmed(shell.errorData()) << std::endl;
        } else {
            std::string output = trimmed(shell.outputData());
            std::cout << "✅ refreshSystemBeepVolume 执行成功: " + output << std::endl;
            // A value is taken only when the whole output is a finite number and no own change
            // landed since the user's change.
            if (auto value = realNumber(output); value && !ownChangeWhilePending_) beepVolumeValue_ = *value;
        }
    }
    // Reset on every outcome, success or failure, so the next user change starts counting again
    // from 1.
    changeCounter_ = 0;
    ownChangeWhilePending_ = false;
}

}  // namespace XQKit
