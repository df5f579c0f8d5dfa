#include "platform/foundation/UserDefaults.h"

#include "platform/foundation/DistributedNotificationCenter.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/ProcessInfo.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/PropertyListDictionary.h"
#include "platform/foundation/Unicode.h"
#include "platform/runtime/Immortal.h"

namespace platform {

namespace {

struct FileStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modified = 0;  // nanoseconds
    std::int64_t changed = 0;   // nanoseconds; a change of permissions moves it too
    bool operator==(const FileStamp&) const = default;
};

FileStamp stampOf(const struct stat& info) {
    return {true,
            info.st_dev,
            info.st_ino,
            info.st_size,
            static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
            static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec};
}

FileStamp stampOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return {};
    return stampOf(info);
}

// Preferences files are looked at before every read, to see another process's change at once. A look
// goes through a handle on the file's folder when one is held, so it walks one path component instead
// of the whole path. The process holds handles on a few folders at most, the most recently used ones,
// each opened again after a second: so a folder moved away, or a link to it retargeted, is followed
// within a second. Whenever a handle cannot answer (its folder was removed, or cannot be searched),
// the whole path decides.
class FolderHandles {
public:
    static FolderHandles& shared() {
        static Immortal<FolderHandles> handles;
        return handles.get();
    }

    FileStamp stamp(const std::string& folder, const std::string& name, const std::string& path) {
        std::lock_guard lock(mutex_);
        auto now = std::chrono::steady_clock::now();
        Entry& entry = entryFor(folder, now);
        entry.used = ++uses_;
        if (entry.fd >= 0) {
            struct stat info {};
            if (::fstatat(entry.fd, name.c_str(), &info, 0) == 0) return stampOf(info);
            // Not there: so long as the folder still has a name, the file is missing (as a domain
            // nobody has written to is); a removed folder's handle says nothing about the path, and
            // the next look opens the folder again.
            if (errno == ENOENT && ::fstat(entry.fd, &info) == 0 && info.st_nlink > 0) return {};
            entry.close();
        }
        FileStamp stamp = stampOf(path);
        // The file is there, so is its folder now: the next look goes through a handle on it.
        if (stamp.exists && entry.fd < 0) open(entry, now);
        return stamp;
    }

private:
    static constexpr auto kLifetime = std::chrono::seconds(1);

    struct Entry {
        std::string folder;
        int fd = -1;
        std::chrono::steady_clock::time_point opened;
        std::uint64_t used = 0;
        void close() {
            if (fd >= 0) ::close(fd);
            fd = -1;
            opened = {};
        }
    };

