/*
 * Ties one toolkit Window to an X server window: it creates the window, writes its window-manager
 * properties, maps and unmaps it, keeps its geometry in step both ways, draws its content through
 * Cairo, shapes translucent windows and reads its pixels back. Frame changes flow out through
 * frameChanged as configure requests remembered in requested_. Configure notices flow back through
 * configured, which updates the toolkit frame while applying_ is set so nothing echoes back to the
 * server. Drawing is coalesced: setNeedsDisplay queues one paint on the main run loop, and paint
 * renders an image then copies it to the server surface. A translucent window whose shape would be
 * empty is not mapped until a later paint finds something drawn.
 */
#include "platform/appkit/XWindow.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/appkit/detail/Drawing.h"
#include "platform/appkit/Renderer.h"
#include "platform/appkit/Window.h"
#include "platform/appkit/XInput.h"
#include "platform/appkit/detail/X11Library.h"
#include "platform/foundation/ProcessInfo.h"
#include "platform/foundation/RunLoop.h"

namespace platform {

namespace {

// Exposure drives redraws, and structure notices bring configure, unmap and destroy events;
// property notices arrive but handle ignores them. The mask is combined with the input mask when
// the window is created.
constexpr std::uint32_t kOwnEventMask =
    XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
// Caps how many of our own geometry requests requested_ remembers; frameChanged drops the oldest
// when it is full.
constexpr std::size_t kMaxRequested = 16;
// More pieces than this and a translucent window is shaped to the box around its drawn pixels.
constexpr std::size_t kMaxShapeRectangles = 4096;

// Falls back to 1 when there is no screen or the scale is zero, negative or not finite, so later
// divisions by the scale are always defined.
double scaleOf(const Window& window) {
    auto screen = window.screen();
    double scale = screen ? screen->backingScaleFactor() : 1.0;
    return scale > 0 && std::isfinite(scale) ? scale : 1.0;
}

int toPixels(double points, double scale) {
    double pixels = std::round(points * scale);
    return static_cast<int>(std::clamp(pixels, -32768.0, 32767.0));
}

// A HUD panel, or a see-through window floating above the others (as an on-screen message is).
bool isHud(const Window& window) {
    // A see-through window above the normal level counts as a HUD even without the style.
    return (window.styleMask() & WindowStyleMask::HUDWindow) != 0 ||
           (!window.isOpaque && window.level > WindowLevel::Normal);
}
// Only titled windows whose level is at least ModalPanel and below MainMenu count as modal.
bool isModal(const Window& window) {
    return window.level >= WindowLevel::ModalPanel && window.level < WindowLevel::MainMenu &&
           (window.styleMask() & WindowStyleMask::Titled);
}

// An empty string counts as ASCII.
bool isAscii(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

// Returns null when there is no shared display. The window is created as a child of the root but
// is not mapped; map does that.
std::unique_ptr<XWindow> XWindow::make(Window& window) {
    XDisplay* display = XDisplay::shared();
    if (!display) return nullptr;
    xcb_connection_t* c = display->connection();
    xcb_window_t id = xcb_generate_id(c);
    // Values must follow the ascending order of the XCB_CW_ bits: the border pixel first, then the
    // event mask.
    std::uint32_t values[] = {display->screen()->black_pixel, kOwnEventMask | kXInputEventMask};
    auto x = std::make_unique<XWindow>(window, *display, id);
    Geometry g = x->wantedGeometry();
    // No background: the window's own drawing covers it, so exposure does not flash a colour first.
    xcb_create_window(c, XCB_COPY_FROM_PARENT, id, display->root(), static_cast<std::int16_t>(g.x),
                      static_cast<std::int16_t>(g.y), static_cast<std::uint16_t>(g.width),
                      static_cast<std::uint16_t>(g.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, display->rootVisual(),
                      XCB_CW_BORDER_PIXEL | XCB_CW_EVENT_MASK, values);
    // Records what the server was given, so frameChanged can tell when a new request is needed.
    x->geometry_ = g;
    display->flush();
    return x;
}

// The loss handler marks the window destroyed, so later calls send nothing to a dead connection.
XWindow::XWindow(Window& window, XDisplay& display, xcb_window_t id) : window_(window), display_(display), id_(id) {
    handler_ = display_.addWindowHandler(id_, [this](const xcb_generic_event_t* event) { handle(event); });
    loss_ = display_.addLossHandler([this] { destroyed_ = true; });
}

// Both handlers are reset first so no event reaches a half-destroyed object. The server window is
// destroyed only when no other client destroyed it and the connection is alive.
XWindow::~XWindow() {
    handler_.reset();
    loss_.reset();
    if (surface_) cairo_surface_destroy(surface_);
    if (!destroyed_ && !display_.isLost()) {
        xcb_destroy_window(display_.connection(), id_);
        display_.flush();
    }
}

// Converts the toolkit's content rect (points, origin at the bottom left) to X pixels with the
// origin at the top left. For example, at scale 2 on a 2160-pixel screen (1080 points), content
// spanning y 100 to 400 gives y = (1080 − 400) × 2 = 1360 and a height of 600. The size is at
// least 1, since X rejects zero.
XWindow::Geometry XWindow::wantedGeometry() const {
    double scale = scaleOf(window_);
    Rect content = window_.contentRectForFrameRect(window_.frame());
    double screenHeight = display_.screen()->height_in_pixels / scale;
    Geometry g;
    g.x = toPixels(content.minX(), scale);
    g.y = toPixels(screenHeight - content.maxY(), scale);
    g.width = std::clamp(toPixels(content.width(), scale), 1, 32767);
    g.height = std::clamp(toPixels(content.height(), scale), 1, 32767);
    return g;
}

// ---- properties ---------------------------------------------------------------------------------

void XWindow::writeTitle() {
    // titleWritten_ forces the first write even when the title equals title_'s initial value.
    if (titleWritten_ && title_ == window_.title) return;
    title_ = window_.title;
    titleWritten_ = true;
    xcb_connection_t* c = display_.connection();
    xcb_atom_t utf8 = display_.atom("UTF8_STRING");
    // Titles longer than 65536 bytes are cut there.
    auto length = static_cast<std::uint32_t>(std::min<std::size_t>(title_.size(), 65536));
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id_, display_.atom("_NET_WM_NAME"), utf8, 8, length, title_.data());
    // Older window managers read WM_NAME: plain ASCII as STRING, anything else as UTF-8.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id_, XCB_ATOM_WM_NAME,
                        isAscii(title_) ? xcb_atom_t{XCB_ATOM_STRING} : utf8, 8, length, title_.data());
}

// The 1 passed with the position and size marks them as user-specified, so the window manager
// keeps them.
void XWindow::writeHints(const Geometry& g) {
    xcb_size_hints_t hints{};
    xcb_icccm_size_hints_set_position(&hints, 1, g.x, g.y);
    xcb_icccm_size_hints_set_size(&hints, 1, g.width, g.height);
    // The inside stays where the frame puts it; the window manager adds its decoration around it.
    xcb_icccm_size_hints_set_win_gravity(&hints, XCB_GRAVITY_STATIC);
    double scale = scaleOf(window_);
    if (window_.styleMask() & WindowStyleMask::Resizable) {
        // The minimum frame size becomes a minimum content size in pixels, at least 1.
        Rect minimum = window_.contentRectForFrameRect({{0, 0}, window_.minSize});
        xcb_icccm_size_hints_set_min_size(&hints, std::max(1, toPixels(minimum.width(), scale)),
                                          std::max(1, toPixels(minimum.height(), scale)));
    } else {
        // A window without a resize control keeps its size.
        xcb_icccm_size_hints_set_min_size(&hints, g.width, g.height);
        // Equal minimum and maximum pin the size; frameChanged rewrites the hints before each
        // resize, so the program itself can still resize the window.
        xcb_icccm_size_hints_set_max_size(&hints, g.width, g.height);
    }
    xcb_icccm_set_wm_normal_hints(display_.connection(), id_, &hints);
}

// Runs before each first map and again after a hide, because a withdrawn window's properties are
// read anew. The atoms come in one batch.
void XWindow::writeProperties() {
    xcb_connection_t* c = display_.connection();
    auto atoms = display_.atoms({"WM_PROTOCOLS", "WM_DELETE_WINDOW", "_NET_WM_PID", "_NET_WM_WINDOW_TYPE",
                                 "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_DIALOG",
                                 "_NET_WM_WINDOW_TYPE_UTILITY", "_NET_WM_WINDOW_TYPE_NOTIFICATION", "_NET_WM_STATE",
                                 "_NET_WM_STATE_ABOVE", "_MOTIF_WM_HINTS", "_NET_WM_STATE_MODAL"});
    // The enumerators must stay in the order of the names requested above.
    enum { Protocols, Delete, Pid, Type, Normal, Dialog, Utility, Notification, State, Above, Motif, Modal };
    writeTitle();
    writeHints(geometry_);

    auto& info = ProcessInfo::processInfo();
    std::string name = info.processName();
    std::string className = name;
    // The instance is the process name and the class is the same name with its first letter in
    // capitals, each ending in a NUL: "editor\0Editor\0".
    if (!className.empty()) className[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(className[0])));
    std::string wmClass = name + '\0' + className + '\0';
    xcb_icccm_set_wm_class(c, id_, static_cast<std::uint32_t>(wmClass.size()), wmClass.data());
    auto pid = static_cast<std::uint32_t>(info.processIdentifier());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id_, atoms[Pid], XCB_ATOM_CARDINAL, 32, 1, &pid);
    // A process id means something only on its machine.
    std::string host = info.hostName();
    xcb_icccm_set_wm_client_machine(c, id_, XCB_ATOM_STRING, 8, static_cast<std::uint32_t>(host.size()), host.data());
    // Only WM_DELETE_WINDOW is offered, so the close button arrives as the client message that
    // handle turns into performClose.
    xcb_atom_t protocols[] = {atoms[Delete]};
    xcb_icccm_set_wm_protocols(c, id_, atoms[Protocols], 1, protocols);

