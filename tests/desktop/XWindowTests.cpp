// Platform windows as real X windows: what the server shows is what the renderer draws, the
// properties window managers and pagers read, geometry in both directions, and the ways another
// client or the window manager can end a window.

#include <cairo.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/Alert.h"
#include "platform/appkit/Renderer.h"
#include "platform/appkit/TextField.h"
#include "platform/appkit/Window.h"
#include "platform/appkit/XDisplay.h"
#include "platform/appkit/XWindow.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/ProcessInfo.h"
#include "platform/foundation/RunLoop.h"
#include "support/InterfaceSupport.h"
#include "support/XServer.h"

using namespace platform;
using xqtest::XDesktopScope;
using xqtest::XServer;

namespace {

class XWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The assertion stops the test here when no X server is running, and the message from
        // XServer::missing() says why.
        ASSERT_TRUE(server().running()) << xqtest::XServer::missing();
        home_ = std::make_unique<xqtest::TempHome>();
        scope_ = std::make_unique<XDesktopScope>(server());
        interface_ = std::make_unique<xqtest::InterfaceScope>();
        // display_ is not owned by the fixture; it points at the process-wide shared display, and
        // each test relies on it being non-null.
        display_ = XDisplay::shared();
        ASSERT_NE(display_, nullptr);
    }
    void TearDown() override {
        // Undoes SetUp in reverse order of creation: interface scope, then desktop scope, then the
        // temporary home.
        interface_.reset();
        scope_.reset();
        home_.reset();
    }

