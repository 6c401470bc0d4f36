/*
 * Opens a desktop window through a module loaded at run time, shrinking the requested scale so the
 * screen fits the display, then drives it from the main queue about 60 times a second. Each pump
 * drains the surface's events, turning quits into termination requests, presses, moves and
 * releases into one simulated touch, wheel turns into scroll offsets and arrow keys into device
 * orientations. It then composes the key window and hands the pixels to the surface, re-centring
 * the window whenever the frame's size changes. `alive_` lets queued pumps notice the window is
 * gone.
 */
#include "Rendering/DesktopWindow.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Dispatch/Dispatch.h"
#include "Foundation/LoadableModule.h"
#include "Rendering/DesktopSurface.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIDevice.h"
#include "UIKit/UIEvent.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UIScrollView.h"
#include "UIKit/UIWindow.h"

// An empty variable counts as no display, just like an unset one.
bool DesktopWindow::displayAvailable() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

Result<std::unique_ptr<DesktopWindow>> DesktopWindow::open(CGFloat scale) {
    // `scale` is the most pixels per point; fewer when the display is too small for it.
    if (!displayAvailable()) {
        return describedError(DesktopWindowErrorDomain, DesktopWindowNoDisplay, "no display");
    }
    auto openSurface = loadModuleFunction<DesktopSurfaceOpener>(
        "libRenderingSDLWindow.so", "RenderingOpenDesktopSurface",
        reinterpret_cast<const void*>(&DesktopWindow::displayAvailable));
    if (!openSurface) {
        return openSurface.error();
    }
    const CGRect screen = UIScreen::main().bounds();
    std::unique_ptr<DesktopSurface> surface;
    std::string error;
    // The surface is first asked for the screen at the full requested scale, rounded to whole
    // pixels (390 by 844 points at scale 2 gives 780 by 1688).
    openSurface.value()(static_cast<int>(std::lround(screen.width() * scale)),
                        static_cast<int>(std::lround(screen.height() * scale)), &surface, &error);
    if (!surface) {
        return describedError(DesktopWindowErrorDomain, DesktopWindowRefused, std::move(error));
    }
    // The largest scale up to the one asked for at which the screen fits, portrait or landscape.
    const DesktopRect area = surface->usableArea();
    const CGFloat longest = std::max(screen.width(), screen.height());
    const CGFloat shortest = std::min(screen.width(), screen.height());
    // The screen's longest side is matched against the area's wider side and its shortest against
    // the narrower one. With an area of 1366 by 728 and a screen of 390 by 844, the scale is
    // min(2, 1.62, 1.87) = 1.62. A zero-sized area or screen leaves the scale as asked.
    if (area.width > 0 && area.height > 0 && shortest > 0) {
        const CGFloat wide = std::max(area.width, area.height);
        const CGFloat narrow = std::min(area.width, area.height);
        scale = std::min({scale, wide / longest, narrow / shortest});
    }
    return std::unique_ptr<DesktopWindow>(new DesktopWindow(scale, std::move(surface)));
}

DesktopWindow::DesktopWindow(CGFloat scale, std::unique_ptr<DesktopSurface> surface)
    : scale_(scale), surface_(std::move(surface)), compositor_(scale) {}

// The queued block holds only a weak pointer, so it stops pumping either because the flag is false
// or because the pointer has expired.
DesktopWindow::~DesktopWindow() {
    *alive_ = false;
}

// Each run schedules the next, so every call starts its own chain; `this` is used only after the
// flag is checked.
void DesktopWindow::runOnMainQueue() {
    std::weak_ptr<bool> alive = alive_;
    DispatchQueue::main().asyncAfter(DispatchTime::now() + 1.0 / 60, [this, alive] {
        if (auto flag = alive.lock(); flag && *flag) {
            pump();
            runOnMainQueue();
        }
    });
}

void DesktopWindow::pump() {
    auto window = UIApplication::shared().keyWindow();
    handleEvents(window);
    // The key window is read again because handling events, such as a touch or a turn, may change
    // which window is key.
    window = UIApplication::shared().keyWindow();
    if (window) {
        present(window);
    }
}

namespace {

std::shared_ptr<UIScrollView> scrollViewUnder(const std::shared_ptr<UIWindow>& window,
                                              CGPoint point) {
    // Walks from the view under the point up through its superviews to the nearest scroll view; if
    // nothing is hit, the result is null.
    for (auto view = window->hitTest(point, nullptr); view; view = view->superview()) {
        if (auto scroll = std::dynamic_pointer_cast<UIScrollView>(view)) {
            return scroll;
        }
    }
    return nullptr;
}

}  // namespace