    bool titled = (window_.styleMask() & WindowStyleMask::Titled) != 0;
    bool modal = isModal(window_);
    // Precedence: a modal window is a dialog; a HUD or an untitled window above normal is a
    // notification; a utility style or a level of Floating or above is a utility; anything else is
    // normal. An untitled Floating window is therefore a notification.
    xcb_atom_t type = atoms[Normal];
    if (modal)
        type = atoms[Dialog];
    else if (isHud(window_) || (!titled && window_.level > WindowLevel::Normal))
        type = atoms[Notification];
    else if ((window_.styleMask() & WindowStyleMask::UtilityWindow) || window_.level >= WindowLevel::Floating)
        type = atoms[Utility];
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id_, atoms[Type], XCB_ATOM_ATOM, 32, 1, &type);

    // Set before mapping: the window manager reads the initial state when it takes the window.
    std::vector<xcb_atom_t> state;
    // The list may be empty; replacing the property with no atoms clears the state set by an
    // earlier map.
    if (window_.level >= WindowLevel::Floating || isHud(window_)) state.push_back(atoms[Above]);
    if (modal) state.push_back(atoms[Modal]);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id_, atoms[State], XCB_ATOM_ATOM, 32,
                        static_cast<std::uint32_t>(state.size()), state.data());

    // Flags, functions, decorations, input mode, status: only the decorations field is given.
    std::uint32_t motif[5] = {2, 0, titled && !isHud(window_) ? 1u : 0u, 0, 0};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id_, atoms[Motif], atoms[Motif], 32, 5, motif);

    xcb_window_t owner = XCB_NONE;
    // The owner is the parent, else the sheet parent, else the key window. The window itself never
    // counts, and the owner must have a server window.
    if (modal) {
        WindowPtr parent = window_.parentWindow();
        if (!parent) parent = window_.sheetParent();
        if (!parent) parent = Window::keyWindow();
        if (parent.get() == &window_) parent = nullptr;
        if (parent && parent->serverWindow()) owner = static_cast<xcb_window_t>(parent->serverWindow()->id());
    }
    // Deleting the property clears a transient-for owner left by an earlier map.
    if (owner != XCB_NONE)
        xcb_icccm_set_wm_transient_for(c, id_, owner);
    else
        xcb_delete_property(c, id_, XCB_ATOM_WM_TRANSIENT_FOR);
}

