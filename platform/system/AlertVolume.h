#pragma once

// The system alert sound: its volume and the beep.
//
// The alert volume (`kAudioServicesPropertySystemAlertVolume`, a 32-bit float 0...1) is the
// global-domain preference "com.apple.sound.beep.volume" (real, 1.0 when unset). Setting it writes
// and synchronises that preference and posts the distributed notification
// "com.apple.sound.alertVolumeChanged"; the system beep posts "com.apple.systemBeep". Another process
// (or `xq-notify observe`) sees both. A change made here carries the writing process's identifier in
// its user information (`kAlertVolumeWriterKey`), so an observer can tell the changes its own process
// made from the user's (a notice without it comes from elsewhere: System Settings, `xq-notify post`).

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/foundation/Value.h"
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
// User-information key of a volume notice: the process identifier of the process that set the volume.
inline constexpr const char* kAlertVolumeWriterKey = "XQAlertVolumeWriter";

// Whether a volume notice with this user information tells of a change this process made itself.
bool isOwnAlertVolumeChange(const std::optional<Dictionary>& userInfo);

// Reads the alert volume into `outData` (`*ioDataSize` must be 4; it stays 4). A stored value that
// is not a number fails with `kAudioServicesSystemSoundUnspecifiedError`.
OSStatus AudioServicesGetProperty(AudioServicesPropertyID property, std::uint32_t specifierSize, const void* specifier,
                                  std::uint32_t* ioDataSize, void* outData);
// Writes the alert volume (4 bytes, clamped to 0...1).
OSStatus AudioServicesSetProperty(AudioServicesPropertyID property, std::uint32_t specifierSize, const void* specifier,
                                  std::uint32_t dataSize, const void* data);

// Sounds the alert: posts "com.apple.systemBeep".
void NSBeep();
// How often this process beeped (for looking at it).
std::size_t NSBeepCount();

}  // namespace platform
