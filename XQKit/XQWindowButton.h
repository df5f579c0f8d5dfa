#pragma once

// Title-bar buttons drawn by the application itself, for windows that hide the system title bar:
// `XQWindowButton`, one round close / minimise / full-screen button (a radial-gradient disc with a
// thin outline, coloured by kind and by whether its window is key, and a glyph while the mouse is
// over it), and `XQWindowOperateView`, a row of them that shows every glyph while the mouse is over
// the row, performs the window action of the clicked button and reports the click.
//
// Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "XQKit/XQControl.h"
#include "platform/appkit/Color.h"
#include "platform/appkit/View.h"

namespace XQKit {

enum class XQWindowButtonType : std::uint8_t { close = 0, minimize = 1, fullScreen = 2, exitFullScreen = 3 };

// The type with raw value `raw`; absent above 3.
std::optional<XQWindowButtonType> XQWindowButtonTypeFromRaw(std::uint8_t raw);

class XQWindowButton;
class XQWindowOperateView;
using XQWindowButtonPtr = std::shared_ptr<XQWindowButton>;
using XQWindowOperateViewPtr = std::shared_ptr<XQWindowOperateView>;

// Focus on mouse-down and the action on mouse-up come from `XQControl`; the drawing runs y-up.
class XQWindowButton : public XQControl {
public:
    // Red, green, blue as 0...255 and opacity 0...1 → the colour drawn.
    using RGBAHandler = std::function<platform::ColorPtr(double red, double green, double blue, double alpha)>;

    // A button of `type` with a zero frame (`View::make<XQWindowButton>(frame)` makes a `close` one).
    static XQWindowButtonPtr make(XQWindowButtonType type);
    ~XQWindowButton() override;

    XQWindowButtonType buttonType() const { return buttonType_; }
    // Also ends the hover look and redraws.
    void setButtonType(XQWindowButtonType type);
    bool ignoreMouseHover() const { return ignoreMouseHover_; }
    // Refreshes the tracking areas.
    void setIgnoreMouseHover(bool ignore);
    bool isActive() const { return isActive_; }
    void setIsActive(bool active);
    bool isHover() const { return isHover_; }
    void setIsHover(bool hover);
    bool isWindowFullScreen() const { return isWindowFullScreen_; }
    void setIsWindowFullScreen(bool fullScreen) { isWindowFullScreen_ = fullScreen; }
    // Every colour of the drawing goes through it with opacity 1; null draws with the plain formula.
    RGBAHandler RGBA;

    // Observer methods for the button's window (also actions by these names).
    void windowDidBecomeActive();
    void windowDidResignActive();
    void windowDidFullScreen();
    void windowDidExitFullScreen();

    void didCreate() override;
    void viewDidMoveToWindow() override;
    void updateTrackingAreas() override;
    void mouseEntered(const platform::EventPtr& event) override;
    void mouseExited(const platform::EventPtr& event) override;
    void draw(platform::GraphicsContext& context, const platform::Rect& dirtyRect) override;
    bool isFlipped() const override { return false; }
    bool acceptsFirstMouse() const override { return true; }

private:
    platform::ColorPtr rgba(double red, double green, double blue) const;
    void stopObservingWindow();

    XQWindowButtonType buttonType_ = XQWindowButtonType::close;
    bool ignoreMouseHover_ = false;
    bool isActive_ = false;
    bool isHover_ = false;
    bool isWindowFullScreen_ = false;
    std::vector<platform::ObjectPtr> observers_;
};

class XQWindowOperateView : public platform::View {
public:
    using OperateHandler = std::function<void(XQWindowButtonType)>;

    // A row of buttons of `types` (an `exitFullScreen` entry makes no button but widens the row).
    static XQWindowOperateViewPtr make(const std::vector<XQWindowButtonType>& types);

    OperateHandler operateHandler;
    const std::optional<std::vector<XQWindowButtonType>>& buttonTypes() const { return buttonTypes_; }
    // Rebuilds the buttons.
    void setButtonTypes(std::optional<std::vector<XQWindowButtonType>> types);
    // 14.5 and 9.0 from system version 26.0 on, else 13.0 and 7.5 (read when the row is made).
    double buttonWH = 13.0;
    double buttonMargin = 7.5;

    // The first button of the row of `type`, or null.
    XQWindowButtonPtr button(XQWindowButtonType type) const;
    // The action of every button of the row (also "opreateButtonClicked" by name).
    void opreateButtonClicked(const XQWindowButtonPtr& sender);

    bool isFlipped() const override { return true; }
    void didCreate() override;
    void layout() override;
    void updateTrackingAreas() override;
    void mouseEntered(const platform::EventPtr& event) override;
    void mouseExited(const platform::EventPtr& event) override;
    void viewDidMoveToWindow() override;

private:
    void addBtns();
    void setAllHover(bool hover);

    std::optional<std::vector<XQWindowButtonType>> buttonTypes_;
};

}  // namespace XQKit