void DesktopWindow::handleEvents(const std::shared_ptr<UIWindow>& window) {
    using Kind = DesktopEvent::Kind;
    DesktopEvent event;
    while (surface_->poll(event)) {
        // Window pixels become points through the fitted scale; the point is only used for pointer
        // events.
        const CGPoint point{event.x / scale_, event.y / scale_};
        switch (event.kind) {
            case Kind::quit:
                UIApplication::shared().requestTermination();
                break;
            case Kind::exposed:
                compositor_.invalidate();
                break;
            case Kind::press:
                if (window) {
                    touch_ = std::make_unique<SimulatedTouch>(window, point);
                }
                break;
            case Kind::move:
                if (touch_) {
                    touch_->moveTo(point);
                }
                break;
            // The touch moves to the release point before it ends, and is dropped so later moves
            // are ignored until the next press.
            case Kind::release:
                if (touch_) {
                    touch_->moveTo(point);
                    touch_->end();
                    touch_.reset();
                }
                break;
            case Kind::wheel:
                if (window) {
                    if (auto scroll = scrollViewUnder(window, point)) {
                        constexpr CGFloat step = 40;
                        const CGPoint low = scroll->minimumContentOffset();
                        const CGPoint high = scroll->maximumContentOffset();
                        CGPoint offset = scroll->contentOffset();
                        // One wheel step is 40 points and positive turns lower the offset: wheelY
                        // 1 at offset 100 gives 60. The upper bound never drops below `low`, so
                        // std::clamp keeps its precondition when the content is smaller than the
                        // view.
                        offset.x = std::clamp(offset.x - event.wheelX * step, low.x,
                                              std::max(low.x, high.x));
                        offset.y = std::clamp(offset.y - event.wheelY * step, low.y,
                                              std::max(low.y, high.y));
                        scroll->setContentOffset(offset);
                    }
                }
                break;
            case Kind::key: {
                auto orientation = UIDeviceOrientation::unknown;
                switch (event.key) {
                    case DesktopEvent::Key::up:
                        orientation = UIDeviceOrientation::portrait;
                        break;
                    case DesktopEvent::Key::down:
                        orientation = UIDeviceOrientation::portraitUpsideDown;
                        break;
                    case DesktopEvent::Key::left:
                        orientation = UIDeviceOrientation::landscapeLeft;
                        break;
                    case DesktopEvent::Key::right:
                        orientation = UIDeviceOrientation::landscapeRight;
                        break;
                    case DesktopEvent::Key::other:
                        break;
                }
                // Keys other than the arrows leave the orientation unknown and change nothing.
                if (orientation != UIDeviceOrientation::unknown) {
                    UIDevice::current().setOrientation(orientation);
                }
                break;
            }
        }
    }
}

void DesktopWindow::present(const std::shared_ptr<UIWindow>& window) {
    if (!compositor_.composeIfNeeded(*window)) {
        return;
    }
    surface_->present(compositor_.pixels(), compositor_.stride(), compositor_.pixelWidth(),
                      compositor_.pixelHeight());
    // The shown size starts at zero, so the first presented frame always positions the window;
    // later only a size change, such as a turn, moves it.
    if (compositor_.pixelWidth() != shownWidth_ || compositor_.pixelHeight() != shownHeight_) {
        keepOnScreen();
    }
}

void DesktopWindow::keepOnScreen() {
    const DesktopRect area = surface_->usableArea();
    const DesktopRect now = surface_->frame();
    const bool first = shownWidth_ == 0;
    const int width = compositor_.pixelWidth();
    const int height = compositor_.pixelHeight();
    // The first frame is centred in the area; later frames keep the previous frame's centre. With
    // area (0, 25, 1920, 1040) and a 600 by 800 frame, the centre is (960, 545) and the corner
    // (660, 145).
    const int centreX = first ? area.x + area.width / 2 : now.x + shownWidth_ / 2;
    const int centreY = first ? area.y + area.height / 2 : now.y + shownHeight_ / 2;
    const auto inside = [](int start, int length, int areaStart, int areaLength) {
        // The frame is pulled back inside the area's far edge, then the area's start wins. A frame
        // larger than the area therefore sits at the area's start.
        return std::max(areaStart, std::min(start, areaStart + areaLength - length));
    };
    surface_->moveTo(inside(centreX - width / 2, width, area.x, area.width),
                     inside(centreY - height / 2, height, area.y, area.height));
    shownWidth_ = width;
    shownHeight_ = height;
}

DesktopRect DesktopWindow::frame() const {
    return surface_->frame();
}

DesktopRect DesktopWindow::usableArea() const {
    return surface_->usableArea();
}
