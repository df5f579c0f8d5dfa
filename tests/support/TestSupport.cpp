/*
 * Scope guards that change process-wide state in the constructor and put it back in the
 * destructor: environment variables, the home folder, the run loop's clock, root's capabilities
 * and the file size limit. There are also helpers that write files, property lists and application
 * bundles, and that run programs. TempHome is built from ScopedEnv objects and releases them in
 * reverse order of creation before it deletes its folder. runProgram reads standard output and
 * standard error together with poll until both close, and only then reaps the child.
 */
#include "support/TestSupport.h"

#include <fcntl.h>
#include <glob.h>
#include <linux/capability.h>
#include <signal.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/foundation/PathUtilities.h"
#include "platform/foundation/PropertyList.h"

extern char** environ;

namespace xqtest {

namespace fs = std::filesystem;

// The earlier value is read before the change; an unset variable leaves old_ empty, so the
// destructor unsets it again.
ScopedEnv::ScopedEnv(const std::string& name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name.c_str())) old_ = old;
    if (value)
        setenv(name.c_str(), value->c_str(), 1);
    else
        unsetenv(name.c_str());
}

ScopedEnv::~ScopedEnv() {
    if (old_)
        setenv(name_.c_str(), old_->c_str(), 1);
    else
        unsetenv(name_.c_str());
}

