#include "platform/appkit/Application.h"

#include "platform/appkit/Appearance.h"
#include "platform/appkit/Desktop.h"
#include "platform/appkit/Window.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/PackageLocation.h"
#include "platform/foundation/ProcessInfo.h"
#include "platform/foundation/RunLoop.h"

namespace platform {

std::shared_ptr<Application> Application::shared() {
    static const std::shared_ptr<Application> application = [] {
        auto app = std::make_shared<Application>();
        // The shared application lives as long as the process, so the hook may hold it.
        Appearance::applicationEffectiveChanged().add(
            [raw = app.get()](const AppearancePtr& old, const AppearancePtr& now) {
                raw->didChangeValue("effectiveAppearance", std::any(now), std::any(old));
            });
        return app;
    }();
    return application;
}

AppearancePtr Application::effectiveAppearance() const { return Appearance::applicationEffective(); }

std::string Application::identifier() const {
    auto id = Bundle::main()->bundleIdentifier();
    return id ? *id : ProcessInfo::processInfo().processName();
}

ImagePtr Application::applicationIconImage() {
    if (!icon_) icon_ = iconOfBundle(*Bundle::main());
    return icon_;
}

ImagePtr Application::iconOfBundle(const Bundle& bundle) {
    auto entry = bundle.infoDictionary().find("CFBundleIconFile");
    if (entry != bundle.infoDictionary().end() && entry->second.string() && !entry->second.string()->empty()) {
        const std::string& name = *entry->second.string();
        // The entry often leaves out the extension, and names a format of the platform it came from.
        for (const auto& file : {name, name + ".png"}) {
            if (auto path = bundle.pathForResource(file))
                if (auto image = Image::contentsOfFile(*path)) return image;
        }
    }
    return genericApplicationIcon();
}

ImagePtr Application::genericApplicationIcon() {
    // Shipped beside the library: where the installed library this program uses put it, else its
    // source tree while it is built and tested, else the install folder fixed at configure time. Each caller gets its
    // own copy, free to resize.
    for (const auto& folder : installedFirst(std::string(installedDataDir()) + "/XQKit/Resources/platform",
                                             {XQ_PLATFORM_RESOURCES_BUILD_DIR, XQ_PLATFORM_RESOURCES_INSTALL_DIR})) {
        if (auto image = Image::contentsOfFile(folder + "/GenericApplicationIcon@2x.png")) return image;
    }
    return Image::empty();
}

void Application::finishLaunching() {
    if (launched_) return;
    launched_ = true;
    Appearance::followSystemSettingNotices();
    Notification notification{kApplicationDidFinishLaunchingNotification, sharedFromThis<Object>(), std::nullopt};
    if (auto d = delegate()) d->applicationDidFinishLaunching(notification);
    NotificationCenter::defaultCenter().post(notification);
}

int Application::run() {
    running_ = true;
    // Launching finishes from the run loop, as on the platform, so the loop is up when the delegate runs.
    RunLoop::main().perform([self = sharedFromThis<Application>()] { self->finishLaunching(); });
    while (!terminating_) RunLoop::main().run();
    running_ = false;
    return 0;
}

void Application::terminate(const ObjectPtr&) {
    if (terminating_) return;
    terminating_ = true;
    Notification notification{kApplicationWillTerminateNotification, sharedFromThis<Object>(), std::nullopt};
    if (auto d = delegate()) d->applicationWillTerminate(notification);
    NotificationCenter::defaultCenter().post(notification);
    RunLoop::main().stop();
}

bool Application::sendAction(const std::string& action, const ObjectPtr& target, const ObjectPtr& sender) {
    if (action.empty()) return false;
    if (target) return target->perform(action, sender);
    if (auto window = Window::keyWindow()) {
        std::shared_ptr<Responder> r = window->firstResponder();
        if (!r) r = window;
        for (; r; r = r->nextResponder())
            if (r->perform(action, sender)) return true;
        if (window->perform(action, sender)) return true;
    }
    if (auto responder = std::dynamic_pointer_cast<Responder>(sender))
        for (auto r = responder->nextResponder(); r; r = r->nextResponder())
            if (r->perform(action, sender)) return true;
    return false;
}

void Application::activate(bool) {
    Desktop::shared().setFrontmostApplication(identifier());
    NotificationCenter::defaultCenter().post(kApplicationDidBecomeActiveNotification, sharedFromThis<Object>());
}

bool Application::isActive() const { return Desktop::shared().frontmostApplication() == identifier(); }

void Application::resetForTesting() {
    terminating_ = false;
    running_ = false;
    launched_ = false;
    delegate_.reset();
}

int ApplicationMain(int, char**, const std::shared_ptr<ApplicationDelegate>& delegate) {
    auto application = Application::shared();
    application->setDelegate(delegate);
    return application->run();
}

}  // namespace platform
