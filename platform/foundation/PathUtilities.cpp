/*
 * Handles path texts purely as text, except symbolic-link resolution and the existence and
 * executable checks, which ask the file system. Most functions first normalise slashes with
 * fixingSlashes, then cut at the last "/" or the last "." of the result. standardizedPath and
 * resolvingSymlinksInPath instead split the path into components and join them again.
 */
#include "platform/foundation/PathUtilities.h"

#include <unistd.h>

#include <cstdlib>
#include <deque>

#include "platform/foundation/FileManager.h"

namespace platform {

namespace {

// Runs of "/" made one, and the trailing "/" dropped unless the path is the root.
std::string fixingSlashes(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (char c : path) {
        // Repeated slashes are skipped as they come: "a//b///c/" becomes "a/b/c/" before the
        // trailing slash is dropped, and "//" becomes "/".
        if (c == '/' && !out.empty() && out.back() == '/') continue;
        out.push_back(c);
    }
    if (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

// Where the last component of a fixed path starts.
std::size_t startOfLastComponent(std::string_view fixed) {
    auto slash = fixed.rfind('/');
    return slash == std::string_view::npos ? 0 : slash + 1;
}

// Where the extension of a fixed path starts (after the dot), if it has one.
std::optional<std::size_t> startOfExtension(std::string_view fixed) {
    std::size_t last = startOfLastComponent(fixed);
    std::string_view component = fixed.substr(last);
    auto dot = component.rfind('.');
    // A dot at 0 marks a hidden name such as ".hidden". In ".." the last dot is at 1, so that name
    // needs its own test. In "a.tar.gz" only "gz" counts.
    if (dot == std::string_view::npos || dot == 0 || component == "..") return std::nullopt;
    return last + dot + 1;
}

std::vector<std::string> splitComponents(std::string_view path) {
    std::vector<std::string> parts;
    std::size_t i = 0;
    while (i < path.size()) {
        while (i < path.size() && path[i] == '/') ++i;
        std::size_t end = path.find('/', i);
        if (end == std::string_view::npos) end = path.size();
        // Empty parts from leading, doubled or trailing slashes are skipped: "//a///b/" gives
        // ["a", "b"].
        if (end > i) parts.emplace_back(path.substr(i, end - i));
        i = end;
    }
    return parts;
}

std::string joinComponents(bool absolute, const std::vector<std::string>& parts) {
    std::string out = absolute ? "/" : "";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += '/';
        out += parts[i];
    }
    return out;
}

}  // namespace

std::vector<std::string> pathComponents(std::string_view path) {
    std::vector<std::string> result;
    if (path.empty()) return result;
    if (path.front() == '/') result.emplace_back("/");
    for (auto& part : splitComponents(path)) result.push_back(std::move(part));
    // The size test keeps "/" from giving two "/" components.
    if (path.size() > 1 && path.back() == '/') result.emplace_back("/");
    return result;
}

std::string lastPathComponent(std::string_view path) {
    std::string fixed = fixingSlashes(path);
    if (fixed.size() <= 1) return fixed;
    return fixed.substr(startOfLastComponent(fixed));
}

std::string deletingLastPathComponent(std::string_view path) {
    std::string fixed = fixingSlashes(path);
    if (fixed.empty() || fixed == "/") return fixed;
    std::size_t start = startOfLastComponent(fixed);
    // A start of 0 means there is no slash, and a start of 1 means the only slash is the root, so
    // "/tmp" gives "/". Otherwise the slash before the last component is cut as well: "/tmp/x"
    // gives "/tmp".
    if (start == 0) return "";
    if (start == 1) return "/";
    return fixed.substr(0, start - 1);
}

std::string pathExtension(std::string_view path) {
    std::string fixed = fixingSlashes(path);
    if (fixed.size() <= 1) return "";
    auto start = startOfExtension(fixed);
    return start ? fixed.substr(*start) : "";
}

std::string deletingPathExtension(std::string_view path) {
    std::string fixed = fixingSlashes(path);
    if (fixed.size() <= 1) return fixed;
    auto start = startOfExtension(fixed);
    // The dot goes with the extension: "/tmp/a.tar.gz" gives "/tmp/a.tar".
    return start ? fixed.substr(0, *start - 1) : fixed;
}

std::string appendingPathComponent(std::string_view path, std::string_view component) {
    if (component.empty()) return fixingSlashes(path);
    if (path.empty()) return fixingSlashes(component);
    // A component starting with "/" is appended, not put in place of the path: "/tmp" and "/x"
    // give "/tmp/x".
    return fixingSlashes(std::string(path) + "/" + std::string(component));
}

std::optional<std::string> appendingPathExtension(std::string_view path, std::string_view extension) {
    std::string fixed = fixingSlashes(path);
    if (fixed.empty() || fixed == "/" || extension.find('/') != std::string_view::npos) return std::nullopt;
    return fixed + "." + std::string(extension);
}

std::string standardizedPath(std::string_view path) {
    if (path.empty()) return "";
    bool absolute = path.front() == '/';
    std::vector<std::string> kept;
    for (auto& part : splitComponents(path)) {
        if (part == ".") continue;
        if (part == "..") {
            // A ".." goes back over a kept component, but not over a kept leading "..", so
            // "a/../../b" gives "../b".
            if (!kept.empty() && kept.back() != "..") {
                kept.pop_back();
                continue;
            }
            if (absolute) continue;  // above the root is the root
        }
        kept.push_back(std::move(part));
    }
    std::string result = joinComponents(absolute, kept);
    // A relative path that cancels out, such as "a/..", becomes "."; an absolute one becomes "/"
    // through the join.
    return result.empty() ? "." : result;
}

std::string resolvingSymlinksInPath(std::string_view path) {
    std::string expanded = expandingTildeInPath(std::string(path));
    if (expanded.empty() || expanded.front() != '/') return standardizedPath(expanded);

    auto partsOf = [](std::string_view p) {
        auto parts = splitComponents(p);
        return std::deque<std::string>(parts.begin(), parts.end());
    };
    std::deque<std::string> pending = partsOf(expanded);
    std::vector<std::string> resolved;
    int linksFollowed = 0;
    constexpr int kMaxLinks = 40;  // beyond this a chain is a loop: the rest is kept as written
    // Each new prefix is read as a link. A link's target is put in front of the components still
    // pending, so links inside the target are resolved too. For "/a/b" with "/a" linking to "x/y",
    // "a" is replaced by "x" and "y" ahead of "b".
    while (!pending.empty()) {
        std::string part = std::move(pending.front());
        pending.pop_front();
        if (part == ".") continue;
        if (part == "..") {
            // The parent is taken from the resolved folders, so a ".." after a link goes up from
            // where the link points.
            if (!resolved.empty()) resolved.pop_back();
            continue;
        }
        resolved.push_back(part);
        if (linksFollowed >= kMaxLinks) continue;
        std::string current = joinComponents(true, resolved);
        char target[4096];
        ssize_t length = ::readlink(current.c_str(), target, sizeof target);
        // A component that is no link or cannot be read stays as written, and so does a link whose
        // target fills the buffer.
        if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) continue;
        ++linksFollowed;
        std::string_view destination(target, static_cast<std::size_t>(length));
        resolved.pop_back();
        if (destination.front() == '/') resolved.clear();
        auto spliced = partsOf(destination);
        pending.insert(pending.begin(), spliced.begin(), spliced.end());
    }
    return joinComponents(true, resolved);
}

std::vector<std::string> colonSeparatedList(std::string_view list) {
    std::vector<std::string> entries;
    std::size_t start = 0;
    // An empty list gives no entries, and the empty entry after a final ":" is read and dropped.
    while (start <= list.size()) {
        auto colon = list.find(':', start);
        auto entry = list.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
        if (!entry.empty()) entries.emplace_back(entry);
        if (colon == std::string_view::npos) break;
        start = colon + 1;
    }
    return entries;
}

std::string nearestExistingFolder(const std::string& path, std::string* childName) {
    auto isFolder = [](const std::string& candidate) {
        bool directory = false;
        return FileManager::defaultManager().fileExists(candidate, directory) && directory;
    };
    std::string folder = path, child;
    // Only the last removed component is kept, so for "/a/b/c" with only "/a" existing, the child
    // is "b". A path without "/" climbs straight to "/".
    while (folder != "/" && !folder.empty() && !isFolder(folder)) {
        auto slash = folder.rfind('/');
        child = folder.substr(slash == std::string::npos ? 0 : slash + 1);
        folder = slash == 0 || slash == std::string::npos ? std::string("/") : folder.substr(0, slash);
    }
    if (childName) *childName = child;
    return folder.empty() ? std::string("/") : folder;
}

std::optional<std::string> findExecutableInPath(std::string_view program) {
    if (program.empty()) return std::nullopt;
    if (program.find('/') != std::string_view::npos) {
        if (!program.starts_with('/') || !FileManager::defaultManager().isExecutableFile(std::string(program)))
            return std::nullopt;
        return std::string(program);
    }
    const char* path = std::getenv("PATH");
    // Folders are tried in order, and the first executable file found wins; a PATH that is set but
    // empty gives no folders.
    for (const auto& folder : colonSeparatedList(path ? path : "/usr/bin:/bin")) {
        std::string candidate = appendingPathComponent(folder, program);
        if (FileManager::defaultManager().isExecutableFile(candidate)) return candidate;
    }
    return std::nullopt;
}

}  // namespace platform
