#pragma once

// The system alert sound: silences it for a while and brings it back at the user's own level, and
// tells the application each time the system plays it.
//
// The user's level is learnt when the instance is made and again after the user changes it
// ("com.apple.sound.alertVolumeChanged"); a burst of changes leads to one re-read, half a second after
// the last, through the `defaults` command the user would type. Every "com.apple.systemBeep" calls
// `receivedBeepHandler`.
//
// The changes this process makes itself (silencing, `setSystemBeepVolume`, the shortcut manager's
// mute while an Option shortcut runs) post the same notice, but they are never the user's level: they
// start no re-read, and a re-read already waiting when one of them lands keeps the level it had, so
// closing and opening give back exactly what the user had, however long the loop turns in between.

#include <cstdint>
#include <functional>
#include <memory>

namespace XQKit {

class XQSystemBeep : public std::enable_shared_from_this<XQSystemBeep> {
public:
    // The single instance, made on first use and kept for the life of the process.
    static XQSystemBeep& shared();
    // An instance of its own (tests; an application uses `shared`).
    static std::shared_ptr<XQSystemBeep> make();
    ~XQSystemBeep();
    XQSystemBeep(const XQSystemBeep&) = delete;
    XQSystemBeep& operator=(const XQSystemBeep&) = delete;

    // The user's alert volume as last learnt; the level `openSystemBeep` restores. NaN when the
    // first read failed and no re-read has succeeded since.
    float beepVolumeValue() const { return beepVolumeValue_; }
    // Called for every system beep.
    std::function<void()> receivedBeepHandler;

    // Turns the alert sound almost off (0.001, not 0).
    void closeSystemBeep();
    // Brings it back to `beepVolumeValue`.
    void openSystemBeep();
    // The current alert volume; NaN (with a line on standard output) when it cannot be read.
    float getSystemBeepVolume();
    // Sets the alert volume; `beepVolumeValue` stays as it is.
    void setSystemBeepVolume(float value);

    // How many volume changes are waiting for the re-read (0 when none is pending).
    int pendingVolumeChanges() const { return changeCounter_; }

    // Made only through `make`, which sets the instance up once it is shared.
    struct Token {
    private:
        Token() = default;
        friend class XQSystemBeep;
    };
    explicit XQSystemBeep(Token) {}

private:
    void setUp();
    void volumeChanged(bool byThisProcess);
    void refreshSystemBeepVolume();

    static constexpr std::uint32_t kAudioServicesPropertySystemAlertVolume = 0x7373766c;  // 'ssvl'
    float beepVolumeValue_ = 0;
    int changeCounter_ = 0;
    // This process changed the volume after the user's change that the waiting re-read is for, so
    // what the re-read finds is no longer the user's.
    bool ownChangeWhilePending_ = false;
};

}  // namespace XQKit
