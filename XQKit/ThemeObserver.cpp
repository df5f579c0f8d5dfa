/*
 * Keeps light/dark callbacks in the associated storage of responders and views, under keys taken
 * from the addresses of private char constants. Setting a responder callback stores it. The first
 * time for that kind it also attaches an XQThemeObserver, which listens either for the distributed
 * system theme notice or for key-value changes to the application's effectiveAppearance. When one
 * of these fires, the observer looks up the current callback and calls it with the owner and the
 * dark state. Clearing a callback removes the callback and its observer together. View callbacks
 * need no observer: a single process-wide appearance hook looks up each view's callback.
 */
#include "XQKit/ThemeObserver.h"

#include <string>

#include "XQKit/AppInfo.h"
#include "XQKit/ViewExtension.h"
#include "platform/appkit/Application.h"
#include "platform/foundation/DistributedNotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/runtime/KeyValueObserving.h"

namespace XQKit {

using platform::Responder;
using ResponderPtr = std::shared_ptr<Responder>;

namespace {

// Only the addresses of these constants matter; each is a distinct key into associated storage,
// whatever its value.
const char kSystemHandlerKey = 0;
const char kSystemObserverKey = 0;
const char kAppHandlerKey = 0;
const char kAppObserverKey = 0;
const char kViewHandlerKey = 0;

const std::string kEffectiveAppearance = "effectiveAppearance";

// Registered for the system notice, or for the application's appearance reports, on behalf of a
// responder; unregisters as it goes.
class XQThemeObserver : public platform::Object {
public:
    XQThemeObserver(const ResponderPtr& owner, bool observeSystem, bool observeApp)
        : owner_(owner), observeSystem_(observeSystem), observeApp_(observeApp) {}

    // Registration needs the observer's shared owner, so it follows construction.
    static std::shared_ptr<XQThemeObserver> make(const ResponderPtr& owner, bool observeSystem, bool observeApp) {
        // The observer is made shared first, so that a weak pointer to it exists before anything
        // is registered.
        auto observer = std::make_shared<XQThemeObserver>(owner, observeSystem, observeApp);
        if (observeSystem) {
            std::weak_ptr<XQThemeObserver> weak = observer;
            // The action holds the observer weakly, so registering it creates no reference cycle,
            // and it does nothing once the observer is gone.
            observer->defineAction("systemNotification", [weak](const platform::ObjectPtr&) {
                if (auto self = weak.lock()) self->systemNotification();
            });
            platform::DistributedNotificationCenter::defaultCenter().addObserver(
                observer, "systemNotification", platform::kInterfaceThemeChangedNotification);
        }
        if (observeApp)
            platform::Application::shared()->addObserver(
                *observer, kEffectiveAppearance, platform::KeyValueObservingOptions::New, &observer->kvoContext_);
        return observer;
    }

    // Unregisters exactly what make registered, as recorded by the two flags.
    ~XQThemeObserver() override {
        if (observeSystem_)
            platform::DistributedNotificationCenter::defaultCenter().removeObserver(static_cast<const void*>(this),
                                                                                    std::nullopt);
        if (observeApp_) platform::Application::shared()->removeObserver(*this, kEffectiveAppearance, &kvoContext_);
    }

    void systemNotification() {
        if (!observeSystem_) return;
        auto owner = owner_.lock();
        if (!owner) return;
        // The callback is read at delivery time, so replacing it takes effect without a new
        // observer.
        if (auto handler = systemThemeChangedHandler(owner)) handler(owner, SystemIsDarkTheme());
    }

    void observeValue(const std::string* keyPath, platform::Object*, const KeyValueChangeMap*, void*) override {
        if (!observeApp_) return;
        auto owner = owner_.lock();
        // Reports for other key paths, or arriving after the responder has gone, are ignored.
        if (!owner || !keyPath || *keyPath != kEffectiveAppearance) return;
        if (auto handler = appThemeChangedHandler(owner)) handler(owner, AppIsDarkTheme());
    }

private:
    // Held weakly, so an observer stored on its responder does not keep that responder alive.
    std::weak_ptr<Responder> owner_;
    bool observeSystem_;
    bool observeApp_;
    std::uintptr_t kvoContext_ = 0;
};

ResponderThemeHandler handlerIn(const ResponderPtr& responder, const char* key) {
    if (!responder) return {};
    const auto* handler = responder->associated<ResponderThemeHandler>(key);
    // Returns a copy, or an empty function when none is stored or the responder is null.
    return handler ? *handler : ResponderThemeHandler();
}

void setHandler(const ResponderPtr& responder, ResponderThemeHandler handler, const char* handlerKey,
                const char* observerKey, bool system) {
    if (!responder) return;
    // A null handler removes the callback and the observer together.
    if (!handler) {
        responder->removeAssociated(handlerKey);
        responder->removeAssociated(observerKey);
        return;
    }
    responder->setAssociated(handlerKey, std::move(handler));
    // An existing observer is kept; only the stored callback changes.
    if (responder->hasAssociated(observerKey)) return;
    // With system true the observer watches only the system notice; with false it watches only the
    // application's appearance.
    responder->setAssociated(observerKey, XQThemeObserver::make(responder, system, !system));
}

}  // namespace

ResponderThemeHandler systemThemeChangedHandler(const ResponderPtr& responder) {
    return handlerIn(responder, &kSystemHandlerKey);
}

void setSystemThemeChangedHandler(const ResponderPtr& responder, ResponderThemeHandler handler) {
    setHandler(responder, std::move(handler), &kSystemHandlerKey, &kSystemObserverKey, true);
}

ResponderThemeHandler appThemeChangedHandler(const ResponderPtr& responder) {
    return handlerIn(responder, &kAppHandlerKey);
}

void setAppThemeChangedHandler(const ResponderPtr& responder, ResponderThemeHandler handler) {
    setHandler(responder, std::move(handler), &kAppHandlerKey, &kAppObserverKey, false);
}

bool hasSystemThemeObserver(const ResponderPtr& responder) {
    return responder && responder->hasAssociated(&kSystemObserverKey);
}
bool hasAppThemeObserver(const ResponderPtr& responder) {
    return responder && responder->hasAssociated(&kAppObserverKey);
}

ViewThemeHandler themeChangedHandler(const platform::ViewPtr& view) {
    if (!view) return {};
    const auto* handler = view->associated<ViewThemeHandler>(&kViewHandlerKey);
    return handler ? *handler : ViewThemeHandler();
}

void setThemeChangedHandler(const platform::ViewPtr& view, ViewThemeHandler handler) {
    if (!view) return;
    if (handler) {
        view->setAssociated(&kViewHandlerKey, handler);
        // Called once at once with the view's current appearance.
        handler(view, isDark(view));
    } else {
        view->removeAssociated(&kViewHandlerKey);
    }
    // Every view's appearance change passes through the hook once it is attached, after the view's
    // own handling; views without a callback only look up an absent slot.
    static bool exchanged = false;
    // The hook is attached on the first call, even one that clears a handler, and never again.
    if (exchanged) return;
    exchanged = true;
    platform::View::effectiveAppearanceChangeHook().add([](platform::View& v) {
        auto self = v.sharedFromThis<platform::View>();
        if (auto h = themeChangedHandler(self)) h(self, isDark(self));
    });
}

}  // namespace XQKit
