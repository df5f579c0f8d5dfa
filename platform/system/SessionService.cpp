/*
 * Offers the simulated session on the D-Bus session bus. `start` registers `kVTable` on the shared
 * `BusConnection`, takes a per-process name and stores the result as the single `Service` reached
 * through `service()`. Each method in the table goes through `guarded`, which hands the call to
 * the connection's `serveMethod` with the handler. Handlers read their arguments, act on the
 * session, desktop, answers, workspace or keyboard layouts, and reply. `PressKey` replies later,
 * from the posted event's completion. Resetting the `Service`, through `stop` or the connection's
 * loss callback, gives the name back and then drops the object's slot and the loss registration
 * before the connection.
 */
#include "platform/system/SessionService.h"

#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/appkit/Desktop.h"
#include "platform/appkit/UserResponses.h"
#include "platform/appkit/Window.h"
#include "platform/appkit/Workspace.h"
#include "platform/appkit/DesktopDriver.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/detail/BusConnection.h"
#include "platform/foundation/detail/SdBus.h"
#include "platform/system/KeyboardLayout.h"
#include "platform/system/Session.h"

namespace platform {

namespace {

struct Service {
    std::shared_ptr<detail::BusConnection> connection;
    // Destroyed after `slot` and before `connection`, because members go in reverse order of
    // declaration.
    detail::BusConnection::Registration loss;
    // Released before the connection: the object leaves the bus first.
    detail::SdBusSlotPtr slot;
    // Stays empty until `sd_bus_request_name` has succeeded, so a `Service` discarded after a
    // failed `start` gives back no name.
    std::string name;

