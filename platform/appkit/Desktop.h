#pragma once

// What the desktop shows the user: which application is frontmost and which items Finder has
// selected. The workspace answers `frontmostApplication` from here, activating an application or
// revealing items in Finder changes it, and the simulated session (and `xq-session`) set it the way
// a user clicking around would. A fresh login has Finder frontmost with nothing selected.

#include <sys/types.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class Desktop {
public:
    static Desktop& shared();

    // Finder frontmost, nothing selected.
    void reset();

    // The bundle identifier of the frontmost application. On a real desktop it is the application the
    // desktop has in front, a file manager standing for Finder (platform/appkit/FileManagers.h).
    std::string frontmostApplication() const;
    void setFrontmostApplication(const std::string& bundleIdentifier);

    // The application in front as a real desktop tells it: its process (0 when it cannot be told, or
    // asked off the main thread) and whether it is a file manager, which stands for Finder. Absent on
    // the simulated session, whose focus and Finder selection are the session's own.
    struct FrontProcess {
        pid_t pid = 0;
        bool fileManager = false;
    };
    std::optional<FrontProcess> frontmostProcess() const;

    // Finder's selection, as the file URL texts Finder reports, in selection order.
    std::vector<std::string> finderSelection() const;
    void setFinderSelection(std::vector<std::string> urlTexts);

    static constexpr const char* kFinder = "com.apple.finder";

private:
    Desktop() = default;
    mutable std::mutex mutex_;
    mutable std::string frontmost_ = kFinder;
    std::vector<std::string> selection_;
};

}  // namespace platform