public:
    static XServer& server() { return XServer::shared(); }

    // Runs this process until `condition` holds; the server and the window manager are other
    // processes, so real time passes, within a generous bound.
    bool waitUntil(const std::function<bool()>& condition) {
        // Each pass first handles whatever the app's own connection has received, so server events
        // are seen before `condition` is checked. Callers wrap the result in ASSERT_TRUE, so a
        // timeout after 10 seconds fails the test rather than hanging it.
        return RunLoop::main().runUntil(
            [&] {
                display_->processPending();
                return condition();
            },
            10.0);
    }

    // Shows `window` and waits until the server has it on screen, drawn.
    void showDrawn(const WindowPtr& window) {
        window->makeKeyAndOrderFront();
        // The X window exists only once the window has been ordered front, and it is checked
        // before `x` is used below.
        ASSERT_NE(window->serverWindow(), nullptr);
        auto* x = window->serverWindow();
        ASSERT_TRUE(waitUntil([&] { return x->isSettled(); }));
        settle();
    }

    // Both sides have handled everything sent so far.
    void settle() {
        // The test's connection is synced first, then the app's. Running pending run-loop work may
        // send further requests, so the app's connection is synced a second time after it.
        server().sync();
        display_->sync();
        RunLoop::main().runPending();
        display_->sync();
    }

    // A property of one of our windows, as another client reads it.
    std::optional<std::vector<std::uint8_t>> property(xcb_window_t window, const char* name, xcb_atom_t type) {
        xcb_connection_t* c = server().connection();
        // delete is 0, so the property stays on the window. The length is counted in 32-bit units,
        // so up to 16384 bytes are read.
        auto* reply = xcb_get_property_reply(c, xcb_get_property(c, 0, window, atom(name), type, 0, 4096), nullptr);
        if (!reply) return std::nullopt;
        std::optional<std::vector<std::uint8_t>> value;
        // A missing property comes back with type None and a property of another type is not
        // copied, so both give an empty optional, as does a failed request.
        if (reply->type == type) {
            const auto* data = static_cast<const std::uint8_t*>(xcb_get_property_value(reply));
            value.emplace(data, data + xcb_get_property_value_length(reply));
        }
        std::free(reply);
        return value;
    }
    std::vector<std::uint32_t> cardinals(xcb_window_t window, const char* name, xcb_atom_t type) {
        auto bytes = property(window, name, type);
        // A trailing partial word is dropped: 10 bytes give 2 values. An absent property gives an
        // empty vector. memcpy avoids reading 32-bit values through a byte pointer that may be
        // unaligned.
        std::vector<std::uint32_t> values(bytes ? bytes->size() / 4 : 0);
        if (!values.empty()) std::memcpy(values.data(), bytes->data(), values.size() * 4);
        return values;
    }
    xcb_atom_t atom(const char* name) {
        xcb_connection_t* c = server().connection();
        auto* reply = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
        // only_if_exists is 0, so a name the server has never seen is interned rather than
        // returned as None. XCB_ATOM_NONE comes back only when the request fails.
        xcb_atom_t a = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return a;
    }
    // Sends an EWMH request to the root, as a pager or the user's tools do.
    void askWindowManager(xcb_window_t window, const char* type, std::vector<std::uint32_t> data) {
        // Zero-initialised, so any of the five data words the caller leaves out are sent as 0.
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = atom(type);
        // At most five 32-bit words fit in a client message; extra values are silently ignored.
        for (std::size_t i = 0; i < data.size() && i < 5; ++i) message.data.data32[i] = data[i];
        // propagate is 0 and the mask is substructure redirect|notify, so the window manager,
        // which selects redirect on the root, receives it.
        xcb_send_event(server().connection(), 0, server().root(),
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
        // The request must reach the server before the caller starts waiting for its effect.
        server().sync();
    }

    // Kept above, undecorated, and typed as a notification.
    void expectHud(xcb_window_t x) {
        auto state = cardinals(x, "_NET_WM_STATE", XCB_ATOM_ATOM);
        EXPECT_NE(std::find(state.begin(), state.end(), atom("_NET_WM_STATE_ABOVE")), state.end());
        auto motif = cardinals(x, "_MOTIF_WM_HINTS", atom("_MOTIF_WM_HINTS"));
        // _MOTIF_WM_HINTS words are flags, functions, decorations; flag value 2 marks the
        // decorations word as meaningful, and 0 there means none.
        ASSERT_GE(motif.size(), 3u);
        EXPECT_TRUE(motif[0] & 2u) << "decorations given";
        EXPECT_EQ(motif[2], 0u) << "undecorated";
        // The type list must hold exactly one atom, not merely contain it.
        EXPECT_EQ(cardinals(x, "_NET_WM_WINDOW_TYPE", XCB_ATOM_ATOM),
                  std::vector<std::uint32_t>{atom("_NET_WM_WINDOW_TYPE_NOTIFICATION")});
    }

    // The rectangles of a window's bounding shape, as the server has them.
    std::vector<XServer::Rect> shape(xcb_window_t window) {
        xcb_connection_t* c = server().connection();
        auto* reply =
            xcb_shape_get_rectangles_reply(c, xcb_shape_get_rectangles(c, window, XCB_SHAPE_SK_BOUNDING), nullptr);
        std::vector<XServer::Rect> rects;
        // A failed request also yields an empty list, the same as a window whose bounding shape is
        // empty.
        if (!reply) return rects;
        auto* r = xcb_shape_get_rectangles_rectangles(reply);
        for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(reply); ++i)
            rects.push_back({r[i].x, r[i].y, r[i].width, r[i].height});
        std::free(reply);
        return rects;
    }

    int screenHeight() const {
        // Height of the connection's first screen, used to turn the toolkit's bottom-up y into X's
        // top-down y.
        return xcb_setup_roots_iterator(xcb_get_setup(server().connection())).data->height_in_pixels;
    }

protected:
    XDisplay* display_ = nullptr;

private:
    std::unique_ptr<xqtest::TempHome> home_;
    std::unique_ptr<XDesktopScope> scope_;
    std::unique_ptr<xqtest::InterfaceScope> interface_;
};

// A content view with coloured boxes and a line of text, so misplaced or missing drawing shows.
ViewPtr patternedContent(Size size) {
    // Three 60x40 boxes in different corners plus a label. For 320x180 the second box starts at x
    // 250 and the third at y 130, so any shift or flip of the drawing moves colour across the
    // compared area.
    auto content = View::make({0, 0, size.width, size.height});
    const std::pair<Rect, ColorPtr> boxes[] = {{{10, 10, 60, 40}, Color::rgb(0.9, 0.1, 0.1)},
                                               {{size.width - 70, 10, 60, 40}, Color::rgb(0.1, 0.6, 0.2)},
                                               {{10, size.height - 50, 60, 40}, Color::rgb(0.1, 0.2, 0.9)}};
    for (const auto& [frame, colour] : boxes) {
        auto box = View::make(frame);
        box->setWantsLayer(true);
        box->layer()->backgroundColor = colour;
        content->addSubview(box);
    }
    auto label = TextField::labelWithString("Pixels on the server");
    // Vertically centred: 180 / 2 - 10 = 80, with a 20-point-high frame.
    label->setFrame({80, size.height / 2 - 10, 200, 20});
    content->addSubview(label);
    return content;
}