    Entry& entryFor(const std::string& folder, std::chrono::steady_clock::time_point now) {
        Entry* oldest = &entries_[0];
        for (auto& entry : entries_) {
            if (entry.folder == folder) {
                // A handle is opened again after a second; a folder that was not there, once its file is.
                if (now - entry.opened >= kLifetime) open(entry, now);
                return entry;
            }
            if (entry.used < oldest->used) oldest = &entry;
        }
        oldest->folder = folder;
        open(*oldest, now);
        return *oldest;
    }
    static void open(Entry& entry, std::chrono::steady_clock::time_point now) {
        entry.close();
        entry.fd = ::open(entry.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        entry.opened = now;
    }

    std::mutex mutex_;
    std::array<Entry, 4> entries_;
    std::uint64_t uses_ = 0;
};

// The look at one preferences file.
class FileLook {
public:
    explicit FileLook(const std::string& path) : path_(path) {
        std::size_t slash = path_.rfind('/');
        if (slash != std::string::npos && slash + 1 < path_.size()) {
            folder_ = slash == 0 ? "/" : path_.substr(0, slash);
            name_ = path_.substr(slash + 1);
        }
    }
    FileStamp stamp() const {
        return name_.empty() ? stampOf(path_) : FolderHandles::shared().stamp(folder_, name_, path_);
    }

private:
    std::string path_, folder_, name_;
};

enum class LoadResult { Missing, Loaded, Corrupt, Unreadable };

// A preferences file larger than this is not read: it is treated as corrupt (and set aside when
// overwritten), so a huge or sparse file costs no memory and no time.
constexpr std::size_t kMaxPreferencesFileSize = std::size_t(64) << 20;

std::string reason(int error) { return std::strerror(error); }

// Reads the file into `out`. A file that is there but cannot be read (no permission, a folder, a
// FIFO, an I/O error) is Unreadable: it reads as empty and is never replaced. A file that is read but
// is not a property-list dictionary (or is too large to read) is Corrupt. Each outcome other than
// Loaded and Missing writes one log line.
LoadResult loadDictionary(const std::string& path, Dictionary& out) {
    out.clear();
    int error = 0;
    auto bytes = FileManager::defaultManager().contents(path, kMaxPreferencesFileSize, &error);
    if (!bytes) {
        if (error == ENOENT || error == ENOTDIR) return LoadResult::Missing;
        if (error == EFBIG) {
            NSLog("Preferences file " + path + " is larger than " + std::to_string(kMaxPreferencesFileSize >> 20) +
                  " MB; it reads as empty and is set aside before it is overwritten");
            return LoadResult::Corrupt;
        }
        NSLog("Cannot read preferences file " + path + " (" + reason(error) +
              "); it reads as empty and is not overwritten");
        return LoadResult::Unreadable;
    }
    std::string why;
    if (auto dictionary = PropertyList::parseDictionary(bytes->view(), &why)) {
        out = std::move(*dictionary);
        return LoadResult::Loaded;
    }
    NSLog("Preferences file " + path + " is not a property list (" + why +
          "); it reads as empty and is set aside before it is overwritten");
    return LoadResult::Corrupt;
}

std::string corruptName(const std::string& path) {
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &parts);
    std::string candidate = path + ".corrupt-" + stamp;
    for (int n = 2; FileManager::defaultManager().fileExists(candidate); ++n)
        candidate = path + ".corrupt-" + stamp + "-" + std::to_string(n);
    return candidate;
}

}  // namespace

std::optional<Value> readPreferencesFile(const std::string& path) {
    Dictionary dictionary;
    if (loadDictionary(path, dictionary) != LoadResult::Loaded) return std::nullopt;
    return Value(std::move(dictionary));
}

// One preferences file, shared by every store of that file in this process.
class PreferenceDomain {
public:
    explicit PreferenceDomain(std::string path) : path_(std::move(path)), look_(path_) {}
    const std::string& path() const { return path_; }

    std::shared_ptr<const Dictionary> snapshot() {
        std::lock_guard lock(mutex_);
        refreshLocked();
        return merged_;
    }

    void write(const std::string& key, std::optional<Value> value) {
        std::lock_guard lock(mutex_);
        refreshLocked();
        // A snapshot handed out stays as it was: the values are copied only while someone holds one.
        if (merged_.use_count() > 1)
            merged_ = std::make_shared<Dictionary>(*merged_);
        else
            std::atomic_thread_fence(std::memory_order_acquire);  // after the last reader let go
        if (value)
            (*merged_)[key] = *value;
        else
            merged_->erase(key);
        pending_[key] = std::move(value);
    }

    bool synchronize() {
        std::lock_guard lock(mutex_);
        if (pending_.empty()) {
            refreshLocked();
            return true;
        }
        return writePending();
    }

private:
    void refreshLocked() {
        FileStamp stamp = look_.stamp();
        if (merged_ && stamp == stamp_) return;
        Dictionary disk;
        lastLoad_ = stamp.exists ? loadDictionary(path_, disk) : LoadResult::Missing;
        stamp_ = stamp;
        applyPending(disk);
        merged_ = std::make_shared<Dictionary>(std::move(disk));
    }