// ---- ordering -----------------------------------------------------------------------------------

void XWindow::map(bool raise) {
    // Does nothing once the window is destroyed or the connection is lost.
    if (destroyed_ || display_.isLost()) return;
    xcb_connection_t* c = display_.connection();
    if (!mapped_) {
        // A withdrawn window's properties are read again when it is mapped, its shape too.
        if (!waitingToShow_) writeProperties();
        waitingToShow_ = false;
        // A translucent window is rendered and shaped before it maps, so it first appears with its
        // shape. When render gives no image, it maps unshaped.
        if (!window_.isOpaque)
            if (auto image = render()) {
                shapeTo(*image);
                // Nothing of it would show: it goes on the server once it draws something.
                if (shape_.empty()) {
                    waitingToShow_ = true;
                    raiseWhenShown_ = raise;
                    display_.flush();
                    return;
                }
            }
        // mapped_ is set here and cleared only by hide.
        xcb_map_window(c, id_);
        mapped_ = true;
    } else {
        writeTitle();
    }
    // Each call restacks the window, even one already mapped: show raises it above its siblings
    // and showBehind lowers it beneath them.
    std::uint32_t stack[] = {raise ? XCB_STACK_MODE_ABOVE : XCB_STACK_MODE_BELOW};
    xcb_configure_window(c, id_, XCB_CONFIG_WINDOW_STACK_MODE, stack);
    display_.flush();
}

