/*
 * Creates and resolves file bookmarks. bookmarkData stats the item and stores its path, device,
 * inode, directory flag, security-scope bit and, where available, its kernel handle in a
 * property-list dictionary, with the version under the kMagic key. readBookmark checks that
 * dictionary and turns it into a Bookmark. resolveBookmark then tries, in order, the recorded
 * path, the handle, a scan of nearby folders and finally whatever now sits at the path. When all
 * of these fail, it uses the errno saved from the first stat to choose between ItemGone and
 * Unreachable.
 */
#include "platform/foundation/URLBookmark.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Value.h"

namespace platform {

namespace {

const char* const kMagic = "XQBookmark";
constexpr std::int64_t kVersion = 1;
const char* const kNotABookmark = "The file couldn’t be opened because it isn’t in the correct format.";
const char* const kGone = "The file doesn’t exist.";

struct Identity {
    std::uint64_t device = 0, inode = 0;
    bool directory = false;
    // Equality ignores `directory`. That flag only decides whether a resolved URL gets a trailing
    // "/".
    friend bool operator==(const Identity& a, const Identity& b) { return a.device == b.device && a.inode == b.inode; }
};

std::optional<Identity> identityOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return Identity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), S_ISDIR(st.st_mode)};
}

// "/a/b" gives "/a", while "/a" and a name with no '/' both give "/".
std::string parentOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return path.substr(0, slash);
}

// The kernel's handle for `path`: its type and bytes; absent where the file system gives none.
std::optional<std::pair<int, Data>> handleOf(const std::string& path) {
    // The buffer holds the header plus the largest handle. handle_bytes tells the kernel the
    // capacity and comes back as the actual size.
    std::vector<std::uint8_t> storage(sizeof(file_handle) + MAX_HANDLE_SZ);
    auto* handle = reinterpret_cast<file_handle*>(storage.data());
    handle->handle_bytes = MAX_HANDLE_SZ;
    int mountId = 0;
    // This fails on file systems that give no handles, and then the bookmark simply records none.
    if (::name_to_handle_at(AT_FDCWD, path.c_str(), handle, &mountId, 0) != 0) return std::nullopt;
    return std::make_pair(handle->handle_type, Data(handle->f_handle, handle->handle_bytes));
}

// The current path of the item behind a handle, through any descriptor of its volume.
std::optional<std::string> pathOfHandle(const std::string& anchor, int type, const Data& bytes) {
    // The size check bounds the memcpy below to what a file_handle may hold.
    if (bytes.empty() || bytes.size() > MAX_HANDLE_SZ) return std::nullopt;
    int mountFd = ::open(anchor.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (mountFd < 0) return std::nullopt;
    std::vector<std::uint8_t> storage(sizeof(file_handle) + bytes.size());
    auto* handle = reinterpret_cast<file_handle*>(storage.data());
    handle->handle_bytes = static_cast<unsigned>(bytes.size());
    handle->handle_type = type;
    std::memcpy(handle->f_handle, bytes.data(), bytes.size());
    // The mount descriptor is only needed to say which volume to look on, so it is closed at once.
    // O_PATH opens the item without needing read permission on it.
    int fd = ::open_by_handle_at(mountFd, handle, O_PATH | O_CLOEXEC);
    ::close(mountFd);
    if (fd < 0) return std::nullopt;
    std::string link = "/proc/self/fd/" + std::to_string(fd);
    std::vector<char> buffer(4096);
    // One byte is left spare. The link's length is taken from n, so no terminator is needed.
    ssize_t n = ::readlink(link.c_str(), buffer.data(), buffer.size() - 1);
    ::close(fd);
    if (n <= 0) return std::nullopt;
    std::string path(buffer.data(), static_cast<std::size_t>(n));
    // A deleted item is still reachable through its handle while open elsewhere; it is gone for us.
    if (path.ends_with(" (deleted)") || path.empty() || path[0] != '/') return std::nullopt;
    return path;
}

using Handle = std::pair<int, Data>;

// The entry with `identity` directly inside `folder`. An inode number is reused once its item is
// deleted, so where the item's kernel handle was recorded (it carries the inode's generation) the
// candidate's handle must be that one too.
std::optional<std::string> findIn(const std::string& folder, const Identity& identity,
                                  const std::optional<Handle>& handle) {
    // The closedir deleter closes the directory on every return.
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir) return std::nullopt;
    while (auto* entry = ::readdir(dir.get())) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        // d_ino is a cheap filter before stat. The stat then also checks the device, which d_ino
        // does not tell.
        if (entry->d_ino != identity.inode) continue;
        std::string candidate = (folder == "/" ? "" : folder) + "/" + entry->d_name;
        auto found = identityOf(candidate);
        if (!found || !(*found == identity)) continue;
        if (handle) {
            auto candidateHandle = handleOf(candidate);
            // A candidate whose handle cannot be read is accepted on identity alone; only a handle
            // that differs rejects it.
            if (candidateHandle && *candidateHandle != *handle) continue;
        }
        return candidate;
    }
    return std::nullopt;
}

