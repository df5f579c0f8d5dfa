#include "platform/foundation/PackageLocation.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

// Defined (weakly, so several targets of one program may each carry it) by the source file the
// installed CMake package adds to every program that links it; absent everywhere else.
extern "C" __attribute__((weak)) const char* xqkit_package_prefix();

namespace platform {

namespace fs = std::filesystem;

namespace {

// The shared library holding this code, when it is one (not the program itself).
std::optional<fs::path> sharedLibraryFile() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&installedPrefix), &info) == 0 || !info.dli_fname || !*info.dli_fname)
        return std::nullopt;
    std::error_code error;
    fs::path library = fs::canonical(info.dli_fname, error);
    if (error) return std::nullopt;
    fs::path program = fs::canonical("/proc/self/exe", error);
    if (error || program == library) return std::nullopt;
    return library;
}

}  // namespace

std::optional<std::string> installedPrefix() {
    if (xqkit_package_prefix) {
        const char* prefix = xqkit_package_prefix();
        std::error_code error;
        if (prefix && *prefix) {
            fs::path canonical = fs::weakly_canonical(prefix, error);
            return error ? std::string(prefix) : canonical.string();
        }
    }
    if (auto library = sharedLibraryFile()) {
        // <prefix>/<libdir>/libplatform_foundation.so: the prefix is the library folder's ancestor.
        std::error_code error;
        fs::path prefix = fs::weakly_canonical(library->parent_path() / XQ_LIBDIR_TO_PREFIX, error);
        if (!error) return prefix.string();
    }
    return std::nullopt;
}

std::optional<std::string> installedFolder(const std::string& relative) {
    auto prefix = installedPrefix();
    if (!prefix) return std::nullopt;
    std::error_code error;
    fs::path folder = fs::path(*prefix) / relative;
    if (!fs::is_directory(folder, error)) return std::nullopt;
    return folder.string();
}

std::vector<std::string> installedFirst(const std::string& relative, std::vector<std::string> fixed) {
    if (auto installed = installedFolder(relative)) fixed.insert(fixed.begin(), *installed);
    return fixed;
}

const char* installedBinDir() { return XQ_INSTALL_BINDIR; }
const char* installedDataDir() { return XQ_INSTALL_DATADIR; }

}  // namespace platform