void XWindow::show() { map(true); }
void XWindow::showBehind() { map(false); }

// Clearing the deferred show even for an unmapped window stops a pending paint from mapping it
// later.
void XWindow::hide() {
    waitingToShow_ = false;
    if (!mapped_ || destroyed_ || display_.isLost()) return;
    xcb_connection_t* c = display_.connection();
    xcb_unmap_window(c, id_);
    // The window manager learns of a withdrawal from a synthetic unmap sent to the root.
    xcb_unmap_notify_event_t notice{};
    notice.response_type = XCB_UNMAP_NOTIFY;
    notice.event = display_.root();
    notice.window = id_;
    xcb_send_event(c, 0, display_.root(), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&notice));
    mapped_ = false;
    // After the next map, paint waits for a fresh Expose.
    exposed_ = false;
    display_.flush();
}

// ---- geometry -----------------------------------------------------------------------------------

void XWindow::frameChanged() {
    // Ignored while configured applies the server's geometry, so that geometry is not sent back as
    // a new request.
    if (applying_ || destroyed_ || display_.isLost()) return;
    Geometry g = wantedGeometry();
    if (g == geometry_) return;
    geometry_ = g;
    // Each geometry sent is remembered so configured can recognise its echo.
    if (requested_.size() == kMaxRequested) requested_.pop_front();
    requested_.push_back(g);
    std::uint32_t values[] = {static_cast<std::uint32_t>(g.x), static_cast<std::uint32_t>(g.y),
                              static_cast<std::uint32_t>(g.width), static_cast<std::uint32_t>(g.height)};
    // The hints go first, so a fixed-size window's min and max allow the new size.
    writeHints(g);
    // The sequence number of this request is kept for the staleness test in configured.
    lastRequest_ =
        xcb_configure_window(
            display_.connection(), id_,
            XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values)
            .sequence;
    display_.flush();
    setNeedsDisplay();
}

// Handles the server's report of the window's position and size.
void XWindow::configured(const xcb_configure_notify_event_t& event) {
    // Sent before the server had our latest move or resize: it says nothing new.
    if (!requested_.empty() && static_cast<std::int16_t>(event.sequence - static_cast<std::uint16_t>(lastRequest_)) < 0)
        return;
    Geometry g{event.x, event.y, std::max<int>(1, event.width), std::max<int>(1, event.height)};
    // A real notice is relative to the window manager's frame; a synthetic one gives root coordinates.
    if (!(event.response_type & 0x80)) {
        xcb_connection_t* c = display_.connection();
        // If the translation fails, the frame-relative position stays.
        if (auto reply = display_.reply(xcb_translate_coordinates_reply,
                                        xcb_translate_coordinates(c, id_, display_.root(), 0, 0))) {
            g.x = reply->dst_x;
            g.y = reply->dst_y;
        }
    }
    // Our own requests come back in order; until the last one has, the frame already says more.
    if (auto it = std::find(requested_.begin(), requested_.end(), g); it != requested_.end()) {
        requested_.erase(requested_.begin(), it + 1);
        return;
    }
    // The window manager or the user decided otherwise.
    requested_.clear();
    // The inverse of wantedGeometry: at scale 2 on a 1080-point screen, y 1360 and height 600 give
    // a content y of 1080 − 1960 / 2 = 100.
    if (g == geometry_) return;
    geometry_ = g;
    double scale = scaleOf(window_);
    double screenHeight = display_.screen()->height_in_pixels / scale;
    Rect content{g.x / scale, screenHeight - (g.y + g.height) / scale, g.width / scale, g.height / scale};
    // applying_ stops frameChanged, reached through setFrame, from issuing a request.
    applying_ = true;
    window_.setFrame(window_.frameRectForContentRect(content));
    applying_ = false;
    window_.layoutIfNeeded();
    setNeedsDisplay();
}