// A rename inside the old folder, or a move into a folder beside it.
std::optional<std::string> searchNearby(const std::string& oldPath, const Identity& identity,
                                        const std::optional<Handle>& handle) {
    // The old folder is searched first. Then every folder in the grandparent except the old one is
    // searched, in readdir order, and the first match wins. Moves further away are not found this
    // way.
    std::string folder = parentOf(oldPath);
    if (auto found = findIn(folder, identity, handle)) return found;
    if (folder == "/") return std::nullopt;
    std::string grandparent = parentOf(folder);
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(grandparent.c_str()), ::closedir);
    if (!dir) return std::nullopt;
    std::vector<std::string> siblings;
    while (auto* entry = ::readdir(dir.get())) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        // DT_UNKNOWN is kept because some file systems leave d_type unset. A non-folder among
        // those simply fails to open in findIn.
        if (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN) continue;
        siblings.push_back((grandparent == "/" ? "" : grandparent) + "/" + entry->d_name);
    }
    for (const auto& sibling : siblings)
        if (sibling != folder)
            if (auto found = findIn(sibling, identity, handle)) return found;
    return std::nullopt;
}

// `error` is optional, and callers may pass null.
void fail(std::string* error, const std::string& text) {
    if (error) *error = text;
}

}  // namespace

std::optional<Data> bookmarkData(const URL& url, unsigned long options, std::string* error) {
    if (!url.isFileURL()) {
        fail(error, "The operation couldn’t be completed. (" + url.absoluteString() + " is not a file URL.)");
        return std::nullopt;
    }
    // The raw bytes are used so that a name that is not UTF-8 is recorded as it is on disk.
    std::string path = url.fileSystemRepresentation();
    auto identity = identityOf(path);
    if (!identity) {
        fail(error, std::string("The file “") + url.lastPathComponent() +
                        "” couldn’t be opened because there is no such file.");
        return std::nullopt;
    }
    Dictionary record{
        {kMagic, Value(kVersion)},
        {"path", Value(path)},
        {"device", Value(identity->device)},
        {"inode", Value(identity->inode)},
        {"directory", Value(identity->directory)},
        {"securityScope", Value((options & BookmarkCreationOptions::WithSecurityScope) != 0)},
    };
    // The handle is optional and is recorded only where the file system gives one.
    if (auto handle = handleOf(path)) {
        record["handleType"] = Value(static_cast<std::int64_t>(handle->first));
        record["handle"] = Value(handle->second);
    }
    auto data = PropertyList::serialize(Value(std::move(record)));
    if (!data) fail(error, "The operation couldn’t be completed.");
    return data;
}

std::optional<Bookmark> readBookmark(const Data& data) {
    auto value = PropertyList::parse(data);
    const Dictionary* record = value ? value->dictionary() : nullptr;
    if (!record) return std::nullopt;
    auto field = [&](const char* key) -> const Value* {
        auto it = record->find(key);
        return it == record->end() ? nullptr : &it->second;
    };
    const Value* magic = field(kMagic);
    const Value* path = field("path");
    const Value* device = field("device");
    const Value* inode = field("inode");
    std::optional<std::uint64_t> deviceNumber = device ? device->exactly<std::uint64_t>() : std::nullopt;
    std::optional<std::uint64_t> inodeNumber = inode ? inode->exactly<std::uint64_t>() : std::nullopt;
    // A record is rejected unless its version equals kVersion exactly, its path is absolute, and
    // its device and inode fit uint64 exactly.
    if (!magic || magic->exactly<std::int64_t>() != kVersion || !path || !path->string() || path->string()->empty() ||
        (*path->string())[0] != '/' || !deviceNumber || !inodeNumber)
        return std::nullopt;
    Bookmark bookmark{*path->string(), *deviceNumber, *inodeNumber, std::nullopt, std::nullopt};
    const Value* handleType = field("handleType");
    const Value* handle = field("handle");
    auto type = handleType ? handleType->exactly<int>() : std::nullopt;
    // The handle is kept only when both fields are present and valid. Otherwise the bookmark reads
    // without one, and resolution skips the handle step.
    if (type && handle && handle->data()) {
        bookmark.handleType = *type;
        bookmark.handle = *handle->data();
    }
    return bookmark;
}

