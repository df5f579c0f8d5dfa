/*
 * Serves the file managers' previewer names on the session bus and turns a ShowFile call into a
 * Space press for the Session. `setServing` drops a `Serving` that is unwanted or bound to a lost
 * or different bus, and otherwise builds one. For each route it skips a name with an activatable
 * service, exports the route's object, requests the name, and keeps both only on success. A
 * `Serving` owns the exported objects and names and gives them back when destroyed; its loss
 * registration drops it when the bus goes. The handlers reply at once, check the URI with
 * `fileURLOf` and post the press to the main run loop.
 */
#include "platform/system/FileManagerPreviewer.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/detail/BusConnection.h"
#include "platform/runtime/Immortal.h"
#include "platform/system/Session.h"

namespace platform {

namespace {

// A longer URI is no file manager's: refused before it is parsed.
constexpr std::size_t kMaxURI = 4096;

int showFile(sd_bus_message* message, void* userdata, sd_bus_error* error);
int closePreview(sd_bus_message* message, void* userdata, sd_bus_error* error);

const sd_bus_vtable kNautilusVTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("ShowFile", "ssb", "", showFile, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Close", "", "", closePreview, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

const sd_bus_vtable kNemoVTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("ShowFile", "sib", "", showFile, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Close", "", "", closePreview, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

struct Route {
    const char* name;
    const char* path;
    const char* interface;
    const sd_bus_vtable* vtable;
};

const Route kRoutes[] = {
    {FileManagerPreviewer::kNautilusName, "/org/gnome/NautilusPreviewer", "org.gnome.NautilusPreviewer2",
     kNautilusVTable},
    {FileManagerPreviewer::kNemoName, "/org/gnome/NemoPreviewer", "org.gnome.NemoPreviewer", kNemoVTable},
};

// A missing defaults store, a missing value or a non-boolean value all count as on; only a stored
// false switches the previewer off.
bool switchedOn() {
    auto defaults = UserDefaults::standard();
    if (!defaults) return true;
    Value stored = defaults->object(FileManagerPreviewer::kSwitchKey);
    const bool* on = stored.boolValue();
    return !on || *on;
}

// What a log line may quote of a caller's text: printable ASCII, at most 200 bytes.
std::string quoted(const std::string& text) {
    std::string out;
    // Each byte outside 0x20–0x7e becomes '?', so "a\nb" logs as "a?b". A text over 200 bytes is
    // cut to its first 200 and "..." is appended.
    for (char c : text.substr(0, 200)) out += (c >= 0x20 && c < 0x7f) ? c : '?';
    return out + (text.size() > 200 ? "..." : "");
}

}  // namespace

struct FileManagerPreviewer::Serving {
    std::shared_ptr<detail::BusConnection> connection;
    detail::BusConnection::Registration loss;
    std::vector<detail::SdBusSlotPtr> objects;
    std::vector<std::string> names;

    Serving() = default;
    Serving(const Serving&) = delete;
    Serving& operator=(const Serving&) = delete;
    // Objects go first so the interfaces leave the bus before the names are handed back. On a lost
    // connection nothing is released.
    ~Serving() {
        objects.clear();
        if (!connection || connection->isLost()) return;
        for (const auto& name : names)
            sd_bus_release_name_async(connection->bus(), nullptr, name.c_str(), nullptr, nullptr);
        connection->afterUse();
    }
};

FileManagerPreviewer& FileManagerPreviewer::shared() {
    static Immortal<FileManagerPreviewer> instance;
    return instance.get();
}

FileManagerPreviewer::FileManagerPreviewer() = default;
FileManagerPreviewer::~FileManagerPreviewer() = default;

std::vector<std::string> FileManagerPreviewer::servedNames() const {
    return serving_ ? serving_->names : std::vector<std::string>{};
}

void FileManagerPreviewer::setServing(bool wanted) {
    if (wanted && !switchedOn()) wanted = false;
    auto address = detail::BusConnection::currentAddress();
    // Example: serving on bus A when the session moves to bus B: the addresses differ, so the old
    // `Serving` is reset, releasing its names on A. A new one is then built on B.
    if (serving_ && (!wanted || serving_->connection->isLost() || serving_->connection->address() != address))
        serving_.reset();
    // Nothing more to do when serving is unwanted, or when the current `Serving` still holds.
    if (!wanted || serving_) return;
    auto connection = detail::BusConnection::shared();
    if (!connection) return;
    auto made = std::make_unique<Serving>();
    made->connection = connection;
    // A previewer installed for a name is the user's: it is started when a file manager calls, and
    // keeps previewing what it previews.
    char** activatable = nullptr;
    std::vector<std::string> installed;
    // `sd_bus_list_names` fills a null-terminated array of activatable names. Each string and the
    // array itself are freed here after being copied.
    if (sd_bus_list_names(connection->bus(), nullptr, &activatable) >= 0 && activatable) {
        for (char** name = activatable; *name; ++name) {
            installed.emplace_back(*name);
            std::free(*name);
        }
        std::free(activatable);
    }
    for (const auto& route : kRoutes) {
        if (std::find(installed.begin(), installed.end(), route.name) != installed.end()) {
            NSLog(std::string("Space in the file manager stays with the installed previewer ") + route.name);
            continue;
        }
        sd_bus_slot* slot = nullptr;
        // A route whose object cannot be exported is skipped without a log line.
        if (sd_bus_add_object_vtable(connection->bus(), &slot, route.path, route.interface, route.vtable, nullptr) < 0)
            continue;
        detail::SdBusSlotPtr object(slot);
        // Flags 0 means no replacement and no queueing, so -EEXIST comes back while another
        // connection owns the name. On failure `object` goes out of scope and takes the export off
        // the bus.
        int r = sd_bus_request_name(connection->bus(), route.name, 0);
        if (r < 0) {
            NSLog(std::string("Space in the file manager is not heard here: ") + route.name +
                  (r == -EEXIST ? " is owned by another program" : " cannot be owned"));
            continue;
        }
        made->objects.push_back(std::move(object));
        made->names.emplace_back(route.name);
    }
    connection->afterUse();
    // The names went with the bus.
    made->loss = connection->onLoss([this](int) { serving_.reset(); });
    // Installed even when no name was taken. `servedNames` is then empty, and both handlers refuse
    // calls.
    serving_ = std::move(made);
}

std::optional<std::string> FileManagerPreviewer::fileURLOf(const std::string& uri) {
    if (uri.size() > kMaxURI) return std::nullopt;
    auto url = URL::parse(uri);
    if (!url || !url->isFileURL() || url->query() || url->fragment()) return std::nullopt;
    if (auto host = url->host(); host && !host->empty() && *host != "localhost") return std::nullopt;
    std::string encoded = url->percentEncodedPath();
    if (encoded.empty() || encoded[0] != '/') return std::nullopt;
    auto path = removingPercentEncoding(encoded);
    // A decoded "%00" would cut the path short at `c_str()`, so any NUL refuses it.
    if (!path || path->find('\0') != std::string::npos) return std::nullopt;
    struct stat status {};
    // `lstat` does not follow a symbolic link, so a link to a folder is not treated as a folder.
    if (::lstat(path->c_str(), &status) != 0) return std::nullopt;
    return URL::fileURLWithPath(*path, S_ISDIR(status.st_mode)).absoluteString();
}

namespace {

std::shared_ptr<detail::BusConnection> servingConnection() {
    auto connection = detail::BusConnection::shared();
    // The handlers serve only while at least one name is held.
    return connection && !FileManagerPreviewer::shared().servedNames().empty() ? connection : nullptr;
}

int showFile(sd_bus_message* message, void*, sd_bus_error* error) {
    auto connection = servingConnection();
    if (!connection) return sd_bus_error_set(error, SD_BUS_ERROR_UNKNOWN_OBJECT, "no previewer here");
    return connection->serveMethod(
        message, error, "the previewer answers only its own user", [](sd_bus_message* call, sd_bus_error*) {
            const char* uri = nullptr;
            // Only the URI is read; the window argument and the flag after it are ignored.
            if (int r = sd_bus_message_read_basic(call, 's', &uri); r < 0) return r;
            std::string text = uri ? uri : "";
            // The file manager waits for nothing: answered at once, the press decided after.
            int r = sd_bus_reply_method_return(call, "");
            auto fileURL = FileManagerPreviewer::fileURLOf(text);
            if (!fileURL) {
                NSLog("The file manager's Space names no local file that exists (\"" + quoted(text) +
                      "\"): nothing is previewed");
                return r;
            }
            RunLoop::main().perform(
                [url = std::move(*fileURL)] { Session::shared().pressAnnounced({url}, [](bool) {}); });
            return r;
        });
}

int closePreview(sd_bus_message* message, void*, sd_bus_error* error) {
    auto connection = servingConnection();
    if (!connection) return sd_bus_error_set(error, SD_BUS_ERROR_UNKNOWN_OBJECT, "no previewer here");
    // Torvane's windows are its own to close.
    return connection->serveMethod(
        message, error, "the previewer answers only its own user",
        [](sd_bus_message* call, sd_bus_error*) { return sd_bus_reply_method_return(call, ""); });
}

}  // namespace

}  // namespace platform