// ---- events -------------------------------------------------------------------------------------

void XWindow::handle(const xcb_generic_event_t* event) {
    // Drops the bit that marks events sent by another client.
    std::uint8_t type = event->response_type & 0x7f;
    if (isInputEvent(event) || type == XCB_FOCUS_IN || type == XCB_FOCUS_OUT) {
        // Input may change what the window shows; draw after the toolkit has handled it.
        setNeedsDisplay();
        // Keeps the toolkit window alive while handlers that may close it run.
        auto keep = window_.sharedFromThis<Window>();
        deliverXInputEvent(event, *keep);
        return;
    }
    switch (type) {
        case XCB_EXPOSE: {
            auto* expose = reinterpret_cast<const xcb_expose_event_t*>(event);
            // Only the last exposure of a series (count 0) matters, since the whole window is
            // repainted.
            if (expose->count != 0) return;
            exposed_ = true;
            setNeedsDisplay();
            return;
        }
        case XCB_CONFIGURE_NOTIFY: configured(*reinterpret_cast<const xcb_configure_notify_event_t*>(event)); return;
        // No drawing happens until the next Expose.
        case XCB_UNMAP_NOTIFY: exposed_ = false; return;
        case XCB_DESTROY_NOTIFY: {
            // Another client destroyed it: the window closes as if the user had closed it, without asking.
            destroyed_ = true;
            // Resetting the handler first means no further event reaches this object while close
            // tears it down.
            handler_.reset();
            auto keep = window_.sharedFromThis<Window>();
            keep->close();
            return;  // this object may be gone
        }
        case XCB_CLIENT_MESSAGE: {
            auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
            // Only format-32 WM_PROTOCOLS messages whose first word is WM_DELETE_WINDOW are acted
            // on. performClose goes through the ordinary, askable close path.
            if (message->format != 32 || message->type != display_.atom("WM_PROTOCOLS")) return;
            if (message->data.data32[0] != display_.atom("WM_DELETE_WINDOW")) return;
            auto keep = window_.sharedFromThis<Window>();
            keep->performClose();
            return;  // this object may be gone
        }
        case XCB_PROPERTY_NOTIFY:
            // Properties on our window are ours to write; what others write there is never read.
            return;
        default: return;
    }
}

// ---- drawing ------------------------------------------------------------------------------------

void XWindow::setNeedsDisplay() {
    // What views mark while being drawn is drawn already.
    if (paintScheduled_ || painting_) return;
    // At most one paint is queued per window; paint clears the flag.
    paintScheduled_ = true;
    // If this object is destroyed before the run loop runs the block, the weak pointer fails to
    // lock and paint is not called.
    std::weak_ptr<int> life = life_;
    RunLoop::main().perform([this, life] {
        if (life.lock()) paint();
    });
}

// painting_ stays set through layout and drawing, so setNeedsDisplay calls made meanwhile queue
// nothing. Done clears it on every return, including the null return for an empty image.
ImagePtr XWindow::render() {
    auto window = window_.sharedFromThis<Window>();
    painting_ = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{painting_};
    window->layoutIfNeeded();
    double scale = scaleOf(*window);
    auto image = Image::withSize({geometry_.width / scale, geometry_.height / scale}, scale);
    if (image->isEmpty()) return nullptr;
    cairo_t* cr = cairo_create(image->surface());
    // The toolkit draws in points, and each point covers scale pixels.
    cairo_scale(cr, scale, scale);
    Renderer::drawWindowContent(window, cr, true);
    cairo_destroy(cr);
    // Pending drawing is flushed before shapeTo and paint read the pixels directly.
    cairo_surface_flush(image->surface());
    return image;
}

