#pragma once

// Fixtures shared by every test program from the foundation up: a private $HOME that is removed
// afterwards, a manual clock on the main run loop, environment variables set for one scope, and small
// file and process helpers. What needs the toolkit is in support/InterfaceSupport.h.

#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Value.h"

namespace xqtest {

// Sets a variable for the scope; restores the earlier value (or its absence) afterwards.
class ScopedEnv {
public:
    ScopedEnv(const std::string& name, const std::optional<std::string>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// A fresh temporary home folder, made the process's $HOME (and XQ_APPLICATION_DIRS pointed at its
// Applications folder) for the scope, then deleted with everything in it. The user's desktop folders
// follow it: XDG_CONFIG_HOME and XDG_DATA_HOME are unset (so ~/.config and ~/.local/share), and so is
// XDG_CURRENT_DESKTOP.
class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

private:
    std::string path_;
    std::unique_ptr<ScopedEnv> home_, apps_;
    std::vector<std::unique_ptr<ScopedEnv>> desktop_;
};

// For the scope, the desktop's system-wide folders are folders of the home: XDG_CONFIG_DIRS is
// "system/etc/xdg" and XDG_DATA_DIRS "system/share" inside it, so no application or default
// application installed on this machine takes part in a lookup. Not for tests that start programs
// needing the system's data (a GTK application reads its schemas and MIME database from there).
class DesktopFoldersScope {
public:
    explicit DesktopFoldersScope(const TempHome& home);

private:
    ScopedEnv config_, data_;
};

// Installs a manual clock on the main run loop for the scope.
class ManualClockScope {
public:
    ManualClockScope();
    ~ManualClockScope();
    platform::ManualClock& clock() { return *clock_; }
    // Moves the clock, firing every timer and delayed block due on the way.
    void advance(double seconds);

private:
    std::shared_ptr<platform::ManualClock> clock_;
};

void writeFile(const std::string& path, const std::string& contents);  // makes parent folders
std::optional<std::string> readFile(const std::string& path);
void makeDirectories(const std::string& path);
bool fileExists(const std::string& path);
std::vector<std::string> listDirectory(const std::string& path);

// For the scope, the calling thread is held to file permissions even when it runs as root: it gives
// up the capabilities that bypass them (DAC override, DAC read-search, file owner), and gets them
// back afterwards. Without root privileges the permissions apply anyway.
class FilePermissionsEnforced {
public:
    FilePermissionsEnforced();
    ~FilePermissionsEnforced();
    FilePermissionsEnforced(const FilePermissionsEnforced&) = delete;
    FilePermissionsEnforced& operator=(const FilePermissionsEnforced&) = delete;
    // False when the capabilities could not be given up (a test then cannot show a refusal).
    bool active() const { return active_; }

private:
    bool active_ = false;
    bool restore_ = false;
    unsigned saved_[2] = {0, 0};
};

// For the scope, files this process writes may not grow beyond `bytes` (the signal that would end the
// process is ignored, so a write past the limit fails as on a full disk).
class FileSizeLimit {
public:
    explicit FileSizeLimit(unsigned long bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    unsigned long oldSoft_ = 0, oldHard_ = 0;
    void (*oldHandler_)(int) = nullptr;
};

// Writes `dictionary` as an XML property list.
void writePlist(const std::string& path, const platform::Dictionary& dictionary);

// Makes an application bundle folder `<folder>/<name>.app` with an Info.plist carrying the bundle
// identifier, name and version (plus `extraInfo`), and an executable `Contents/MacOS/<name>` that is
// the given shell script (default: exits at once). Answers the bundle path.
std::string makeAppBundle(const std::string& folder, const std::string& name, const std::string& bundleId,
                          const std::string& version = "1.0", const platform::Dictionary& extraInfo = {},
                          const std::string& script = "#!/bin/sh\nexit 0\n");

// A process of an application bundle (made with makeAppBundle), running for the scope: the bundle's
// executable becomes a link to `sleep`, so the process is found like any running application and
// does nothing until the scope ends and kills it.
class RunningAppProcess {
public:
    explicit RunningAppProcess(const std::string& bundlePath);
    ~RunningAppProcess();
    RunningAppProcess(const RunningAppProcess&) = delete;
    RunningAppProcess& operator=(const RunningAppProcess&) = delete;
    int pid() const { return pid_; }

private:
    int pid_ = -1;
};

// `argv` run so that the program is sent SIGTERM when the thread that starts it ends: a helper a
// fixture starts (a display server, a bus, a file manager) then ends with the test process even when
// the test is killed before the fixture's destructor runs. util-linux's setpriv sets the signal and
// runs the program in its own place, so the process id is the program's.
std::vector<std::string> endingWithTheTest(std::vector<std::string> argv);

// Runs a program to completion and answers its exit status and standard output.
struct ProgramResult {
    int status = -1;
    std::string output;
    std::string error;
};
ProgramResult runProgram(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {});

// A program or file a fixture needs, and the Debian package that has it (scripts/setup installs them
// all). `what` is a program looked up on PATH, or an absolute path, which may hold glob patterns (the
// multiarch folder of a library module).
struct Needed {
    std::string what;
    std::string package;
};
// Empty when everything needed is there; else one line per missing piece naming its package, for the
// message of a test that cannot start its fixture.
std::string missingPackages(const std::vector<Needed>& needed);

}  // namespace xqtest
