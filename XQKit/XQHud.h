#pragma once

// The HUD: a small rounded vibrant panel shown over one of the application's windows with a message
// and, above it, a success or error icon, a spinner, a progress ring or any view. It is a window of
// its own, attached to the target through a near-transparent backdrop window that covers the target
// (so the target cannot be clicked while the HUD is up). It centres itself on the target, may hide
// itself after a delay, runs a completion callback when it hides and, when configured, lets the user
// drag the target window by dragging the HUD.
//
// Main thread only; delayed hiding goes through the main queue.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/appkit/Filter.h"
#include "platform/appkit/Font.h"
#include "platform/appkit/ImageView.h"
#include "platform/appkit/TextField.h"
#include "platform/appkit/VisualEffectView.h"
#include "platform/appkit/Window.h"

namespace XQKit {

// A dark HUD: vibrant dark, white text, icons and spinner; a light one: vibrant light and black.
// `automatic` contrasts with the application's appearance when it is applied.
enum class XQHudStyle : std::uint8_t { automatic = 0, dark = 1, light = 2 };
// The style of a raw value; absent outside 0...2.
std::optional<XQHudStyle> XQHudStyleFromRaw(std::uint8_t raw);
// `automatic` becomes `light` when the application looks dark (choosing between dark and light
// aqua) and `dark` otherwise; the others stay as they are.
XQHudStyle resolvedHudStyle(XQHudStyle style);

struct XQHudConfig {
    XQHudStyle style = XQHudStyle::automatic;
    platform::FontPtr textFont;  // null: the system font of size 16
    bool movable = true;
};

// Tags of the icon image views.
inline constexpr int kXQHudSuccessTag = 10000;
inline constexpr int kXQHudErrorTag = 20000;

// The file name of an icon image ("success_white@2x.png" ...) for a tag and a style; empty for other tags.
std::string hudImageName(int tag, XQHudStyle style);
// An image of the "XQHud" resource bundle; an empty image when the bundle or file is missing.
platform::ImagePtr hudImage(const std::string& fileName);
// Gives an icon view (tag 10000 or 20000) the icon for `style`; other tags get no image.
void setHudImage(const platform::ImageViewPtr& imageView, XQHudStyle style);
// The colour-clamp filter that paints the spinner white (or black for a light HUD), keeping opacity.
platform::FilterPtr spinnerColorFilter();

// A window that never becomes key or main.
class XQHudWindow : public platform::Window {
public:
    bool canBecomeKeyWindow() const override { return false; }
    bool canBecomeMainWindow() const override { return false; }
};

// The panel: flipped, layer-backed with corner radius 10, a vibrancy view filling it.
class XQHudContentView : public platform::View {
public:
    XQHudStyle style = XQHudStyle::dark;
    const platform::VisualEffectViewPtr& visualEffectView();
    bool isFlipped() const override { return true; }
    void setFrame(const platform::Rect& frame) override;
    void layout() override;
    void didCreate() override;

private:
    platform::VisualEffectViewPtr visualEffectView_;
};

// A progress ring with a filled sector and the percentage as text.
class XQHudProgressView : public platform::View {
public:
    XQHudStyle style = XQHudStyle::automatic;
    float progress() const { return progress_; }
    // Clamps to 0...1 and updates the text.
    void setProgress(float progress);
    const std::string& progressText() const { return progressText_; }
    bool isFlipped() const override { return true; }
    void draw(platform::GraphicsContext& context, const platform::Rect& dirtyRect) override;

private:
    void updateProgressText();
    float progress_ = 0;
    std::string progressText_;
};

class XQHud;
using XQHudPtr = std::shared_ptr<XQHud>;

class XQHud : public XQHudWindow {
public:
    using CompletionHandler = std::function<void()>;
    using Seconds = std::optional<double>;

    // The process-wide configuration used by the class-level operations and new HUDs.
    static XQHudConfig& config();

    // A new HUD, not shown (the only way to make one).
    static XQHudPtr make();
    ~XQHud() override;

    // ---- class-level: each makes a new HUD over `to` (null: the key window) -----------------------
    // `to` has no default, so these never read as the instance operations of the same names.
    static XQHudPtr showSuccess(const std::string& text, const platform::WindowPtr& to,
                                Seconds hideAfter = std::nullopt, CompletionHandler completionHandler = nullptr);
    static XQHudPtr showError(const std::string& text, const platform::WindowPtr& to, Seconds hideAfter = std::nullopt,
                              CompletionHandler completionHandler = nullptr);
    static XQHudPtr showText(const std::string& text, const platform::WindowPtr& to, Seconds hideAfter = std::nullopt,
                             CompletionHandler completionHandler = nullptr);
    static XQHudPtr showLoading(const std::string& text, const platform::WindowPtr& to);
    static XQHudPtr showProgress(float progress, const std::optional<std::string>& text, const platform::WindowPtr& to);
    static XQHudPtr showCustomView(const platform::ViewPtr& view, const std::string& text,
                                   const platform::WindowPtr& to, Seconds hideAfter = std::nullopt,
                                   CompletionHandler completionHandler = nullptr);
    // Hides every HUD attached to the window (absent: the key window), also on backdrops.
    static void hideHUDForWindow(const platform::WindowPtr& window);
    static void hideHUD(const XQHudPtr& hud);

    // ---- the HUD's fields -------------------------------------------------------------------------
    XQHudStyle style() const { return style_; }
    // Resolves and applies the style.
    void setStyle(XQHudStyle style);
    const std::shared_ptr<XQHudContentView>& hudView() const { return hudView_; }
    const platform::ViewPtr& customView() const { return customView_; }
    const platform::TextFieldPtr& textLabel() const { return textLabel_; }
    const platform::ObjectPtr& monitor() const { return monitor_; }
    const CompletionHandler& completionHandler() const { return completionHandler_; }

    // ---- instance operations ----------------------------------------------------------------------
    void hide(Seconds after = std::nullopt, CompletionHandler completionHandler = nullptr);
    void showLoading(const std::string& text);
    void showText(const std::string& text, Seconds hideAfter = std::nullopt,
                  CompletionHandler completionHandler = nullptr);
    void showSuccess(const std::string& text, Seconds hideAfter = std::nullopt,
                     CompletionHandler completionHandler = nullptr);
    void showError(const std::string& text, Seconds hideAfter = std::nullopt,
                   CompletionHandler completionHandler = nullptr);
    void showProgress(float progress, const std::optional<std::string>& text = std::nullopt);

    // Sizes the label, the panel and the window, and centres the window on its parent.
    void layoutHud();

private:
    void setUpHud();
    void applyStyle();
    void setCustomView(const platform::ViewPtr& view);
    void scheduleHide(Seconds hideAfter);
    void replaceWithIcon(int tag, const std::string& text, Seconds hideAfter, CompletionHandler completion);

    XQHudStyle style_ = XQHudStyle::automatic;
    std::shared_ptr<XQHudContentView> hudView_;
    platform::ViewPtr customView_;
    platform::TextFieldPtr textLabel_;
    platform::ObjectPtr monitor_;
    CompletionHandler completionHandler_;
};

}  // namespace XQKit
