#pragma once

// The system alert sound: its volume and the beep.
//
// The alert volume (`kAudioServicesPropertySystemAlertVolume`, a 32-bit float 0...1) is the
// global-domain preference "com.apple.sound.beep.volume" (real, 1.0 when unset). Setting it writes
// and synchronises that preference and posts the distributed notification
// "com.apple.sound.alertVolumeChanged"; the system beep posts "com.apple.systemBeep". Another process
// (or `xq-notify observe`) sees both.

#include <cstddef>
#include <cstdint>

#include "platform/system/HotKeys.h"

namespace platform {

using AudioServicesPropertyID = std::uint32_t;
inline constexpr AudioServicesPropertyID kAudioServicesPropertySystemAlertVolume = fourCharCode("ssvl");
inline constexpr OSStatus kAudioServicesUnsupportedPropertyError = static_cast<OSStatus>(fourCharCode("pty?"));
inline constexpr OSStatus kAudioServicesBadPropertySizeError = static_cast<OSStatus>(fourCharCode("!siz"));
inline constexpr OSStatus kAudioServicesBadSpecifierSizeError = static_cast<OSStatus>(fourCharCode("!spc"));
inline constexpr OSStatus kAudioServicesSystemSoundUnspecifiedError = -1500;

inline constexpr const char* kAlertVolumePreference = "com.apple.sound.beep.volume";
inline constexpr const char* kAlertVolumeChangedNotification = "com.apple.sound.alertVolumeChanged";
inline constexpr const char* kSystemBeepNotification = "com.apple.systemBeep";

// Reads the alert volume into `outData` (`*ioDataSize` must be 4; it stays 4). A stored value that
// is not a number fails with `kAudioServicesSystemSoundUnspecifiedError`.
OSStatus AudioServicesGetProperty(AudioServicesPropertyID property, std::uint32_t specifierSize,
                                  const void* specifier, std::uint32_t* ioDataSize, void* outData);
// Writes the alert volume (4 bytes, clamped to 0...1).
OSStatus AudioServicesSetProperty(AudioServicesPropertyID property, std::uint32_t specifierSize,
                                  const void* specifier, std::uint32_t dataSize, const void* data);

// Sounds the alert: posts "com.apple.systemBeep".
void NSBeep();
// How often this process beeped (for looking at it).
std::size_t NSBeepCount();

}  // namespace platform