void XWindow::paint() {
    paintScheduled_ = false;
    // Retries a deferred show; map renders and shapes again, and the Expose that follows a map
    // brings the real paint.
    if (waitingToShow_) return map(raiseWhenShown_);
    // Drawing to an unmapped or unexposed window would be lost.
    if (!mapped_ || !exposed_ || destroyed_ || display_.isLost()) return;
    writeTitle();
    Geometry g = geometry_;
    auto image = render();
    if (!image) return;
    // shaped_ also catches a window that was translucent and has turned opaque, so its full
    // rectangle is restored.
    if (!window_.isOpaque || shaped_) shapeTo(*image);

    // The server-side surface is made once and resized afterwards; the display keeps its Cairo
    // device.
    if (!surface_) {
        surface_ = cairo_xcb_surface_create(display_.connection(), id_, display_.rootVisualType(), g.width, g.height);
        display_.keepCairoDevice(cairo_surface_get_device(surface_));
    } else
        cairo_xcb_surface_set_size(surface_, g.width, g.height);
    cairo_t* out = cairo_create(surface_);
    // SOURCE replaces the window's pixels, alpha included, instead of blending over the old
    // contents.
    cairo_set_operator(out, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(out, image->surface(), 0, 0);
    cairo_paint(out);
    cairo_destroy(out);
    cairo_surface_flush(surface_);
    display_.flush();
    ++paints_;
}

// Without the SHAPE extension, windows stay rectangular.
void XWindow::shapeTo(const Image& image) {
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(display_.connection(), x11::shapeExtension());
    if (!extension || !extension->present) return;
    std::vector<xcb_rectangle_t> pieces;
    if (window_.isOpaque) {
        // Opaque again: the whole window.
        pieces.push_back(
            {0, 0, static_cast<std::uint16_t>(geometry_.width), static_cast<std::uint16_t>(geometry_.height)});
    } else {
        // Runs of pixels at least half covered, row by row; equal runs of neighbouring rows merge.
        cairo_surface_t* surface = image.surface();
        // Pixels are read as 32-bit words whose top byte is alpha.
        const unsigned char* data = cairo_image_surface_get_data(surface);
        int stride = cairo_image_surface_get_stride(surface);
        // Clipping to the smaller of image and window keeps the scan inside both.
        int width = std::min(cairo_image_surface_get_width(surface), geometry_.width);
        int height = std::min(cairo_image_surface_get_height(surface), geometry_.height);
        std::vector<xcb_rectangle_t> previous, current;
        // The bounds start inverted so the first covered pixel sets them.
        int minX = width, minY = height, maxX = -1, maxY = -1;
        bool tooMany = false;
        for (int y = 0; y < height; ++y) {
            current.clear();
            const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
            for (int x = 0; x < width;) {
                if ((row[x] >> 24) < 128) {
                    ++x;
                    continue;
                }
                int start = x;
                while (x < width && (row[x] >> 24) >= 128) ++x;
                current.push_back({static_cast<std::int16_t>(start), static_cast<std::int16_t>(y),
                                   static_cast<std::uint16_t>(x - start), 1});
                minX = std::min(minX, start), maxX = std::max(maxX, x - 1), minY = std::min(minY, y), maxY = y;
            }
            // Only x and width are compared, since the rows differ in y.
            bool same = current.size() == previous.size() &&
                        std::equal(current.begin(), current.end(), previous.begin(),
                                   [](const auto& a, const auto& b) { return a.x == b.x && a.width == b.width; });
            // When a row repeats the previous one, nothing was appended, so the last
            // current.size() pieces are the previous row's runs. For example, rows 3 and 4 both
            // covered from 10 to 19 become one piece at y 3 with height 2. An empty row breaks the
            // merging.
            if (same && !current.empty()) {
                // The previous row's runs grow by one row.
                for (std::size_t i = pieces.size() - current.size(); i < pieces.size(); ++i) ++pieces[i].height;
            } else {
                pieces.insert(pieces.end(), current.begin(), current.end());
                previous = current;
            }
            // Past the limit, the scan stops and falls back to a single bounding box.
            if (pieces.size() > kMaxShapeRectangles) {
                tooMany = true;
                break;
            }
        }
        // The first pass stopped early, so the whole image is scanned again. If no pixel is
        // covered, pieces stays empty, an empty shape that map treats as nothing to show.
        if (tooMany) {
            pieces.clear();
            for (int y = 0; y < height; ++y) {
                const auto* row =
                    reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
                for (int x = 0; x < width; ++x)
                    if ((row[x] >> 24) >= 128)
                        minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y),
                        maxY = std::max(maxY, y);
            }
            if (maxX >= minX && maxY >= minY)
                pieces.push_back({static_cast<std::int16_t>(minX), static_cast<std::int16_t>(minY),
                                  static_cast<std::uint16_t>(maxX - minX + 1),
                                  static_cast<std::uint16_t>(maxY - minY + 1)});
        }
    }
    auto equal = [](const xcb_rectangle_t& a, const xcb_rectangle_t& b) {
        return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
    };
    // An unchanged shape sends no request.
    if (shaped_ && pieces.size() == shape_.size() && std::equal(pieces.begin(), pieces.end(), shape_.begin(), equal))
        return;
    xcb_shape_rectangles(display_.connection(), XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED,
                         id_, 0, 0, static_cast<std::uint32_t>(pieces.size()), pieces.data());
    shape_ = std::move(pieces);
    // Once opaque, the full rectangle has been applied and shaped_ is false, so paint stops
    // reshaping.
    shaped_ = !window_.isOpaque;
}