    Service() = default;
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;
    ~Service() {
        // The connection is shared: the name goes back to the bus now, not when the connection ends.
        if (!name.empty() && !connection->isLost()) {
            // Skipped once the connection is lost, since there is no bus to return the name to; no
            // reply is awaited.
            sd_bus_release_name_async(connection->bus(), nullptr, name.c_str(), nullptr, nullptr);
            connection->afterUse();
        }
    }
};

// A function-local static, so `guarded`, the `PressKey` completion and the loss callback all reach
// the same slot; it is null whenever the service is not running.
std::unique_ptr<Service>& service() {
    static std::unique_ptr<Service> instance;
    return instance;
}

// Every method goes through the caller check first: only the user the session belongs to may drive
// it, another user's process on the same bus (a system-wide or shared session bus) is refused. The
// work itself runs once the bus library has returned.
template <sd_bus_message_handler_t handler>
int guarded(sd_bus_message* m, void*, sd_bus_error* error) {
    auto& instance = service();
    // The vtable is registered with no userdata, and the handler is likewise called with `nullptr`
    // for it.
    if (!instance) return sd_bus_error_set(error, SD_BUS_ERROR_UNKNOWN_OBJECT, "the session is not offered");
    return instance->connection->serveMethod(
        m, error, "the session answers only its own user",
        [](sd_bus_message* call, sd_bus_error* failure) { return handler(call, nullptr, failure); });
}

int replyEmpty(sd_bus_message* m) { return sd_bus_reply_method_return(m, nullptr); }

int setTrusted(sd_bus_message* m, void*, sd_bus_error*) {
    int trusted = 0;
    // The "b" type is read into an `int`, and any nonzero value counts as trusted.
    if (int r = sd_bus_message_read(m, "b", &trusted); r < 0) return r;
    Session::shared().setTrusted(trusted != 0);
    return replyEmpty(m);
}

int setFrontmost(sd_bus_message* m, void*, sd_bus_error*) {
    const char* id = nullptr;
    if (int r = sd_bus_message_read(m, "s", &id); r < 0) return r;
    // The string belongs to the message, so it is only good while the call is being handled.
    Desktop::shared().setFrontmostApplication(id);
    return replyEmpty(m);
}

int selectInFinder(sd_bus_message* m, void*, sd_bus_error*) {
    // Read item by item: sd-bus's own string-list reader grows its list one entry at a time, copying
    // the whole list each time, which takes quadratic time on a large selection.
    std::vector<std::string> list;
    if (int r = sd_bus_message_enter_container(m, 'a', "s"); r < 0) return r;
    const char* url = nullptr;
    // `sd_bus_message_read_basic` returns a positive number for each string, 0 at the end of the
    // array and a negative errno on failure; the loop leaves `r` at 0 or below.
    int r;
    while ((r = sd_bus_message_read_basic(m, 's', &url)) > 0) list.emplace_back(url);
    if (r < 0) return r;
    if (r = sd_bus_message_exit_container(m); r < 0) return r;
    Desktop::shared().setFinderSelection(std::move(list));
    return replyEmpty(m);
}

int setFocus(sd_bus_message* m, void*, sd_bus_error* error) {
    const char* kind = nullptr;
    if (int r = sd_bus_message_read(m, "s", &kind); r < 0) return r;
    // Copied once for the comparisons; any other word, such as "button", gets `InvalidArgs` naming
    // it.
    std::string focus = kind;
    if (focus == "none")
        Session::shared().setFocus(Session::Focus::None);
    else if (focus == "text")
        Session::shared().setFocus(Session::Focus::TextField);
    else if (focus == "other")
        Session::shared().setFocus(Session::Focus::Other);
    else
        return sd_bus_error_setf(error, SD_BUS_ERROR_INVALID_ARGS, "focus must be none, text or other, not %s", kind);
    return replyEmpty(m);
}

int pressKey(sd_bus_message* m, void*, sd_bus_error* error) {
    uint16_t keyCode = 0;
    uint64_t flags = 0;
    if (int r = sd_bus_message_read(m, "qt", &keyCode, &flags); r < 0) return r;
    // The "q" type allows up to 65535, but only key codes 0 to 127 are accepted; 128 or 200 is
    // refused.
    if (keyCode > 127) return sd_bus_error_setf(error, SD_BUS_ERROR_INVALID_ARGS, "no such key code: %u", keyCode);
    // The answer waits until the taps have seen the event, which happens on later run-loop passes.
    std::shared_ptr<sd_bus_message> call(sd_bus_message_ref(m), detail::SdBusMessageReleaser());
    // The extra message reference is owned by `call`, which the completion lambda copies, so the
    // call outlives this handler until the lambda lets it go.
    auto posted = Session::shared().postKeyEvent(keyCode, ModifierFlags::fromRaw(flags));
    posted->setCompletion([call](PostedEvent::State state) {
        // Every state other than `Swallowed` is reported as "delivered".
        sd_bus_reply_method_return(call.get(), "s", state == PostedEvent::State::Swallowed ? "swallowed" : "delivered");
        if (auto& instance = service()) instance->connection->afterUse();  // what is left of the reply goes out
    });
    // Returns without a reply: the reply is sent later from the completion.
    return 1;
}

int answer(sd_bus_message* m, void*, sd_bus_error*) {
    int64_t response = 0;
    if (int r = sd_bus_message_read(m, "x", &response); r < 0) return r;
    // Only the response number is set; the other two fields of `UserResponse` are left empty.
    UserResponses::shared().answer(UserResponse{static_cast<long>(response), std::nullopt, {}});
    return replyEmpty(m);
}

int wake(sd_bus_message* m, void*, sd_bus_error*) {
    Workspace::shared()->simulateWake();
    return replyEmpty(m);
}

int timeOutTaps(sd_bus_message* m, void*, sd_bus_error*) {
    Session::shared().disableTapsByTimeout();
    return replyEmpty(m);
}

int setKeyboardLayout(sd_bus_message* m, void*, sd_bus_error*) {
    const char* name = nullptr;
    if (int r = sd_bus_message_read(m, "s", &name); r < 0) return r;
    // Replies with the layout actually in use, which can differ from the name asked for.
    std::string used = KeyboardLayouts::setCurrent(name);
    return sd_bus_reply_method_return(m, "s", used.c_str());
}

int sync(sd_bus_message* m, void*, sd_bus_error*) {
    // The simulated session has nothing to catch up with.
    desktopDriver().sync();
    return replyEmpty(m);
}

// The reply is built by hand for the array. `reply` owns it and unreferences it on every return,
// and `sd_bus_send` with a null bus sends it on the message's own bus.
int windows(sd_bus_message* m, void*, sd_bus_error*) {
    sd_bus_message* raw = nullptr;
    int r = sd_bus_message_new_method_return(m, &raw);
    if (r < 0) return r;
    detail::SdBusMessagePtr reply(raw);
    // Each tuple holds the title, x, y, width, height and visibility as 1 or 0, in the order of
    // `Window::orderedWindows`.
    sd_bus_message_open_container(raw, 'a', "(sddddb)");
    for (const auto& window : Window::orderedWindows()) {
        Rect frame = window->frame();
        sd_bus_message_append(raw, "(sddddb)", window->title.c_str(), frame.origin.x, frame.origin.y, frame.size.width,
                              frame.size.height, window->isVisible() ? 1 : 0);
    }
    sd_bus_message_close_container(raw);
    return sd_bus_send(nullptr, raw, nullptr);
}

int reviewRequests(sd_bus_message* m, void*, sd_bus_error*) {
    sd_bus_message* raw = nullptr;
    int r = sd_bus_message_new_method_return(m, &raw);
    if (r < 0) return r;
    detail::SdBusMessagePtr reply(raw);
    sd_bus_message_open_container(raw, 'a', "(dis)");
    // The time goes out as fractional seconds since 1970, and the process number is narrowed to 32
    // bits for the "i" type.
    for (const auto& request : Session::shared().reviewRequests())
        sd_bus_message_append(raw, "(dis)", request.time.timeIntervalSince1970(),
                              static_cast<int32_t>(request.processIdentifier), request.application.c_str());
    sd_bus_message_close_container(raw);
    return sd_bus_send(nullptr, raw, nullptr);
}

// With `SD_BUS_VTABLE_UNPRIVILEGED`, sd-bus's own privilege check lets every caller through, so
// the same-user rule rests entirely on `guarded`.
const sd_bus_vtable kVTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("SetTrusted", "b", "", guarded<setTrusted>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("SetFrontmost", "s", "", guarded<setFrontmost>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("SelectInFinder", "as", "", guarded<selectInFinder>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("SetFocus", "s", "", guarded<setFocus>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("PressKey", "qt", "s", guarded<pressKey>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Answer", "x", "", guarded<answer>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Wake", "", "", guarded<wake>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("TimeOutTaps", "", "", guarded<timeOutTaps>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Windows", "", "a(sddddb)", guarded<windows>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("SetKeyboardLayout", "s", "s", guarded<setKeyboardLayout>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Sync", "", "", guarded<sync>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("ReviewRequests", "", "a(dis)", guarded<reviewRequests>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

}  // namespace

bool SessionService::callerMayDrive(std::optional<uid_t> callerEuid, uid_t ownEuid) {
    return detail::BusConnection::sameUser(callerEuid, ownEuid);
}

bool SessionService::isSwitchedOff() {
    const char* setting = std::getenv(kSwitchVariable);
    // Only the exact string "0" switches the service off; an unset variable, "", "false" or "00"
    // leave it on.
    return setting && std::strcmp(setting, "0") == 0;
}

bool SessionService::start() {
    auto& instance = service();
    // A second `start` while running returns true and registers nothing new.
    if (instance) return true;
    if (isSwitchedOff()) return false;
    int r = 0;
    auto connection = detail::BusConnection::shared(&r);
    if (!connection) {
        // `r` is a negative errno, hence `strerror(-r)`.
        NSLog(std::string("The session cannot be driven from outside: no session bus (") + std::strerror(-r) + ")");
        return false;
    }
    auto created = std::make_unique<Service>();
    created->connection = connection;
    // For example, process 4242 gets the name org.xqkit.Session.p4242.
    std::string name = std::string(kBusNamePrefix) + std::to_string(::getpid());
    sd_bus_slot* slot = nullptr;
    r = sd_bus_add_object_vtable(connection->bus(), &slot, kObjectPath, kInterface, kVTable, nullptr);
    // The slot is kept even on failure, so destroying `created` removes the object again.
    created->slot.reset(slot);
    // With flags 0 the request does not queue, so a name that is already owned makes it fail.
    if (r >= 0) r = sd_bus_request_name(connection->bus(), name.c_str(), 0);
    connection->afterUse();
    // On failure `created` is destroyed with an empty name, which unregisters the object without
    // releasing a name.
    if (r < 0) {
        NSLog("The session cannot be driven from outside: " + name + ": " + std::strerror(-r));
        return false;
    }
    // The loss callback resets the slot from inside the connection's own notification, which runs
    // the destructor above.
    created->name = name;
    // When the bus goes away the service ends with it, quietly (the distributed notification center
    // reports the loss of the session bus for the process).
    created->loss = connection->onLoss([](int) { service().reset(); });
    // Published only now, so `guarded` never sees a `Service` that is half set up.
    instance = std::move(created);
    return true;
}

bool SessionService::isRunning() { return service() != nullptr; }

// After `stop`, a later `start` registers everything again.
void SessionService::stop() { service().reset(); }

}  // namespace platform