    // Merges the pending changes into the file under the lock that other processes of the user take
    // around their own read-modify-write. Fails, leaving the file as it was and the changes pending,
    // when the lock, the file or the folder cannot be used; one log line says why.
    bool writePending() {
        std::size_t slash = path_.rfind('/');
        std::string folder = path_.substr(0, slash);
        std::string lockPath = folder + "/." + path_.substr(slash + 1) + ".lock";
        auto fail = [this](const std::string& what, int error) {
            NSLog("Cannot write preferences file " + path_ + ": " + what + " (" + reason(error) + ")");
            return false;
        };
        int lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW, 0600);
        if (lockFd < 0 && errno == ENOENT) {
            if (!FileManager::defaultManager().createDirectory(folder)) return fail("cannot create " + folder, errno);
            lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW, 0600);
        }
        if (lockFd < 0) return fail("cannot open the lock file " + lockPath, errno);
        struct Closer {
            int fd;
            ~Closer() { ::close(fd); }  // closing releases the lock
        } closer{lockFd};
        int locked;
        do {
            locked = ::flock(lockFd, LOCK_EX);
        } while (locked != 0 && errno == EINTR);
        if (locked != 0) return fail("cannot lock " + lockPath, errno);

        // What is written is our view with the pending changes in it, never a copy of it.
        FileStamp stamp = stampOf(path_);
        if (merged_ && stamp == stamp_) {
            // Nobody replaced the file since we read it: our view is current (for a corrupt or missing
            // file, the pending changes alone).
            if (lastLoad_ == LoadResult::Unreadable) {
                NSLog("Cannot write preferences file " + path_ + ": it exists but cannot be read");
                return false;
            }
        } else {
            Dictionary disk;
            LoadResult loaded = loadDictionary(path_, disk);
            stamp_ = stamp;
            lastLoad_ = loaded;
            applyPending(disk);
            merged_ = std::make_shared<Dictionary>(std::move(disk));
            if (loaded == LoadResult::Unreadable) return false;  // the load said why
        }
        if (lastLoad_ == LoadResult::Corrupt) {
            std::string aside = corruptName(path_);
            if (::rename(path_.c_str(), aside.c_str()) != 0) return fail("cannot set the corrupt file aside", errno);
            NSLog("Set corrupt preferences file " + path_ + " aside as " + aside);
        }
        auto bytes = PropertyList::serializeDictionary(*merged_, PropertyList::Format::Binary);
        if (!bytes) {
            NSLog("Cannot write preferences file " + path_ + ": the values are not a property list");
            return false;
        }
        int error = 0;
        if (!FileManager::defaultManager().writeAtomically(path_, *bytes, &error)) return fail("write failed", error);
        pending_.clear();
        stamp_ = stampOf(path_);
        lastLoad_ = LoadResult::Loaded;
        return true;
    }

    void applyPending(Dictionary& values) const {
        for (const auto& [key, value] : pending_) {
            if (value)
                values[key] = *value;
            else
                values.erase(key);
        }
    }

    std::string path_;
    std::mutex mutex_;
    FileLook look_;
    FileStamp stamp_;
    LoadResult lastLoad_ = LoadResult::Missing;            // what reading the file at stamp_ gave
    std::shared_ptr<Dictionary> merged_;                   // the file's values with the pending changes applied
    std::map<std::string, std::optional<Value>> pending_;  // changes not yet in the file
};

namespace {

std::string pathForDomain(const std::string& name);
std::string standardDomainName();

// The process-wide cache of preference files, standing in for the preferences daemon.
class DomainRegistry {
public:
    static DomainRegistry& shared() {
        static DomainRegistry registry;
        return registry;
    }

    std::shared_ptr<PreferenceDomain> domain(const std::string& path) {
        std::lock_guard lock(mutex_);
        auto& slot = domains_[path];
        if (!slot) slot = std::make_shared<PreferenceDomain>(path);
        return slot;
    }