// Pixels of `a` at (ax, ay) and `b` at (bx, by) over width x height that differ in any channel; the
// `corner` pixels nearest each bottom corner of the area are not compared (the image of a titled
// window rounds them off).
int differingPixels(const Image& a, int ax, int ay, const Image& b, int bx, int by, int width, int height, int corner) {
    // Cairo may still hold drawing that is not yet in the surface's memory; flushing first makes
    // the raw data current.
    cairo_surface_flush(a.surface());
    cairo_surface_flush(b.surface());
    const unsigned char* pa = cairo_image_surface_get_data(a.surface());
    const unsigned char* pb = cairo_image_surface_get_data(b.surface());
    // The two images may have different row strides, so each is addressed with its own.
    int sa = cairo_image_surface_get_stride(a.surface()), sb = cairo_image_surface_get_stride(b.surface());
    int differing = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // With height 180, width 320 and corner 10, rows 170–179 are skipped for x < 10 and x
            // >= 310: 200 pixels in all.
            bool nearCorner = y >= height - corner && (x < corner || x >= width - corner);
            if (nearCorner) continue;
            // Four bytes per pixel as in cairo's 32-bit formats; only the first three are
            // compared, which on a little-endian machine are the colour bytes, leaving alpha out.
            const unsigned char* p = pa + (ay + y) * sa + (ax + x) * 4;
            const unsigned char* q = pb + (by + y) * sb + (bx + x) * 4;
            if (std::memcmp(p, q, 3) != 0) ++differing;
        }
    return differing;
}

}  // namespace

