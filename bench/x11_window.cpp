// A window's first paint on a real X server (create the X window, map it, wait for the server to
// expose it, draw, and wait until the server has the pixels), beside a bare XCB client doing the same.
// The server is a private Xvfb with openbox, as in the desktop tests; without Xvfb the benchmark is
// skipped.

#include <benchmark/benchmark.h>

#include <cairo-xcb.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/appkit/Button.h"
#include "platform/appkit/Renderer.h"
#include "platform/appkit/TextField.h"
#include "platform/appkit/Window.h"
#include "platform/appkit/XDisplay.h"
#include "platform/appkit/XWindow.h"
#include "platform/foundation/RunLoop.h"
#include "X11Desktop.h"
#include "support/XServer.h"

using namespace platform;

namespace {

// Ten labels and ten buttons in two columns, as a settings window has.
WindowPtr settingsWindow() {
    auto window = Window::make({100, 100, 600, 300}, WindowStyleMask::Titled | WindowStyleMask::Closable);
    window->title = "First paint";
    auto content = View::make({0, 0, 600, 300});
    content->setFlipped(true);
    for (int i = 0; i < 10; ++i) {
        double x = 20 + (i % 2) * 290, y = 20 + (i / 2) * 50;
        auto label = TextField::labelWithString("Label number " + std::to_string(i));
        label->setFrame({x, y, 140, 20});
        content->addSubview(label);
        auto button = Button::withTitle("Button " + std::to_string(i));
        button->setFrame({x + 150, y - 2, 110, 24});
        content->addSubview(button);
    }
    window->setContentView(content);
    return window;
}

void BM_X11WindowFirstPaint(benchmark::State& state) {
    if (!x11Desktop()) {
        state.SkipWithError("no private X server (Xvfb and openbox) could be started");
        return;
    }
    XDisplay* display = XDisplay::shared();
    for (auto _ : state) {
        auto window = settingsWindow();
        window->makeKeyAndOrderFront();
        auto* x = window->serverWindow();
        bool painted = RunLoop::main().runUntil(
            [&] {
                display->processPending();
                return x->paintCount() > 0;
            },
            10.0);
        display->sync();
        if (!painted) {
            state.SkipWithError("the server never showed the window");
            break;
        }
        state.PauseTiming();
        window->close();
        display->sync();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_X11WindowFirstPaint)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same work done directly: a bare XCB client creates and maps a window of the same size and title
// (so the window manager takes it the same way), waits for the server to expose it, draws the same
// content with the same renderer into an image, puts the image on the window through Cairo's XCB
// surface, and waits for the server's acknowledgement.
void BM_X11WindowFirstPaint_Baseline(benchmark::State& state) {
    xcb_connection_t* c = bareConnection(x11Desktop(), state);
    if (!c) return;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_visualtype_t* visual = nullptr;
    for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem && !visual; xcb_depth_next(&depths))
        for (auto types = xcb_depth_visuals_iterator(depths.data); types.rem; xcb_visualtype_next(&types))
            if (types.data->visual_id == screen->root_visual) visual = types.data;
    auto sync = [c] { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); };
    // Cairo keeps a device per connection, found again by the connection's address: it is finished
    // before the connection goes, so a later connection at the same address does not meet it.
    cairo_device_t* device = nullptr;
    for (auto _ : state) {
        auto window = settingsWindow();
        Rect content = window->contentRectForFrameRect(window->frame());
        auto width = static_cast<std::uint16_t>(content.width()), height = static_cast<std::uint16_t>(content.height());
        xcb_window_t id = xcb_generate_id(c);
        std::uint32_t values[] = {screen->white_pixel, XCB_EVENT_MASK_EXPOSURE};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, id, screen->root, 100, 100, width, height, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK,
                          values);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            static_cast<std::uint32_t>(window->title.size()), window->title.data());
        xcb_map_window(c, id);
        xcb_flush(c);
        bool exposed = awaitEvent(c, 100, [id](const xcb_generic_event_t* event) {
            return (event->response_type & 0x7F) == XCB_EXPOSE &&
                   reinterpret_cast<const xcb_expose_event_t*>(event)->window == id;
        });
        if (!exposed) {
            state.SkipWithError("the server never showed the window");
            break;
        }
        window->layoutIfNeeded();
        auto image = Image::withSize({content.width(), content.height()}, 1.0);
        cairo_t* cr = cairo_create(image->surface());
        Renderer::drawWindowContent(window, cr, true);
        cairo_destroy(cr);
        cairo_surface_flush(image->surface());
        cairo_surface_t* surface = cairo_xcb_surface_create(c, id, visual, width, height);
        if (!device) device = cairo_device_reference(cairo_surface_get_device(surface));
        cr = cairo_create(surface);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(cr, image->surface(), 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        cairo_surface_destroy(surface);
        sync();
        state.PauseTiming();
        xcb_destroy_window(c, id);
        sync();
        state.ResumeTiming();
    }
    if (device) {
        cairo_device_finish(device);
        cairo_device_destroy(device);
    }
    xcb_disconnect(c);
}
BENCHMARK(BM_X11WindowFirstPaint_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
BENCHMARK_MAIN();