    Dictionary registered() {
        std::lock_guard lock(mutex_);
        return registered_;
    }
    Value registeredValue(const std::string& key) {
        std::lock_guard lock(mutex_);
        auto it = registered_.find(key);
        return it == registered_.end() ? Value() : it->second;
    }
    void registerDefaults(const Dictionary& defaults) {
        std::lock_guard lock(mutex_);
        for (const auto& [key, value] : defaults) registered_[key] = value;
    }
    void resetRegistered() {
        std::lock_guard lock(mutex_);
        registered_.clear();
    }
    // Asked for on nearly every read of a preference: its name and path are worked out again only when
    // what they come from has changed, the main bundle (a test's stand-in) or HOME.
    std::shared_ptr<UserDefaults> standard(std::shared_ptr<Bundle> bundle, const char* home) {
        std::lock_guard lock(mutex_);
        if (standard_ && standardBundle_ == bundle && (home ? standardHome_ == home : !standardHome_)) return standard_;
        std::string name = standardDomainName();
        std::string path = pathForDomain(name);
        if (!standard_ || standard_->path() != path) {
            auto& slot = domains_[path];
            if (!slot) slot = std::make_shared<PreferenceDomain>(path);
            standard_ = std::make_shared<UserDefaults>(name, slot, true);
        }
        standardBundle_ = std::move(bundle);
        standardHome_ = home ? std::optional<std::string>(home) : std::nullopt;
        return standard_;
    }

private:
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<PreferenceDomain>> domains_;
    Dictionary registered_;
    std::shared_ptr<UserDefaults> standard_;
    std::shared_ptr<Bundle> standardBundle_;  // what standard_ was made for
    std::optional<std::string> standardHome_;
};

const char* kGlobalDomainName = "NSGlobalDomain";

std::string preferencesFolder() { return FileManager::defaultManager().homeDirectory() + "/Library/Preferences"; }

bool isAppGroupName(const std::string& name) {
    return name.rfind("group.", 0) == 0 || name.find(".group.") != std::string::npos;
}

std::string pathForDomain(const std::string& name) {
    if (name == kGlobalDomainName) return preferencesFolder() + "/.GlobalPreferences.plist";
    if (isAppGroupName(name))
        return FileManager::defaultManager().homeDirectory() + "/Library/Group Containers/" + name +
               "/Library/Preferences/" + name + ".plist";
    return preferencesFolder() + "/" + name + ".plist";
}

std::string standardDomainName() {
    if (auto identifier = Bundle::main()->bundleIdentifier()) return *identifier;
    return ProcessInfo::processInfo().processName();
}

}  // namespace

UserDefaults::UserDefaults(std::string name, std::shared_ptr<PreferenceDomain> domain, bool searchesGlobal)
    : name_(std::move(name)), domain_(std::move(domain)), searchesGlobal_(searchesGlobal) {}

std::shared_ptr<UserDefaults> UserDefaults::standard() {
    return DomainRegistry::shared().standard(Bundle::main(), std::getenv("HOME"));
}

std::shared_ptr<UserDefaults> UserDefaults::suite(const std::string& name) {
    if (name.empty() || name == kGlobalDomainName || name.find('/') != std::string::npos || name == "." || name == "..")
        return nullptr;
    return std::make_shared<UserDefaults>(name, DomainRegistry::shared().domain(pathForDomain(name)), true);
}

std::shared_ptr<UserDefaults> UserDefaults::globalDomain() {
    return std::make_shared<UserDefaults>(kGlobalDomainName,
                                          DomainRegistry::shared().domain(pathForDomain(kGlobalDomainName)), false);
}

void UserDefaults::registerDefaults(const Dictionary& defaults) { DomainRegistry::shared().registerDefaults(defaults); }
void UserDefaults::resetRegisteredDefaults() { DomainRegistry::shared().resetRegistered(); }

const std::string& UserDefaults::path() const { return domain_->path(); }

Value UserDefaults::object(const std::string& key) const {
    auto own = domain_->snapshot();
    if (auto it = own->find(key); it != own->end()) return it->second;
    if (searchesGlobal_) {
        auto global = DomainRegistry::shared().domain(pathForDomain(kGlobalDomainName))->snapshot();
        if (auto it = global->find(key); it != global->end()) return it->second;
    }
    return DomainRegistry::shared().registeredValue(key);
}

