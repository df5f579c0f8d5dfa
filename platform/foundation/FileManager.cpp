/*
 * Implements file-system queries and changes over POSIX calls and std::filesystem, reporting
 * failure as false, an empty optional or an errno value instead of an exception. User folders are
 * built on homeDirectory, which falls back from $HOME to the user database and then to "/".
 * copyItem sends regular files through the local copier and everything else through
 * std::filesystem::copy. copyRegularFile and writeAtomically unlink what they made when a step
 * fails. The single instance from defaultManager also serves expandingTildeInPath.
 */
#include "platform/foundation/FileManager.h"

#include "platform/foundation/Bundle.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>

namespace platform {

namespace fs = std::filesystem;

namespace {

// Copies the regular file `from` to the new file `to` (made with `mode`); 0, or the errno value of
// the step that failed, in which case nothing is left at `to`.
int copyRegularFile(const std::string& from, const std::string& to, mode_t mode) {
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return errno;
    // O_EXCL makes this open fail with EEXIST if anything appeared at `to` after the caller's
    // check, so an existing file is never truncated and the unlink below only removes a file this
    // call made.
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (out < 0) {
        // errno is saved first because close may overwrite it.
        int code = errno;
        ::close(in);
        return code;
    }
    int failure = 0;
    std::vector<char> buffer(64 * 1024);
    while (!failure) {
        ssize_t n = ::read(in, buffer.data(), buffer.size());
        // An interrupted read is retried instead of being treated as a failure.
        if (n < 0 && errno == EINTR) continue;
        // A return of 0 is end of file and ends the loop with failure still 0.
        if (n <= 0) {
            if (n < 0) failure = errno;
            break;
        }
        // Handles short writes: if read returns 65536 bytes and write takes 40000, done becomes
        // 40000 and the next write sends the remaining 25536 from that offset.
        for (ssize_t done = 0; done < n && !failure;) {
            ssize_t written = ::write(out, buffer.data() + done, static_cast<std::size_t>(n - done));
            if (written < 0 && errno == EINTR) continue;
            // A write of 0 bytes is counted as EIO so the loop cannot spin without progress.
            if (written <= 0)
                failure = written < 0 ? errno : EIO;
            else
                done += written;
        }
    }
    // close can report a deferred write error; it is recorded only when nothing failed earlier, so
    // the first cause is the one returned.
    if (::close(out) != 0 && !failure) failure = errno;
    ::close(in);
    if (failure) ::unlink(to.c_str());
    return failure;
}

}  // namespace

// A function-local static is built once, on first use, with thread-safe initialization; the
// private constructor leaves this as the way to get an instance.
FileManager& FileManager::defaultManager() {
    static FileManager manager;
    return manager;
}

std::string FileManager::homeDirectory() const {
    // An empty HOME counts as unset.
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return "/";
}

std::string FileManager::currentDirectoryPath() const {
    std::error_code error;
    // The error_code overloads do not throw; on error the fallback path is returned instead.
    auto path = fs::current_path(error);
    return error ? std::string("/") : path.string();
}

std::string FileManager::temporaryDirectory() const {
    std::error_code error;
    auto path = fs::temp_directory_path(error);
    return error ? std::string("/tmp") : path.string();
}

std::optional<URL> FileManager::applicationScriptsDirectory(std::string* error) const {
    auto identifier = Bundle::main()->bundleIdentifier();
    // A '/' or a name of "." or ".." would make the appended component point outside its own
    // folder under Application Scripts, so these are refused like a missing identifier.
    if (!identifier || identifier->empty() || identifier->find('/') != std::string::npos || *identifier == "." ||
        *identifier == "..") {
        if (error) *error = "The application has no bundle identifier, so it has no application scripts folder.";
        return std::nullopt;
    }
    // With HOME=/Users/a and identifier com.x.y this gives /Users/a/Library/Application
    // Scripts/com.x.y.
    std::string path = homeDirectory() + "/Library/Application Scripts/" + *identifier;
    bool isDirectory = false;
    // createDirectory runs only when no folder is there; its default makes Library and Application
    // Scripts too, and it fails when a non-folder already holds the path.
    if (!(fileExists(path, isDirectory) && isDirectory) && !createDirectory(path)) {
        if (error)
            *error = "You can’t save the file “" + *identifier +
                     "” because the volume is read only or the folder cannot be made.";
        return std::nullopt;
    }
    return URL::fileURLWithPath(path, true);
}

std::vector<URL> FileManager::urls(SearchPathDirectory directory) const {
    // An enum value outside the switch leaves this empty, giving the home folder itself with a
    // trailing '/'.
    const char* relative = "";
    switch (directory) {
        case SearchPathDirectory::Document: relative = "Documents"; break;
        case SearchPathDirectory::Library: relative = "Library"; break;
        case SearchPathDirectory::Caches: relative = "Library/Caches"; break;
        case SearchPathDirectory::ApplicationSupport: relative = "Library/Application Support"; break;
        case SearchPathDirectory::Desktop: relative = "Desktop"; break;
        case SearchPathDirectory::Downloads: relative = "Downloads"; break;
        case SearchPathDirectory::Applications: relative = "Applications"; break;
    }
    // The result always holds exactly one URL.
    return {URL::fileURLWithPath(homeDirectory() + "/" + relative, true)};
}

bool FileManager::fileExists(const std::string& path) const {
    struct stat info {};
    // stat follows symbolic links, so a link whose target is missing reports false.
    return ::stat(path.c_str(), &info) == 0;
}

bool FileManager::directoryExists(const std::string& path) const {
    bool isDirectory = false;
    return fileExists(path, isDirectory) && isDirectory;
}

bool FileManager::fileExists(const std::string& path, bool& isDirectory) const {
    struct stat info {};
    // On failure isDirectory is left untouched.
    if (::stat(path.c_str(), &info) != 0) return false;
    isDirectory = S_ISDIR(info.st_mode);
    return true;
}

// access checks against the real user and group IDs, not the effective ones.
bool FileManager::isReadableFile(const std::string& path) const { return ::access(path.c_str(), R_OK) == 0; }
bool FileManager::isExecutableFile(const std::string& path) const {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::optional<FileAttributes> FileManager::attributesOfItem(const std::string& path) const {
    struct stat info {};
    // lstat describes a symbolic link itself rather than its target, unlike fileExists.
    if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
    FileAttributes attributes;
    attributes.size = static_cast<std::uint64_t>(info.st_size);
    attributes.isDirectory = S_ISDIR(info.st_mode);
    attributes.isSymbolicLink = S_ISLNK(info.st_mode);
    // 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type bits.
    attributes.permissions = info.st_mode & 07777;
    attributes.ownerAccountID = static_cast<std::int64_t>(info.st_uid);
    // Seconds and nanoseconds combine into fractional seconds: 1 s and 500000000 ns give 1.5.
    attributes.modificationDate =
        Date::fromUnixTime(static_cast<double>(info.st_mtim.tv_sec) + info.st_mtim.tv_nsec / 1e9);
    return attributes;
}

bool FileManager::createDirectory(const std::string& path, bool withIntermediateDirectories) const {
    std::error_code error;
    if (withIntermediateDirectories) {
        // create_directories reports no error when the folder already exists, so success is judged
        // by is_directory: an existing folder passes, an existing file does not.
        fs::create_directories(path, error);
        return !error && fs::is_directory(path, error);
    }
    // Without intermediates an already existing folder makes create_directory return false, so it
    // counts as failure.
    return fs::create_directory(path, error) && !error;
}

bool FileManager::createFile(const std::string& path, const Data& contents) const {
    // O_TRUNC replaces any existing contents; 0644 is reduced by the process umask.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    std::size_t written = 0;
    while (written < contents.size()) {
        ssize_t n = ::write(fd, contents.data() + written, contents.size() - written);
        if (n <= 0) {
            ::close(fd);
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    return ::close(fd) == 0;
}

std::optional<Data> FileManager::contents(const std::string& path, std::size_t maxSize, int* error) const {
    auto failed = [error](int code) -> std::optional<Data> {
        if (error) *error = code;
        return std::nullopt;
    };
    // Non-blocking, so a FIFO at the path answers at once instead of waiting for a writer.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return failed(errno);
    // Closes the descriptor on every return after a successful open.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) return failed(errno);
    if (S_ISDIR(info.st_mode)) return failed(EISDIR);
    if (!S_ISREG(info.st_mode)) return failed(EINVAL);
    // The size from fstat refuses an oversized file before anything is read.
    if (static_cast<std::uint64_t>(info.st_size) > maxSize) return failed(EFBIG);
    Data data;
    auto& bytes = data.mutableBytes();
    // The size may change while we read: read until the end, never past the limit.
    std::size_t limit = maxSize == SIZE_MAX ? maxSize : maxSize + 1;
    // One spare byte lets the end-of-file read return 0 without a resize: st_size 10 and maxSize
    // 100 give limit 101 and a buffer of 11.
    bytes.resize(std::min<std::size_t>(static_cast<std::size_t>(info.st_size) + 1, limit));
    if (bytes.empty()) bytes.resize(1);
    std::size_t used = 0;
    while (true) {
        // A full buffer at the limit means more than maxSize bytes arrived; with maxSize 100 and a
        // file grown to 500 bytes the buffer goes 11, 22, 44, 88, 101, then EFBIG.
        if (used == bytes.size()) {
            if (bytes.size() >= limit) return failed(EFBIG);
            bytes.resize(std::min(bytes.size() * 2, limit));
        }
        ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            return failed(errno);
        }
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    if (used > maxSize) return failed(EFBIG);
    // Trims the buffer to the bytes actually read.
    bytes.resize(used);
    return data;
}

bool FileManager::removeItem(const std::string& path) const {
    std::error_code error;
    // remove_all returns the count removed, so a missing path gives 0 and false.
    return fs::remove_all(path, error) > 0 && !error;
}

bool FileManager::moveItem(const std::string& from, const std::string& to) const {
    if (fileExists(to)) return false;
    // rename does not cross file systems, so such a move returns false.
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool FileManager::copyItem(const std::string& from, const std::string& to, int* error) const {
    auto fail = [&](int code) {
        if (error) *error = code;
        return false;
    };
    if (fileExists(to)) return fail(EEXIST);
    struct stat st {};
    // lstat means a symbolic link to a regular file takes the fs::copy path, where copy_symlinks
    // recreates the link instead of copying its target.
    if (::lstat(from.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        // A file is copied here rather than by the standard library, which reports every failure
        // of the data copy as an I/O error: a full disk or a file too large keeps its own cause.
        if (int code = copyRegularFile(from, to, st.st_mode & 07777)) return fail(code);
        return true;
    }
    std::error_code failure;
    // recursive copies folders with their contents; failures leave their errno value in the
    // error_code.
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, failure);
    return failure ? fail(failure.value()) : true;
}

bool FileManager::replaceItem(const std::string& destination, const std::string& replacement, int* error) const {
    auto fail = [&](int code) {
        if (error) *error = code;
        return false;
    };
    // rename replaces a file or an empty folder in one step.
    if (::rename(replacement.c_str(), destination.c_str()) == 0) return true;
    // These codes mean a folder blocks the rename; any other failure leaves destination untouched.
    if (errno != EISDIR && errno != ENOTEMPTY && errno != EEXIST) return fail(errno);
    // A folder cannot be renamed over: it goes first.
    std::error_code removal;
    fs::remove_all(destination, removal);
    if (removal) return fail(removal.value());
    return ::rename(replacement.c_str(), destination.c_str()) == 0 ? true : fail(errno);
}

std::string FileManager::operationErrorDescription(const std::string& verb, const std::string& name,
                                                   const std::string& folder, int error) {
    // With verb "copied", name "a.txt" and ENOSPC this builds "“a.txt” couldn’t be copied because
    // there isn’t enough space."
    std::string failed = "“" + name + "” couldn’t be " + verb;
    switch (error) {
        case EACCES:
        case EPERM: return failed + " because you don’t have permission to access “" + folder + "”.";
        case ENOSPC:
        case EDQUOT: return failed + " because there isn’t enough space.";
        case EFBIG: return failed + " because it is too large.";
        case EROFS: return failed + " because the volume is read only.";
        case ENOENT: return failed + " because there is no such file.";
        case EEXIST: return failed + " because an item with the same name already exists.";
        // Codes without a sentence of their own append the system text for the code in
        // parentheses.
        default: return failed + ". (" + std::strerror(error) + ")";
    }
}

std::optional<std::vector<std::string>> FileManager::contentsOfDirectory(const std::string& path) const {
    std::error_code error;
    fs::directory_iterator it(path, error);
    if (error) return std::nullopt;
    std::vector<std::string> names;
    for (const auto& entry : it) names.push_back(entry.path().filename().string());
    // Sorting is by byte value, so "B" comes before "a".
    std::sort(names.begin(), names.end());
    return names;
}

bool FileManager::writeAtomically(const std::string& path, const Data& contents, int* error) const {
    // The template sits next to `path` so the final rename stays within one file system; mkostemp
    // replaces XXXXXX in place, hence the mutable buffer, and creates the file with mode 0600.
    std::string temporary = path + ".XXXXXX";
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    int failure = 0;
    if (fd < 0) {
        failure = errno;
    } else {
        std::size_t written = 0;
        while (written < contents.size()) {
            ssize_t n = ::write(fd, contents.data() + written, contents.size() - written);
            // Interrupted writes are retried; a write of 0 bytes becomes EIO.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                failure = n < 0 ? errno : EIO;
                break;
            }
            written += static_cast<std::size_t>(n);
        }
        if (::close(fd) != 0 && !failure) failure = errno;
        // rename replaces the file at `path` in one step, so readers see the old contents or the
        // new ones.
        if (!failure && ::rename(temporary.c_str(), path.c_str()) != 0) failure = errno;
        if (failure) ::unlink(temporary.c_str());
    }
    // `error` is written only on failure.
    if (failure && error) *error = failure;
    return !failure;
}

std::string expandingTildeInPath(const std::string& path) {
    if (path == "~") return FileManager::defaultManager().homeDirectory();
    // rfind at position 0 tests the prefix; substr(1) keeps the slash, so "~/x" becomes home +
    // "/x", while "~user" is returned unchanged.
    if (path.rfind("~/", 0) == 0) return FileManager::defaultManager().homeDirectory() + path.substr(1);
    return path;
}

}  // namespace platform
