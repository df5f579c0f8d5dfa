// A key pressed on a real X server until the toolkit's handler runs: XTest presses and releases the
// key, the server sends it to this process's focused window, the main run loop reads the connection,
// the key is translated with the server's keymap and passes the local monitors to the first
// responder's key-down. Beside it the baseline: a bare XCB client whose focused window receives the
// same XTest press. The server is a private Xvfb with openbox, as in the desktop tests; without Xvfb
// the benchmark is skipped.

#include <benchmark/benchmark.h>
#include <poll.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/appkit/KeyCodes.h"
#include "platform/appkit/Window.h"
#include "platform/appkit/XDisplay.h"
#include "platform/appkit/XInput.h"
#include "platform/appkit/XKeyboard.h"
#include "platform/foundation/RunLoop.h"
#include "X11Desktop.h"
#include "support/XServer.h"

using namespace platform;

namespace {

X11Desktop* desktop() {
    X11Desktop* d = x11Desktop();
    return d && XKeyboard::shared() ? d : nullptr;
}

// A shown top-level window of `connection` that takes key events and has the keyboard's focus.
xcb_window_t focusedWindow(xcb_connection_t* connection, std::uint32_t events) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    xcb_window_t window = xcb_generate_id(connection);
    // Left alone by the window manager, so it keeps the focus it is given.
    const std::uint32_t values[] = {1, events};
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 100, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK,
                      values);
    xcb_map_window(connection, window);
    xcb_set_input_focus(connection, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    return window;
}

// Gives `window` the keyboard's focus again when the window manager has taken it (openbox moves the
// focus to a window of its own now and then, since it does not manage ours); outside the timing.
void keepFocus(benchmark::State& state, xcb_connection_t* connection, xcb_window_t window) {
    state.PauseTiming();
    xcb_get_input_focus_reply_t* focus =
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
    if (focus && focus->focus != window) {
        xcb_set_input_focus(connection, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }
    std::free(focus);
    state.ResumeTiming();
}

// Counts the key-downs that reach it as first responder.
class KeyCounter : public View {
public:
    bool acceptsFirstResponder() const override { return true; }
    void keyDown(const EventPtr&) override { ++presses; }
    int presses = 0;
};

void BM_X11KeyPressToHandler(benchmark::State& state) {
    X11Desktop* d = desktop();
    if (!d) {
        state.SkipWithError("no private X server (Xvfb and openbox) could be started");
        return;
    }
    XDisplay* display = XDisplay::shared();
    auto window = Window::make(Rect{0, 0, 100, 100});
    auto counter = View::make<KeyCounter>(Rect{0, 0, 100, 100});
    window->contentView()->addSubview(counter);
    window->makeFirstResponder(counter);
    xcb_window_t input = focusedWindow(display->connection(), kXInputEventMask);
    auto handler = display->addWindowHandler(
        input, [&window](const xcb_generic_event_t* event) { deliverXInputEvent(event, *window); });
    display->sync();
    const std::uint8_t key = *XKeyboard::xKeycodeOf(KeyCodes::A);
    // The window manager may still move the focus around a new window: press until one arrives.
    bool ready = false;
    for (int attempt = 0; attempt < 10 && !ready; ++attempt) {
        xcb_set_input_focus(display->connection(), XCB_INPUT_FOCUS_POINTER_ROOT, input, XCB_CURRENT_TIME);
        display->sync();
        d->server.tapKeycode(key);
        ready = RunLoop::main().runUntil(
            [&] {
                display->processPending();
                return counter->presses > 0;
            },
            1.0);
    }
    if (!ready) state.SkipWithError("the window never had the keyboard's focus");
    for (auto _ : state) {
        if (!ready) break;
        keepFocus(state, display->connection(), input);
        display->processPending();
        int before = counter->presses;
        d->server.tapKeycode(key);
        // A press the window manager's focus move sent elsewhere is pressed again (a slow round, seen in
        // the spread), for five seconds at most.
        bool arrived = false;
        for (int round = 0; round < 50 && !arrived; ++round) {
            if (round > 0) {
                keepFocus(state, display->connection(), input);
                d->server.tapKeycode(key);
            }
            arrived = RunLoop::main().runUntil(
                [&] {
                    // As the tests do: events another round trip queued are handled too.
                    display->processPending();
                    return counter->presses > before;
                },
                0.1);
        }
        if (!arrived) {
            state.SkipWithError(
                ("the key never reached the handler after " + std::to_string(counter->presses)).c_str());
            break;
        }
    }
    handler.reset();
    xcb_destroy_window(display->connection(), input);
    display->sync();
}

void BM_X11KeyPressToHandler_Baseline(benchmark::State& state) {
    X11Desktop* d = desktop();
    xcb_connection_t* connection = bareConnection(d, state);
    if (!connection) return;
    xcb_window_t window = focusedWindow(connection, XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE);
    const std::uint8_t key = *XKeyboard::xKeycodeOf(KeyCodes::A);
    // Waits for a press, at most `tenths` tenths of a second.
    auto awaitPress = [connection](int tenths) {
        return awaitEvent(connection, tenths, [](const xcb_generic_event_t* event) {
            return (event->response_type & 0x7F) == XCB_KEY_PRESS;
        });
    };
    // As for the toolkit's window: press until one arrives before measuring.
    bool ready = false;
    for (int attempt = 0; attempt < 10 && !ready; ++attempt) {
        xcb_set_input_focus(connection, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
        d->server.tapKeycode(key);
        ready = awaitPress(10);
    }
    if (!ready) state.SkipWithError("the window never had the keyboard's focus");
    for (auto _ : state) {
        if (!ready) break;
        keepFocus(state, connection, window);
        d->server.tapKeycode(key);
        // As for the toolkit's window: a press sent elsewhere is pressed again.
        bool pressed = awaitPress(1);
        for (int round = 1; round < 50 && !pressed; ++round) {
            keepFocus(state, connection, window);
            d->server.tapKeycode(key);
            pressed = awaitPress(1);
        }
        if (!pressed) {
            state.SkipWithError("the key never reached the window");
            break;
        }
    }
    xcb_destroy_window(connection, window);
    xcb_disconnect(connection);
    // The toolkit's connection had the focus taken away; it has nothing of this client's to keep.
    if (XDisplay* display = XDisplay::shared()) display->sync();
}

BENCHMARK(BM_X11KeyPressToHandler)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_X11KeyPressToHandler_Baseline)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