bool UserDefaults::set(const std::string& key, const Value& value) {
    if (!value.isAbsent() && !PropertyList::isPropertyListValue(value)) return false;
    write(key, value.isAbsent() ? std::nullopt : std::optional<Value>(value));
    return true;
}

void UserDefaults::removeObject(const std::string& key) { write(key, std::nullopt); }

void UserDefaults::write(const std::string& key, const std::optional<Value>& value) {
    bool themeSetting = name_ == kGlobalDomainName && key == kInterfaceStyleKey;
    Value before = themeSetting ? object(key) : Value();
    domain_->write(key, value);
    // The interface style is the system's light/dark setting: once it changed, every process is told,
    // and the file holds the new value before the notice goes out.
    if (themeSetting && object(key) != before) {
        synchronize();
        DistributedNotificationCenter::defaultCenter().post(kInterfaceThemeChangedNotification);
    }
}

std::optional<std::string> UserDefaults::string(const std::string& key) const {
    Value value = object(key);
    if (const auto* text = value.string()) return *text;
    if (value.isNumber()) return value.description();
    return std::nullopt;
}

std::optional<Array> UserDefaults::array(const std::string& key) const {
    Value value = object(key);
    if (const auto* list = value.array()) return *list;
    return std::nullopt;
}

std::optional<std::vector<std::string>> UserDefaults::stringArray(const std::string& key) const {
    auto list = array(key);
    if (!list) return std::nullopt;
    std::vector<std::string> texts;
    for (const auto& element : *list) {
        if (!element.string()) return std::nullopt;
        texts.push_back(*element.string());
    }
    return texts;
}

std::optional<Dictionary> UserDefaults::dictionary(const std::string& key) const {
    Value value = object(key);
    if (const auto* dict = value.dictionary()) return *dict;
    return std::nullopt;
}

std::optional<Data> UserDefaults::data(const std::string& key) const {
    Value value = object(key);
    if (const auto* bytes = value.data()) return *bytes;
    return std::nullopt;
}

std::int64_t UserDefaults::integer(const std::string& key) const {
    Value value = object(key);
    if (value.isNumber() || value.boolValue() || value.string()) return value.integerValue().value_or(0);
    return 0;
}

double UserDefaults::doubleValue(const std::string& key) const {
    Value value = object(key);
    if (value.isNumber() || value.boolValue() || value.string()) return value.doubleValue().value_or(0);
    return 0;
}

float UserDefaults::floatValue(const std::string& key) const { return static_cast<float>(doubleValue(key)); }

bool UserDefaults::boolean(const std::string& key) const {
    Value value = object(key);
    if (const auto* flag = value.boolValue()) return *flag;
    if (value.isNumber()) return value.doubleValue().value_or(0) != 0;
    if (const auto* text = value.string()) {
        if (equalsIgnoringASCIICase(*text, "yes") || equalsIgnoringASCIICase(*text, "true")) return true;
        return value.integerValue().value_or(0) != 0;
    }
    return false;
}

std::optional<URL> UserDefaults::url(const std::string& key) const {
    Value value = object(key);
    const std::string* text = value.string();
    if (!text || text->empty()) return std::nullopt;
    if ((*text)[0] == '/' || (*text)[0] == '~') return URL::fileURLWithPath(expandingTildeInPath(*text));
    return URL::parse(*text);
}

void UserDefaults::setURL(const std::optional<URL>& value, const std::string& key) {
    if (!value) {
        removeObject(key);
        return;
    }
    set(key, Value(value->isFileURL() ? value->path() : value->absoluteString()));
}

bool UserDefaults::synchronize() { return domain_->synchronize(); }

Dictionary UserDefaults::persistentDomain() const { return *domain_->snapshot(); }

Dictionary UserDefaults::dictionaryRepresentation() const {
    Dictionary result = DomainRegistry::shared().registered();
    if (searchesGlobal_)
        for (const auto& [key, value] : *DomainRegistry::shared().domain(pathForDomain(kGlobalDomainName))->snapshot())
            result[key] = value;
    for (const auto& [key, value] : *domain_->snapshot()) result[key] = value;
    return result;
}

}  // namespace platform