TempHome::TempHome() {
    std::string pattern = (fs::temp_directory_path() / "xqhome-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp failed");
    // canonical resolves any symbolic link in the temporary folder's path, so $HOME holds an
    // absolute path without links.
    path_ = fs::canonical(buffer.data()).string();
    fs::create_directories(path_ + "/Applications");
    home_ = std::make_unique<ScopedEnv>("HOME", path_);
    apps_ = std::make_unique<ScopedEnv>("XQ_APPLICATION_DIRS", path_ + "/Applications");
    // The user's desktop folders follow the home (~/.config, ~/.local/share).
    desktop_.push_back(std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", std::nullopt));
    desktop_.push_back(std::make_unique<ScopedEnv>("XDG_DATA_HOME", std::nullopt));
    desktop_.push_back(std::make_unique<ScopedEnv>("XDG_CURRENT_DESKTOP", std::nullopt));
}

// TempHome's operator/ joins with a slash, e.g. "<home>/system/share"; these folders are not
// created here.
DesktopFoldersScope::DesktopFoldersScope(const TempHome& home)
    : config_("XDG_CONFIG_DIRS", home / "system/etc/xdg"), data_("XDG_DATA_DIRS", home / "system/share") {}

TempHome::~TempHome() {
    while (!desktop_.empty()) desktop_.pop_back();
    // apps_ before home_, the reverse of their creation; the folder goes only after $HOME is back.
    apps_.reset();
    home_.reset();
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

ManualClockScope::ManualClockScope() : clock_(std::make_shared<platform::ManualClock>()) {
    platform::RunLoop::main().setClock(clock_);
}

ManualClockScope::~ManualClockScope() { platform::RunLoop::main().setClock(nullptr); }

void ManualClockScope::advance(double seconds) { platform::RunLoop::main().advanceBy(seconds); }

void makeDirectories(const std::string& path) { fs::create_directories(path); }

void writeFile(const std::string& path, const std::string& contents) {
    fs::create_directories(fs::path(path).parent_path());
    // Truncation replaces any earlier contents; binary mode writes the bytes unchanged.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
}

std::optional<std::string> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives std::nullopt, while an empty file gives an empty string.
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool fileExists(const std::string& path) {
    std::error_code ignored;
    return fs::exists(path, ignored);
}

std::vector<std::string> listDirectory(const std::string& path) {
    std::vector<std::string> names;
    std::error_code ignored;
    // With the error_code overload a missing folder gives an empty list; sorting gives a fixed
    // order, which directory iteration does not promise.
    for (const auto& entry : fs::directory_iterator(path, ignored)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void writePlist(const std::string& path, const platform::Dictionary& dictionary) {
    auto data = platform::PropertyList::serialize(platform::Value(dictionary), platform::PropertyList::Format::XML);
    // If serialization yields nothing, an empty file is written.
    writeFile(path, data ? data->toString() : std::string());
}

std::string makeAppBundle(const std::string& folder, const std::string& name, const std::string& bundleId,
                          const std::string& version, const platform::Dictionary& extraInfo,
                          const std::string& script) {
    std::string bundle = folder + "/" + name + ".app";
    // The fixed keys are set after copying extraInfo, so they override the same keys in it.
    platform::Dictionary info = extraInfo;
    info["CFBundleIdentifier"] = bundleId;
    info["CFBundleName"] = name;
    info["CFBundleExecutable"] = name;
    info["CFBundleShortVersionString"] = version;
    info["CFBundleVersion"] = "1";
    info["CFBundlePackageType"] = "APPL";
    writePlist(bundle + "/Contents/Info.plist", info);
    std::string executable = bundle + "/Contents/MacOS/" + name;
    writeFile(executable, script);
    ::chmod(executable.c_str(), 0755);
    return bundle;
}

std::vector<std::string> endingWithTheTest(std::vector<std::string> argv) {
    // E.g. {"dbus-daemon", "--nofork"} becomes {"setpriv", "--pdeathsig", "TERM", "--",
    // "dbus-daemon", "--nofork"}.
    argv.insert(argv.begin(), {"setpriv", "--pdeathsig", "TERM", "--"});
    return argv;
}

ProgramResult runProgram(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
    ProgramResult result;
    int out[2], err[2];
    // Without pipes nothing is started, and the result keeps status -1 and empty output.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        auto name = entry.substr(0, entry.find('='));
        if (!env.count(name)) envStrings.push_back(entry);
    }
    for (const auto& [name, value] : env) envStrings.push_back(name + "=" + value);
    std::vector<char*> envp, args;
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argCopy = argv;
    for (auto& s : argCopy) args.push_back(s.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp looks argv[0] up on PATH.
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write ends, so each pipe reaches end of file once the child and
    // anything it started have closed theirs.
    close(out[1]);
    close(err[1]);
    if (rc == 0) {
        // Both pipes are read as data comes, so a child that fills one pipe while the other is
        // being waited on cannot stall.
        pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
        int open = 2;
        char buffer[65536];
        while (open > 0) {
            if (::poll(fds, 2, -1) < 0) break;
            for (int i = 0; i < 2; ++i) {
                if (fds[i].fd < 0 || !fds[i].revents) continue;
                ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
                // End of file or an error retires that descriptor; poll ignores entries whose fd
                // is negative.
                if (n <= 0) {
                    fds[i].fd = -1;
                    --open;
                } else {
                    (i == 0 ? result.output : result.error).append(buffer, static_cast<std::size_t>(n));
                }
            }
        }
        int status = 0;
        waitpid(pid, &status, 0);
        // E.g. death by SIGKILL (9) is reported as 137.
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    close(out[0]);
    close(err[0]);
    return result;
}

RunningAppProcess::RunningAppProcess(const std::string& bundlePath) {
    // The last path component less ".app": "/x/Foo.app" gives "Foo".
    std::string name = bundlePath.substr(bundlePath.rfind('/') + 1);
    name.resize(name.size() - 4);  // ".app"
    std::string executable = bundlePath + "/Contents/MacOS/" + name;
    std::filesystem::remove(executable);
    // A link to sleep: the process runs with the bundle's executable path as argv[0].
    std::filesystem::create_symlink("/bin/sleep", executable);
    std::string seconds = "600";
    char* argv[] = {executable.data(), seconds.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, executable.c_str(), nullptr, nullptr, argv, environ) != 0)
        throw std::runtime_error("cannot start " + executable);
    pid_ = pid;
    // The new program's arguments show in /proc a moment after the spawn returns; until then the
    // process cannot be told from its parent.
    for (int attempt = 0; attempt < 500; ++attempt) {
        // Tries up to 500 times with 10 ms sleeps, about 5 s; the first NUL-separated field of
        // cmdline is argv[0].
        std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
        std::string first;
        if (std::getline(cmdline, first, '\0') && first == executable) return;
        usleep(10000);
    }
    // A constructor that throws gets no destructor call, so the process is killed and reaped here.
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    throw std::runtime_error("no sign of " + executable);
}

RunningAppProcess::~RunningAppProcess() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
}

FilePermissionsEnforced::FilePermissionsEnforced() {
    // Without root the permissions apply already: active_ is true and restore_ false, so the
    // destructor does nothing.
    if (::geteuid() != 0) {
        active_ = true;
        return;
    }
    // Version 3 uses two data records, for capabilities 0–31 and 32–63; pid 0 means the calling
    // thread.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0) return;
    saved_[0] = data[0].effective;
    saved_[1] = data[1].effective;
    // All three capabilities are numbered below 32, so only the first record changes.
    data[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
    if (::syscall(SYS_capset, &header, data) != 0) return;
    // If capget or capset fails, active_ stays false and nothing is restored.
    restore_ = active_ = true;
}

FilePermissionsEnforced::~FilePermissionsEnforced() {
    if (!restore_) return;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    // The current sets are read again so that only the effective set is put back.
    if (::syscall(SYS_capget, &header, data) != 0) return;
    data[0].effective = saved_[0];
    data[1].effective = saved_[1];
    ::syscall(SYS_capset, &header, data);
}

FileSizeLimit::FileSizeLimit(unsigned long bytes) {
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    oldSoft_ = old.rlim_cur;
    oldHard_ = old.rlim_max;
    // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of ending the process.
    oldHandler_ = ::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit changes; the hard limit stays as it was.
    rlimit limit{bytes, old.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit() {
    rlimit old{oldSoft_, oldHard_};
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, oldHandler_);
}

std::string missingPackages(const std::vector<Needed>& needed) {
    auto present = [](const std::string& what) {
        // A name without a slash is looked up on PATH; anything else is taken as a glob pattern
        // that must match at least one path.
        if (what.find('/') == std::string::npos) return platform::findExecutableInPath(what).has_value();
        glob_t found{};
        bool any = ::glob(what.c_str(), 0, nullptr, &found) == 0 && found.gl_pathc > 0;
        ::globfree(&found);
        return any;
    };
    std::string missing;
    // E.g. with Xvfb and openbox both absent, the answer has two lines joined by a newline, one
    // for each package.
    for (const auto& [what, package] : needed)
        if (!present(what))
            missing += (missing.empty() ? "" : "\n") + what + " is missing: install the Debian package " + package +
                       " (scripts/setup installs it)";
    return missing;
}

}  // namespace xqtest
