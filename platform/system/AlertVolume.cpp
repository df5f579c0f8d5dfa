/*
 * Keeps the system alert volume as a global-domain preference and turns each beep into a
 * distributed notification. Reading falls back to 1.0 when nothing is stored and clamps a stored
 * number into 0...1. Writing checks the input, clamps it, stores and synchronises it, then posts a
 * change notice tagged with this process's identifier, which isOwnAlertVolumeChange later
 * compares.
 */
#include "platform/system/AlertVolume.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <unistd.h>

#include "platform/foundation/DistributedNotificationCenter.h"
#include "platform/foundation/UserDefaults.h"

namespace platform {

namespace {

// Counts NSBeep calls in this process; atomic, so increments and reads do not race.
std::atomic<std::size_t> gBeeps{0};

// Checks shared by get and set, in order: property, specifier size, then data size and pointer;
// the first failing check's status is returned, 0 when all pass.
OSStatus checkSizes(AudioServicesPropertyID property, std::uint32_t specifierSize, std::uint32_t dataSize,
                    const void* data) {
    if (property != kAudioServicesPropertySystemAlertVolume) return kAudioServicesUnsupportedPropertyError;
    if (specifierSize != 0) return kAudioServicesBadSpecifierSizeError;
    if (dataSize != sizeof(float) || !data) return kAudioServicesBadPropertySizeError;
    return 0;
}

}  // namespace

OSStatus AudioServicesGetProperty(AudioServicesPropertyID property, std::uint32_t specifierSize, const void*,
                                  std::uint32_t* ioDataSize, void* outData) {
    if (!ioDataSize) return kAudioServicesBadPropertySizeError;
    if (OSStatus status = checkSizes(property, specifierSize, *ioDataSize, outData)) return status;
    Value stored = UserDefaults::globalDomain()->object(kAlertVolumePreference);
    float volume = 1.0f;
    if (!stored.isAbsent()) {
        // A stored value that is not a finite number fails instead of reading as 1.0; a stored 1.7
        // reads as 1.0, and -0.2 reads as 0.
        auto number = stored.isNumber() ? stored.doubleValue() : std::nullopt;
        if (!number || !std::isfinite(*number)) return kAudioServicesSystemSoundUnspecifiedError;
        volume = static_cast<float>(std::clamp(*number, 0.0, 1.0));
    }
    std::memcpy(outData, &volume, sizeof volume);
    return 0;
}

OSStatus AudioServicesSetProperty(AudioServicesPropertyID property, std::uint32_t specifierSize, const void*,
                                  std::uint32_t dataSize, const void* data) {
    if (OSStatus status = checkSizes(property, specifierSize, dataSize, data)) return status;
    float volume = 0;
    std::memcpy(&volume, data, sizeof volume);
    // NaN would pass through std::clamp unchanged, so it is rejected first.
    if (!std::isfinite(volume)) return kAudioServicesSystemSoundUnspecifiedError;
    volume = std::clamp(volume, 0.0f, 1.0f);
    auto global = UserDefaults::globalDomain();
    global->set(kAlertVolumePreference, Value(static_cast<double>(volume)));
    // No change notice is posted when the write cannot be synchronised.
    if (!global->synchronize()) return kAudioServicesSystemSoundUnspecifiedError;
    DistributedNotificationCenter::defaultCenter().post(
        kAlertVolumeChangedNotification,
        Dictionary{{kAlertVolumeWriterKey, Value(static_cast<std::int64_t>(::getpid()))}});
    return 0;
}

bool isOwnAlertVolumeChange(const std::optional<Dictionary>& userInfo) {
    if (!userInfo) return false;
    auto writer = userInfo->find(kAlertVolumeWriterKey);
    if (writer == userInfo->end()) return false;
    auto pid = writer->second.exactly<std::int64_t>();
    // A notice from another process, or one with a non-integer writer, counts as not our own.
    return pid && *pid == ::getpid();
}

void NSBeep() {
    ++gBeeps;
    DistributedNotificationCenter::defaultCenter().post(kSystemBeepNotification);
}

std::size_t NSBeepCount() { return gBeeps.load(); }

}  // namespace platform