// Returns null when the window is unmapped or destroyed, the connection is lost, or either server
// reply fails.
ImagePtr XWindow::capture() {
    if (!mapped_ || destroyed_ || display_.isLost()) return nullptr;
    xcb_connection_t* c = display_.connection();
    Geometry g = geometry_;
    // Read from the screen where the window is, so what lies over it (its child windows) shows too.
    auto at = display_.reply(xcb_translate_coordinates_reply, xcb_translate_coordinates(c, id_, display_.root(), 0, 0));
    if (!at) return nullptr;
    auto x = static_cast<std::int16_t>(at->dst_x), y = static_cast<std::int16_t>(at->dst_y);
    auto owned = display_.reply(xcb_get_image_reply, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, display_.root(), x, y,
                                                                   static_cast<std::uint16_t>(g.width),
                                                                   static_cast<std::uint16_t>(g.height), ~0u));
    if (!owned) return nullptr;
    const xcb_get_image_reply_t* reply = owned.get();
    auto rowBytes = static_cast<std::size_t>(g.width) * 4;
    // Only depth-24 replies are accepted, read as 4 bytes per pixel, and their data must cover the
    // whole rectangle.
    if (reply->depth != 24 || static_cast<std::size_t>(xcb_get_image_data_length(reply)) < rowBytes * g.height)
        return nullptr;
    // Scale 1: the image is measured in pixels, not points.
    auto image = Image::withSize({double(g.width), double(g.height)}, 1.0);
    if (image->isEmpty()) return nullptr;
    cairo_surface_t* surface = image->surface();
    // Flushed before writing to the pixels directly; mark_dirty afterwards tells Cairo they
    // changed.
    cairo_surface_flush(surface);
    unsigned char* target = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    const std::uint8_t* source = xcb_get_image_data(reply);
    // 32-bit pixels in the server's byte order are Cairo's; the screen has no alpha, so opaque.
    for (int row = 0; row < g.height; ++row) {
        unsigned char* line = target + static_cast<std::ptrdiff_t>(row) * stride;
        std::memcpy(line, source + static_cast<std::size_t>(row) * rowBytes, rowBytes);
        // Writing 0xff into the fourth byte of each 4-byte pixel makes every captured pixel
        // opaque.
        for (int col = 0; col < g.width; ++col) line[col * 4 + 3] = 0xff;
    }
    cairo_surface_mark_dirty(surface);
    return image;
}

}  // namespace platform
