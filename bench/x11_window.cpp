// A window's first paint on a real X server (create the X window, map it, wait for the server to
// expose it, draw, and wait until the server has the pixels), beside the baseline that renders the
// same window to an image. The server is a private Xvfb with openbox, as in the desktop tests; without
// Xvfb the benchmark is skipped.

#include <benchmark/benchmark.h>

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

void BM_X11WindowFirstPaint_Baseline(benchmark::State& state) {
    for (auto _ : state) {
        auto window = settingsWindow();
        auto image = Renderer::imageOfWindow(window, 1.0);
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(BM_X11WindowFirstPaint_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
BENCHMARK_MAIN();
