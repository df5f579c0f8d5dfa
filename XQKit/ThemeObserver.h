#pragma once

// Light/dark callbacks. Any responder can be told when the system-wide setting changes
// (`systemThemeChangedHandler`) or when the application's effective appearance changes
// (`appThemeChangedHandler`); any view when its own effective appearance changes
// (`themeChangedHandler`, also called once as it is set). Each callback gets the object and true for
// the dark appearance.
//
// Callbacks and the private observers behind the two responder callbacks live in the object's
// associated storage: they end with the object, and an observer never keeps its responder alive.

#include <functional>
#include <memory>

#include "platform/appkit/Responder.h"
#include "platform/appkit/View.h"

namespace XQKit {

using ResponderThemeHandler = std::function<void(const std::shared_ptr<platform::Responder>&, bool isDark)>;
using ViewThemeHandler = std::function<void(const platform::ViewPtr&, bool isDark)>;

ResponderThemeHandler systemThemeChangedHandler(const std::shared_ptr<platform::Responder>& responder);
// Null clears the callback and ends the observation.
void setSystemThemeChangedHandler(const std::shared_ptr<platform::Responder>& responder, ResponderThemeHandler handler);

ResponderThemeHandler appThemeChangedHandler(const std::shared_ptr<platform::Responder>& responder);
void setAppThemeChangedHandler(const std::shared_ptr<platform::Responder>& responder, ResponderThemeHandler handler);

ViewThemeHandler themeChangedHandler(const platform::ViewPtr& view);
void setThemeChangedHandler(const platform::ViewPtr& view, ViewThemeHandler handler);

// The observer a responder keeps for one of its two callbacks (exposed for tests: whether one is held).
bool hasSystemThemeObserver(const std::shared_ptr<platform::Responder>& responder);
bool hasAppThemeObserver(const std::shared_ptr<platform::Responder>& responder);

}  // namespace XQKit
