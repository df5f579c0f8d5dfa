#include "platform/foundation/Process.h"

#include <poll.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/foundation/ChildReaper.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/PackageLocation.h"

extern char** environ;

namespace platform {

namespace fs = std::filesystem;

namespace {

std::string lastComponent(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::optional<std::string> configured(const char* variable) {
    const char* value = std::getenv(variable);
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

}  // namespace

Process::~Process() {
    // A child must never outlive the object that started it unreaped.
    if (pid_ > 0 && !exited_) waitUntilExit();
}

std::optional<std::string> Process::toolsDirectory() {
    std::error_code ignored;
    auto self = fs::read_symlink("/proc/self/exe", ignored);
    std::vector<std::string> candidates;
    // The program's own folder (an installed tool), then where the installed library this program
    // uses put its tools, and only then the folders fixed when the library was configured: the build
    // tree's, which may be gone, and the configured install folder.
    if (!ignored) candidates.push_back(self.parent_path().string());
    if (auto installed = installedFolder(installedBinDir())) candidates.push_back(*installed);
#ifdef XQ_TOOLS_BUILD_DIR
    candidates.emplace_back(XQ_TOOLS_BUILD_DIR);
#endif
#ifdef XQ_TOOLS_INSTALL_DIR
    candidates.emplace_back(XQ_TOOLS_INSTALL_DIR);
#endif
    for (const auto& folder : candidates)
        if (FileManager::defaultManager().isExecutableFile(folder + "/xq-open")) return folder;
    return std::nullopt;
}

std::optional<std::string> Process::resolveExecutable(const std::string& path) {
    if (path == "/usr/bin/open") {
        auto folder = toolsDirectory();
        if (!folder) return std::nullopt;
        return *folder + "/xq-open";
    }
    if (path == "/usr/bin/codesign" || path == "codesign") return configured("XQ_TOOL_CODESIGN");
    if (path == "/usr/bin/osascript" || path == "osascript") return configured("XQ_TOOL_OSASCRIPT");
    return path;
}

int Process::launchableExecutable(const std::string& path, std::string& resolved) {
    auto file = resolveExecutable(path);
    if (!file || file->empty()) return ENOENT;
    // posix_spawn would run a folder or a non-executable file's failure late; check first so the
    // description names the right cause.
    struct stat st {};
    if (::stat(file->c_str(), &st) != 0) return errno;
    if (S_ISDIR(st.st_mode) || ::access(file->c_str(), X_OK) != 0) return EACCES;
    resolved = std::move(*file);
    return 0;
}

std::string Process::launchErrorDescription(const std::string& path, int error) {
    std::string name = lastComponent(path);
    switch (error) {
        case ENOENT:
        case ENOTDIR: return "The file “" + name + "” doesn’t exist.";
        case EACCES:
        case EPERM: return "The file “" + name + "” couldn’t be opened because you don’t have permission to view it.";
        default: return "The operation couldn’t be completed. (" + std::string(std::strerror(error)) + ")";
    }
}

namespace {

// The folder of stand-ins for system commands (`defaults`) beside our tools, absent when none.
const std::optional<std::string>& systemToolsDirectory() {
    static const std::optional<std::string> folder = []() -> std::optional<std::string> {
        auto tools = Process::toolsDirectory();
        if (!tools || !FileManager::defaultManager().isExecutableFile(*tools + "/xq-system-tools/defaults"))
            return std::nullopt;
        return *tools + "/xq-system-tools";
    }();
    return folder;
}

}  // namespace

// Our environment, with the stand-ins for system commands at the front of PATH and a bash function
// standing in for `osascript` when one is configured, so command lines run through bash find them by
// name as they would on the original system. The user's own PATH (ours) is left as it is. Absent when
// ours serves unchanged.
std::optional<std::vector<std::string>> Process::childEnvironment() {
    const char* osascript = std::getenv("XQ_TOOL_OSASCRIPT");
    if (osascript && !*osascript) osascript = nullptr;
    const auto& systemTools = systemToolsDirectory();
    if (!osascript && !systemTools) return std::nullopt;
    std::vector<std::string> env;
    bool sawPath = false;
    for (char** e = environ; *e; ++e) {
        if (osascript && std::strncmp(*e, "BASH_FUNC_osascript%%=", 22) == 0) continue;
        if (systemTools && std::strncmp(*e, "PATH=", 5) == 0) {
            sawPath = true;
            std::string rest = *e + 5;
            // Once is enough when a child of ours starts children of its own.
            if (rest.rfind(*systemTools + ":", 0) == 0 || rest == *systemTools)
                env.emplace_back(*e);
            else
                env.push_back("PATH=" + *systemTools + (rest.empty() ? "" : ":" + rest));
            continue;
        }
        env.emplace_back(*e);
    }
    if (systemTools && !sawPath) env.push_back("PATH=" + *systemTools + ":/usr/local/bin:/usr/bin:/bin");
    if (osascript) env.emplace_back("BASH_FUNC_osascript%%=() {  exec \"$XQ_TOOL_OSASCRIPT\" \"$@\"\n}");
    return env;
}

bool Process::run(std::string* error) {
    auto fail = [&](int code) {
        if (error) *error = launchErrorDescription(executablePath, code);
        return false;
    };
    if (pid_ > 0) return fail(EBUSY);
    std::string resolved;
    if (int rc = launchableExecutable(executablePath, resolved)) return fail(rc);

    SpawnOptions options;
    options.executable = resolved;
    options.arguments = arguments;
    options.environment = childEnvironment();
    // A piped input has no writer here: the child reads the end at once, as from /dev/null.
    options.input = standardInput == Stream::Inherit ? Stream::Inherit : Stream::Null;
    options.output = standardOutput;
    options.error = standardError;
    SpawnedChild child;
    if (int rc = spawnChild(options, child)) return fail(rc);
    pid_ = child.pid;
    exited_ = false;
    out_ = std::move(child.output);
    err_ = std::move(child.error);
    output_ = Data();
    error_ = Data();
    return true;
}

namespace {

// Bytes kept as Data.
class DataReader : public PipeReader {
public:
    std::span<char> room() override { return buffer_.room(); }
    std::span<char> room(std::size_t n) override { return buffer_.room(n); }
    void received(std::size_t n) override { buffer_.commit(n); }
    Data take() { return Data(buffer_.take()); }

private:
    GrowingBuffer<std::vector<std::uint8_t>> buffer_;
};

}  // namespace

void Process::waitUntilExit() {
    if (pid_ <= 0 || exited_) return;
    DataReader output, error;
    waitUntilExit(output, error);
    output_ = output.take();
    error_ = error.take();
}

void Process::waitUntilExit(PipeReader& output, PipeReader& error) {
    if (pid_ <= 0 || exited_) return;
    PipeReader* readers[2] = {&output, &error};
    char spill[1 << 16];
    UniqueFd* fds[2] = {&out_, &err_};
    while (*fds[0] || *fds[1]) {
        pollfd polls[2];
        nfds_t count = 0;
        int which[2];
        for (int i = 0; i < 2; ++i)
            if (*fds[i]) {
                polls[count] = {fds[i]->get(), POLLIN, 0};
                which[count++] = i;
            }
        if (::poll(polls, count, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (nfds_t k = 0; k < count; ++k) {
            if (!polls[k].revents) continue;
            int i = which[k];
            // Straight into the reader's room; what does not fit (the room may be none) lands beside it
            // and is copied after it.
            auto room = readers[i]->room();
            iovec parts[2] = {{room.data(), room.size()}, {spill, sizeof spill}};
            ssize_t n = ::readv(fds[i]->get(), parts, 2);
            if (n > 0) {
                std::size_t got = static_cast<std::size_t>(n), direct = std::min(got, room.size());
                if (direct > 0) readers[i]->received(direct);
                if (got > direct) {
                    auto more = readers[i]->room(got - direct);
                    std::memcpy(more.data(), spill, got - direct);
                    readers[i]->received(got - direct);
                }
                continue;
            }
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            fds[i]->reset();
        }
    }
    out_.reset();
    err_.reset();
    int status = 0;
    pid_t waited;
    while ((waited = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
    }
    exited_ = true;
    if (waited != pid_) {
        // The child is gone but its status was not ours to learn (with SIGCHLD ignored the kernel
        // reaps it at once). Not knowing is not success.
        reason_ = TerminationReason::Unknown;
        status_ = -1;
    } else if (WIFSIGNALED(status)) {
        reason_ = TerminationReason::UncaughtSignal;
        status_ = WTERMSIG(status);
    } else {
        reason_ = TerminationReason::Exit;
        status_ = WEXITSTATUS(status);
    }
}

bool Process::launchDetached(const std::string& path, const std::vector<std::string>& arguments, std::string* error) {
    auto resolved = resolveExecutable(path);
    if (!resolved || resolved->empty()) {
        if (error) *error = launchErrorDescription(path, ENOENT);
        return false;
    }
    SpawnOptions options;
    options.executable = *resolved;
    options.arguments = arguments;
    options.environment = childEnvironment();
    options.newSession = true;
    options.input = ChildStream::Null;
    SpawnedChild child;
    if (int rc = spawnChild(options, child)) {
        if (error) *error = launchErrorDescription(path, rc);
        return false;
    }
    ChildReaper::shared().adopt(child.pid);
    return true;
}

}  // namespace platform