// For each style the X window must be exactly the 320x180 content area, and its captured pixels
// must match the renderer's image of the window below the title bar.
TEST_F(XWindowTest, TheServerShowsWhatTheRendererDraws) {
    struct Case {
        const char* what;
        std::uint64_t style;
        int corner;  // the image of a titled window has rounded bottom corners; the X window has not
    };
    const Case cases[] = {
        {"borderless", WindowStyleMask::Borderless, 0},
        {"titled", WindowStyleMask::Titled | WindowStyleMask::Closable, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto window = Window::make({120, 200, 320, 180}, c.style);
        window->title = std::string("Pixels ") + c.what;
        window->backgroundColor = Color::rgb(0.95, 0.93, 0.88);
        window->setContentView(patternedContent({320, 180}));
        showDrawn(window);
        // Geometry is read through the test's own connection, as any other client would see it.
        auto inside = server().geometry(window->serverWindow()->id());
        ASSERT_TRUE(inside);
        EXPECT_EQ(inside->width, 320);
        EXPECT_EQ(inside->height, 180);
        auto shown = server().capture(inside->x, inside->y, inside->width, inside->height);
        ASSERT_TRUE(shown);
        auto drawn = Renderer::imageOfWindow(window);
        ASSERT_EQ(drawn->pixelsWide(), 320);
        int top = static_cast<int>(window->titlebarHeight());
        // The renderer's image includes the title bar above the content and the X window does not,
        // so comparisons start at row `top` of the image.
        ASSERT_EQ(drawn->pixelsHigh(), 180 + top);
        // The same pixels: the window is drawn by the renderer and copied. Text is laid out afresh for each
        // drawing, and an edge pixel of a glyph may come out a shade apart: one pixel in a thousand may differ.
        EXPECT_LE(differingPixels(*shown, 0, 0, *drawn, 0, top, 320, 180, c.corner), 320 * 180 / 1000);
        // The top 40 rows get no tolerance and no skipped corners: every pixel must match.
        EXPECT_EQ(differingPixels(*shown, 0, 0, *drawn, 0, top, 320, 40, 0), 0) << "the boxes along the top";
        // Closed before the next case so the two windows never overlap on screen.
        window->close();
    }
}

// Each way of invalidating content must lead to a new paint on the server, with the new colour
// showing.
TEST_F(XWindowTest, DrawsAgainWhenTheContentChanges) {
    auto window = Window::make({100, 100, 200, 100}, WindowStyleMask::Titled);
    window->title = "Redrawn";
    auto box = View::make({0, 0, 200, 100});
    box->setWantsLayer(true);
    box->layer()->backgroundColor = Color::rgb(1, 0, 0);
    window->setContentView(box);
    showDrawn(window);
    auto* x = window->serverWindow();
    struct Case {
        const char* what;
        RGBA colour;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"a view needs layout", {0, 0, 1, 1}, [&] { box->setNeedsLayout(true); }},
        {"the window is displayed", {0, 1, 0, 1}, [&] { window->display(); }},
        {"a view needs display", {1, 0, 1, 1}, [&] { box->setNeedsDisplay(true); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Waiting for the paint count to rise avoids a fixed delay; the count is read before the
        // change.
        auto before = x->paintCount();
        // The colour is set before the change is triggered, so the awaited paint must carry the
        // new colour.
        box->layer()->backgroundColor = Color::rgb(c.colour.red, c.colour.green, c.colour.blue);
        c.change();
        ASSERT_TRUE(waitUntil([&] { return x->paintCount() > before; }));
        settle();
        auto inside = server().geometry(x->id());
        ASSERT_TRUE(inside);
        // Samples the centre of the 200x100 content, (100, 50), which the full-size box covers.
        auto pixel = server().capture(inside->x + 100, inside->y + 50, 1, 1)->pixel(0, 0);
        ASSERT_TRUE(pixel);
        EXPECT_EQ(*pixel, c.colour);
    }
}

TEST_F(XWindowTest, PropertiesOtherClientsRead) {
    xcb_atom_t utf8 = atom("UTF8_STRING");
    std::string process = ProcessInfo::processInfo().processName();
    struct Case {
        const char* what;
        std::function<WindowPtr()> make;
        std::function<void(XWindowTest&, const WindowPtr&, xcb_window_t)> check;
    };
    // An absent property reads as "(absent)", so a failure message tells it apart from an empty
    // string.
    auto text = [](const std::optional<std::vector<std::uint8_t>>& bytes) {
        return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("(absent)");
    };
    auto has = [](const std::vector<std::uint32_t>& list, xcb_atom_t a) {
        return std::find(list.begin(), list.end(), a) != list.end();
    };
    const Case cases[] = {
        {"a plain title",
         [] {
             auto w = Window::make({50, 50, 200, 100});
             w->title = "Plain title";
             return w;
         },
         [&](XWindowTest& t, const WindowPtr&, xcb_window_t x) {
             EXPECT_EQ(text(t.property(x, "_NET_WM_NAME", utf8)), "Plain title");
             EXPECT_EQ(text(t.property(x, "WM_NAME", XCB_ATOM_STRING)), "Plain title");
         }},
        {"a Chinese and emoji title",
         [] {
             auto w = Window::make({50, 50, 200, 100});
             w->title = "设置 ⚙️ 快捷键 🎹";
             return w;
         },
         [&](XWindowTest& t, const WindowPtr&, xcb_window_t x) {
             EXPECT_EQ(text(t.property(x, "_NET_WM_NAME", utf8)), "设置 ⚙️ 快捷键 🎹");
             // The window manager lists it once it has taken it, in its own time.
             EXPECT_TRUE(t.waitUntil([&] { return t.server().windowTitled("设置 ⚙️ 快捷键 🎹") == x; }));
         }},
        {"class, process and machine",
         [] {
             auto w = Window::make({50, 50, 200, 100});
             w->title = "Owned";
             return w;
         },
         [&](XWindowTest& t, const WindowPtr&, xcb_window_t x) {
             std::string upper = process;
             // WM_CLASS holds instance then class, each NUL-terminated. The class is the process
             // name with its first letter upper-cased, so a process named "demo" gives
             // "demo\0Demo\0".
             upper[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[0])));
             EXPECT_EQ(text(t.property(x, "WM_CLASS", XCB_ATOM_STRING)), process + '\0' + upper + '\0');
             EXPECT_EQ(t.cardinals(x, "_NET_WM_PID", XCB_ATOM_CARDINAL),
                       std::vector<std::uint32_t>{static_cast<std::uint32_t>(getpid())});
             EXPECT_EQ(text(t.property(x, "WM_CLIENT_MACHINE", XCB_ATOM_STRING)),
                       ProcessInfo::processInfo().hostName());
             auto protocols = t.cardinals(x, "WM_PROTOCOLS", XCB_ATOM_ATOM);
             EXPECT_TRUE(has(protocols, t.atom("WM_DELETE_WINDOW")));
             EXPECT_EQ(t.cardinals(x, "_NET_WM_WINDOW_TYPE", XCB_ATOM_ATOM),
                       std::vector<std::uint32_t>{t.atom("_NET_WM_WINDOW_TYPE_NORMAL")});
         }},
        {"a resizable window's minimum size",
         [] {
             auto w = Window::make({50, 50, 300, 200}, WindowStyleMask::Titled | WindowStyleMask::Resizable);
             w->title = "Minimum";
             w->minSize = {180, 128};  // the frame: 100 of content below a 28-point title bar
             return w;
         },
         [&](XWindowTest& t, const WindowPtr&, xcb_window_t x) {
             // WM_SIZE_HINTS words: word 0 is flags, where 16 marks a program-specified minimum;
             // words 5 and 6 are minimum width and height.
             auto hints = t.cardinals(x, "WM_NORMAL_HINTS", XCB_ATOM_WM_SIZE_HINTS);
             ASSERT_GE(hints.size(), 7u);
             EXPECT_TRUE(hints[0] & 16u) << "minimum size given";
             EXPECT_EQ(hints[5], 180u);
             // The hint is a content size: 128 of frame minus the 28-point title bar leaves 100,
             // while the width stays 180.
             EXPECT_EQ(hints[6], 100u);
         }},
        {"a floating panel",
         [] {
             auto w = Window::make({50, 50, 200, 100}, WindowStyleMask::Titled | WindowStyleMask::UtilityWindow);
             w->title = "Floating";
             w->level = WindowLevel::Floating;
             return w;
         },
         [&](XWindowTest& t, const WindowPtr&, xcb_window_t x) {
             // The floating level is expected to show as the ABOVE state, and the utility style as
             // the UTILITY window type.
             EXPECT_TRUE(has(t.cardinals(x, "_NET_WM_STATE", XCB_ATOM_ATOM), t.atom("_NET_WM_STATE_ABOVE")));
             EXPECT_EQ(t.cardinals(x, "_NET_WM_WINDOW_TYPE", XCB_ATOM_ATOM),
                       std::vector<std::uint32_t>{t.atom("_NET_WM_WINDOW_TYPE_UTILITY")});
         }},
        {"a HUD panel",
         [] {
             auto w = Window::make({50, 50, 200, 100}, WindowStyleMask::Titled | WindowStyleMask::HUDWindow |
                                                           WindowStyleMask::UtilityWindow);
             w->title = "HUD panel";
             return w;
         },
         [&](XWindowTest& t, const WindowPtr&, xcb_window_t x) { t.expectHud(x); }},
        {"a see-through message above the others",
         [] {
             auto w = Window::make({50, 50, 200, 100}, WindowStyleMask::Titled | WindowStyleMask::FullSizeContentView);
             w->title = "Message";
             w->isOpaque = false;
             w->backgroundColor = Color::clear();
             w->level = WindowLevel::PopUpMenu;
             return w;
         },
         [&](XWindowTest& t, const WindowPtr&, xcb_window_t x) { t.expectHud(x); }},
        {"a borderless window",
         [] {
             auto w = Window::make({50, 50, 200, 100}, WindowStyleMask::Borderless);
             w->title = "Borderless";
             return w;
         },
         [&](XWindowTest& t, const WindowPtr&, xcb_window_t x) {
             auto motif = t.cardinals(x, "_MOTIF_WM_HINTS", t.atom("_MOTIF_WM_HINTS"));
             ASSERT_GE(motif.size(), 3u);
             EXPECT_EQ(motif[2], 0u) << "undecorated";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto window = c.make();
        showDrawn(window);
        // Each check reads properties through the test's connection by X id; the window itself is
        // also passed for checks that need it.
        c.check(*this, window, window->serverWindow()->id());
        window->close();
        // Settling after close means the next case starts with the previous X window gone from the
        // server.
        settle();
    }
}

TEST_F(XWindowTest, SeeThroughWindowsShowOnlyWhatTheyDraw) {
    struct Case {
        const char* what;
        std::optional<Rect> box;  // an opaque box drawn in the window, in the content view (y up)
        std::vector<XServer::Rect> shape;
    };
    const Case cases[] = {
        {"an invisible backdrop", std::nullopt, {}},
        {"a box in the middle", Rect{50, 20, 100, 40}, {{50, 40, 100, 40}}},
    };
    // A green window lies beneath, where the see-through one goes.
    auto beneath = Window::make({40, 40, 240, 140}, WindowStyleMask::Borderless);
    beneath->title = "Beneath";
    beneath->backgroundColor = Color::rgb(0, 1, 0);
    showDrawn(beneath);
    const RGBA green{0, 1, 0, 1}, red{1, 0, 0, 1};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto window = Window::make({60, 60, 200, 100}, WindowStyleMask::Borderless);
        window->title = c.what;
        window->isOpaque = false;
        // Almost but not fully transparent: alpha 0.001.
        window->backgroundColor = Color::white(0, 0.001);
        if (c.box) {
            auto box = View::make(*c.box);
            box->setWantsLayer(true);
            box->layer()->backgroundColor = Color::rgb(1, 0, 0);
            window->contentView()->addSubview(box);
        }
        showDrawn(window);
        auto inside = server().geometry(window->serverWindow()->id());
        ASSERT_TRUE(inside);
        // The window beneath shows through where nothing is drawn; the box shows where it is.
        EXPECT_EQ(server().capture(inside->x + 10, inside->y + 10, 1, 1)->pixel(0, 0), green);
        // (100, 60) lies inside the box (x 50–149, y 40–79 from the top), so it is red when there
        // is a box; (10, 10) lies outside it in both cases.
        EXPECT_EQ(server().capture(inside->x + 100, inside->y + 60, 1, 1)->pixel(0, 0), c.box ? red : green);
        auto rects = shape(window->serverWindow()->id());
        ASSERT_EQ(rects.size(), c.shape.size());
        for (std::size_t i = 0; i < rects.size(); ++i) {
            EXPECT_EQ(rects[i].x, c.shape[i].x);
            EXPECT_EQ(rects[i].y, c.shape[i].y);
            EXPECT_EQ(rects[i].width, c.shape[i].width);
            EXPECT_EQ(rects[i].height, c.shape[i].height);
        }
        window->close();
    }
}

TEST_F(XWindowTest, AModalAlertBelongsToTheKeyWindow) {
    auto main = Window::make({100, 300, 300, 200}, WindowStyleMask::Titled);
    main->title = "Document";
    // The document window is shown first so it is the key window when the alert's window appears.
    showDrawn(main);
    auto alert = Alert::make();
    alert->messageText = "Delete the shortcut?";
    alert->addButton("Delete");
    alert->addButton("Cancel");
    auto panel = alert->window();
    panel->title = "Alert";
    showDrawn(panel);
    xcb_window_t x = panel->serverWindow()->id();
    // The alert must name the key window's X id as the window it is transient for.
    EXPECT_EQ(cardinals(x, "WM_TRANSIENT_FOR", XCB_ATOM_WINDOW),
              std::vector<std::uint32_t>{static_cast<std::uint32_t>(main->serverWindow()->id())});
    EXPECT_EQ(cardinals(x, "_NET_WM_WINDOW_TYPE", XCB_ATOM_ATOM),
              std::vector<std::uint32_t>{atom("_NET_WM_WINDOW_TYPE_DIALOG")});
}

TEST_F(XWindowTest, GeometryFollowsInBothDirections) {
    auto window = Window::make({100, 100, 240, 160}, WindowStyleMask::Titled | WindowStyleMask::Resizable);
    window->title = "Moving";
    showDrawn(window);
    xcb_window_t x = window->serverWindow()->id();
    // Needed to convert the bottom-up frame origin into X's top-down coordinates.
    int height = screenHeight();

    // Code moves and resizes it: the server's inside is the content rectangle, measured from the top.
    window->setFrame({200, 150, 300, 228});  // 200 of content under the title bar
    // The content's top is 150 + 200 up from the bottom, so X's y is height - 350: 418 on a
    // 768-high screen.
    ASSERT_TRUE(waitUntil([&] {
        auto g = server().geometry(x);
        return g && g->x == 200 && g->y == height - 150 - 200 && g->width == 300 && g->height == 200;
    }));

    // The window manager moves and resizes it (as a user dragging would): the frame follows.
    int resized = 0;
    auto observer = NotificationCenter::defaultCenter().addObserver(WindowNotification::DidResize, window, nullptr,
                                                                    [&](const Notification&) { ++resized; });
    // EWMH packs word 0 as: bits 0–7 gravity (10, static, places the client window itself rather
    // than its frame), bits 8–11 saying which of x, y, width, height are given, and bits 12–13 the
    // source, 2 for a pager or user tool.
    const std::uint32_t staticGravity = 10, position = 1u << 8 | 1u << 9, size = 1u << 10 | 1u << 11;
    askWindowManager(x, "_NET_MOVERESIZE_WINDOW", {staticGravity | position | size | 2u << 12, 40, 60, 260, 150});
    ASSERT_TRUE(waitUntil([&] {
        Rect content = window->contentRectForFrameRect(window->frame());
        // The content rectangle is checked, not the frame, since the request gave the client
        // window's geometry. With a 768-high screen the expected y is 768 - 60 - 150 = 558.
        return content == Rect{40, double(height - 60 - 150), 260, 150};
    })) << window->frame().size.width
        << "x" << window->frame().size.height;
    // One or more resize notifications are accepted: the window manager may deliver the change in
    // steps.
    EXPECT_GE(resized, 1);
    EXPECT_EQ(window->contentView()->frame().size, (Size{260, 150})) << "laid out at the new size";
    // Removed before `resized`, which the observer's callback captures by reference, goes out of
    // scope.
    NotificationCenter::defaultCenter().removeObserver(observer);
}

TEST_F(XWindowTest, CloseRequestsRunTheClosePath) {
    // The delegate counts how often it is asked and answers with `allow`.
    struct Refuser : Object, WindowDelegate {
        bool allow = true;
        int asked = 0;
        bool windowShouldClose(const WindowPtr&) override {
            ++asked;
            return allow;
        }
    };
    // The refusing case runs first, then the allowing one, each with a fresh window and delegate.
    for (bool allow : {false, true}) {
        SCOPED_TRACE(allow ? "the delegate lets it close" : "the delegate keeps it open");
        auto window = Window::make({80, 80, 200, 120}, WindowStyleMask::Titled | WindowStyleMask::Closable);
        window->title = "Closable";
        auto delegate = std::make_shared<Refuser>();
        delegate->allow = allow;
        window->setDelegate(delegate);
        showDrawn(window);
        // The user clicks the window manager's close button; it asks the window to close.
        askWindowManager(window->serverWindow()->id(), "_NET_CLOSE_WINDOW", {0, 2});
        // Only the asking is awaited; the state that follows is checked immediately after it.
        ASSERT_TRUE(waitUntil([&] { return delegate->asked > 0; }));
        EXPECT_EQ(window->isClosed(), allow);
        EXPECT_EQ(window->isVisible(), !allow);
        // A window that was let close has lost its X window; a refused one keeps it.
        EXPECT_EQ(window->serverWindow() == nullptr, allow);
        // Called in both cases, so the window kept open by its delegate does not outlive the case.
        window->close();
    }
}

TEST_F(XWindowTest, AnotherClientDestroyingTheWindowClosesIt) {
    auto window = Window::make({80, 80, 200, 120}, WindowStyleMask::Titled);
    window->title = "Destroyed";
    showDrawn(window);
    int closing = 0;
    // Only notifications from this window are counted.
    auto observer = NotificationCenter::defaultCenter().addObserver(WindowNotification::WillClose, window, nullptr,
                                                                    [&](const Notification&) { ++closing; });
    // Destroyed through the test's connection, so the app learns of it only from the server's
    // events.
    xcb_destroy_window(server().connection(), window->serverWindow()->id());
    server().sync();
    ASSERT_TRUE(waitUntil([&] { return window->isClosed(); }));
    // Exactly one WillClose notification is expected, even though the close was started by another
    // client.
    EXPECT_EQ(closing, 1);
    EXPECT_EQ(window->serverWindow(), nullptr);
    // Asked to show again, it gets a new X window.
    window->makeKeyAndOrderFront();
    ASSERT_NE(window->serverWindow(), nullptr);
    // A paint on the new X window shows it was mapped and drawn, not just created.
    ASSERT_TRUE(waitUntil([&] { return window->serverWindow()->paintCount() > 0; }));
    // The app's connection must survive a foreign client destroying one of its windows.
    EXPECT_FALSE(display_->isLost());
    NotificationCenter::defaultCenter().removeObserver(observer);
}

TEST_F(XWindowTest, GarbagePropertiesFromOtherClientsAreIgnored) {
    auto window = Window::make({80, 80, 200, 120}, WindowStyleMask::Titled | WindowStyleMask::Closable);
    window->title = "Vandalised";
    showDrawn(window);
    xcb_window_t x = window->serverWindow()->id();
    xcb_connection_t* c = server().connection();
    // One MiB of bytes filled by a fixed formula, used as the payload for every garbage property.
    std::vector<std::uint8_t> noise(1 << 20);
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<std::uint8_t>(i * 131 + 7);
    struct Garbage {
        const char* property;
        xcb_atom_t type;
        std::uint8_t format;
        std::size_t bytes;
    };
    // Each entry gives a property a type or format other than the usual one; the length is divided
    // into format units, e.g. 64 bytes at format 16 is 32 items and 4096 bytes at format 32 is
    // 1024.
    const Garbage garbage[] = {{"_NET_WM_NAME", XCB_ATOM_INTEGER, 16, 64},
                               {"WM_TRANSIENT_FOR", XCB_ATOM_STRING, 8, 1 << 20},
                               {"_NET_WM_STATE", XCB_ATOM_CARDINAL, 32, 4096},
                               {"WM_NORMAL_HINTS", XCB_ATOM_ATOM, 32, 8},
                               {"_XQ_NOISE", XCB_ATOM_STRING, 8, 1 << 20}};
    for (const auto& g : garbage)
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, x, atom(g.property), g.type, g.format,
                            static_cast<std::uint32_t>(g.bytes / (g.format / 8)), noise.data());
    // Lets the app receive and handle the property-change events before its state is checked.
    settle();
    EXPECT_FALSE(window->isClosed());
    // The garbage written to _NET_WM_NAME must not reach the window's own title.
    EXPECT_EQ(window->title, "Vandalised");
    // It still works: moved by code, drawn again, closed on request.
    window->setFrameOrigin({150, 150});
    window->display();
    auto painted = window->serverWindow()->paintCount();
    // The paint count is read after setFrameOrigin and display are called, and the wait is for a
    // later paint.
    ASSERT_TRUE(waitUntil([&] { return window->serverWindow()->paintCount() > painted; }));
    askWindowManager(x, "_NET_CLOSE_WINDOW", {0, 2});
    ASSERT_TRUE(waitUntil([&] { return window->isClosed(); }));
    EXPECT_FALSE(display_->isLost());
}

TEST_F(XWindowTest, TheScreenIsTheServers) {
    auto screen = Screen::main();
    ASSERT_TRUE(screen);
    auto* s = display_->screen();
    // The main screen's frame is the root window's full pixel size with its origin at zero, at a
    // scale of 1.0.
    EXPECT_EQ(screen->frame(), (Rect{0, 0, double(s->width_in_pixels), double(s->height_in_pixels)}));
    EXPECT_EQ(screen->backingScaleFactor(), 1.0);
    EXPECT_FALSE(screen->visibleFrame().isEmpty());
}