std::optional<ResolvedBookmark> resolveBookmark(const Bookmark& bookmark, unsigned long, std::string* error,
                                                BookmarkResolutionFailure* failure) {
    Identity recorded{bookmark.device, bookmark.inode};
    const std::string& oldPath = bookmark.path;
    // Every stale result is stat'ed again so that a folder gets its trailing "/".
    auto make = [](const std::string& found, bool stale) {
        auto identity = identityOf(found);
        return ResolvedBookmark{URL::fileURLWithPath(found, identity && identity->directory), stale};
    };
    auto current = identityOf(oldPath);
    // Where it was: the stat just made tells whether it is a folder.
    if (current && *current == recorded)
        return ResolvedBookmark{URL::fileURLWithPath(oldPath, current->directory), false};
    // Why the recorded path could not be looked at, when it could not: only ENOENT and ENOTDIR say
    // the item is not there.
    const int pathError = current ? 0 : errno;

    // pathError was taken right after the first stat, before the calls below could change errno.
    // The handle step needs privilege, and any failure there falls through to the directory scan.
    if (bookmark.handleType && bookmark.handle) {
        // Any existing folder on the way up serves as the volume's anchor.
        std::string anchor = parentOf(oldPath);
        while (anchor != "/" && !identityOf(anchor)) anchor = parentOf(anchor);
        if (auto moved = pathOfHandle(anchor, *bookmark.handleType, *bookmark.handle))
            if (auto identity = identityOf(*moved); identity && *identity == recorded) return make(*moved, true);
    }
    std::optional<Handle> recordedHandle;
    // Passing the handle lets findIn reject an entry that reuses the recorded inode number.
    if (bookmark.handleType && bookmark.handle) recordedHandle = Handle{*bookmark.handleType, *bookmark.handle};
    if (auto moved = searchNearby(oldPath, recorded, recordedHandle)) return make(*moved, true);
    // Another item now holds the path, and it is returned as stale.
    if (current) return make(oldPath, true);
    if (pathError != ENOENT && pathError != ENOTDIR) {
        // Unreachable (a folder on the way lost its permissions, an I/O error): the item may well
        // still be there, so this is not an answer about it.
        if (failure) *failure = BookmarkResolutionFailure::Unreachable;
        // If the path has no '/', npos+1 wraps to 0 and the whole path is used as the name.
        std::string name = oldPath.substr(oldPath.find_last_of('/') + 1);
        fail(error, pathError == EACCES || pathError == EPERM
                        ? "The file “" + name + "” couldn’t be opened because you don’t have permission to view it."
                        : "The file “" + name + "” couldn’t be opened. (" + std::strerror(pathError) + ")");
        return std::nullopt;
    }
    // The path names nothing and no search found the item, so it is reported as gone.
    if (failure) *failure = BookmarkResolutionFailure::ItemGone;
    fail(error, kGone);
    return std::nullopt;
}

std::optional<ResolvedBookmark> resolveBookmarkData(const Data& data, unsigned long options, std::string* error,
                                                    BookmarkResolutionFailure* failure) {
    // Data that fails to parse, or that fails readBookmark's checks, is reported as NotABookmark
    // before any file system lookup.
    auto bookmark = readBookmark(data);
    if (!bookmark) {
        if (failure) *failure = BookmarkResolutionFailure::NotABookmark;
        fail(error, kNotABookmark);
        return std::nullopt;
    }
    return resolveBookmark(*bookmark, options, error, failure);
}

}  // namespace platform
