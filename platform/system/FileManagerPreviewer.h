#pragma once

// The previewer a file manager calls when Space is pressed in its view. Nautilus and Nemo do not
// preview a file themselves: on Space they call a previewer on the session bus, whoever owns its name,
// with the file the press was on:
//
//   org.gnome.NautilusPreviewer  /org/gnome/NautilusPreviewer  org.gnome.NautilusPreviewer2
//       ShowFile(s uri, s window_handle, b close_if_shown), Close()
//   org.gnome.NemoPreviewer      /org/gnome/NemoPreviewer      org.gnome.NemoPreviewer
//       ShowFile(s uri, i xid, b close_if_already_visible), Close()
//
// Serving these names, this process hears such a press with no key grab and no accessibility, on any
// display server. A call naming an existing local file becomes a Space press decided by the session's
// taps (`Session::pressAnnounced`): the file manager in front, the focus in its view (it calls only
// from there), that file selected. Anything else (another scheme or host, a relative path, a path
// that does not exist, a text over 4 KiB) is one log line and nothing more.
//
// The names are taken only while a tap wants key presses, only when nobody owns them, and only when
// no previewer is installed for them (an activatable service of that name): the user's own previewer
// keeps previewing their images and texts, and Space is never left to a process that ignores it.
// Switched off by a `false` under "XQFileManagerPreviewer" in the program's own preferences.
//
// Main thread only.

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class FileManagerPreviewer {
public:
    static constexpr const char* kNautilusName = "org.gnome.NautilusPreviewer";
    static constexpr const char* kNemoName = "org.gnome.NemoPreviewer";
    static constexpr const char* kSwitchKey = "XQFileManagerPreviewer";

    static FileManagerPreviewer& shared();

    // Serves the names while `wanted` (and the switch is on), gives them back otherwise.
    void setServing(bool wanted);
    // The names served now.
    std::vector<std::string> servedNames() const;

    // The file URL text (a folder's ends in "/") of a previewer call's URI; absent when it names no
    // local file that exists.
    static std::optional<std::string> fileURLOf(const std::string& uri);

    FileManagerPreviewer();
    ~FileManagerPreviewer();
    FileManagerPreviewer(const FileManagerPreviewer&) = delete;
    FileManagerPreviewer& operator=(const FileManagerPreviewer&) = delete;

private:
    struct Serving;
    std::unique_ptr<Serving> serving_;
};

}  // namespace platform
