#include "Rendering/DesktopWindow.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Dispatch/Dispatch.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIDevice.h"
#include "UIKit/UIEvent.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UIScrollView.h"
#include "UIKit/UIWindow.h"

struct DesktopWindow::Native {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int textureWidth = 0;
    int textureHeight = 0;

    ~Native() {
        if (texture != nullptr) {
            SDL_DestroyTexture(texture);
        }
        if (renderer != nullptr) {
            SDL_DestroyRenderer(renderer);
        }
        if (window != nullptr) {
            SDL_DestroyWindow(window);
        }
        // The video subsystem stays up for the process: quitting it unloads the display
        // libraries while they still hold their caches.
    }
};

bool DesktopWindow::displayAvailable() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

std::unique_ptr<DesktopWindow> DesktopWindow::open(CGFloat scale, std::string& error) {
    if (!displayAvailable()) {
        error = "no display";
        return nullptr;
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = SDL_GetError();
        return nullptr;
    }
    auto native = std::make_unique<Native>();
    const CGRect screen = UIScreen::main().bounds();
    native->window =
        SDL_CreateWindow("Lumatra", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                         static_cast<int>(std::lround(screen.width() * scale)),
                         static_cast<int>(std::lround(screen.height() * scale)), SDL_WINDOW_SHOWN);
    if (native->window != nullptr) {
        native->renderer = SDL_CreateRenderer(native->window, -1, 0);
        if (native->renderer == nullptr) {
            native->renderer = SDL_CreateRenderer(native->window, -1, SDL_RENDERER_SOFTWARE);
        }
    }
    if (native->renderer == nullptr) {
        error = SDL_GetError();
        return nullptr;
    }
    return std::unique_ptr<DesktopWindow>(new DesktopWindow(scale, std::move(native)));
}

DesktopWindow::DesktopWindow(CGFloat scale, std::unique_ptr<Native> native)
    : scale_(scale), native_(std::move(native)), compositor_(scale) {}

DesktopWindow::~DesktopWindow() {
    *alive_ = false;
}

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
    window = UIApplication::shared().keyWindow();
    if (window) {
        present(window);
    }
}

namespace {

std::shared_ptr<UIScrollView> scrollViewUnder(const std::shared_ptr<UIWindow>& window,
                                              CGPoint point) {
    for (auto view = window->hitTest(point, nullptr); view; view = view->superview()) {
        if (auto scroll = std::dynamic_pointer_cast<UIScrollView>(view)) {
            return scroll;
        }
    }
    return nullptr;
}

}  // namespace

void DesktopWindow::handleEvents(const std::shared_ptr<UIWindow>& window) {
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        switch (event.type) {
            case SDL_QUIT:
                UIApplication::shared().requestTermination();
                break;
            case SDL_WINDOWEVENT:
                if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
                    UIApplication::shared().requestTermination();
                } else if (event.window.event == SDL_WINDOWEVENT_EXPOSED) {
                    compositor_.invalidate();
                }
                break;
            case SDL_MOUSEBUTTONDOWN:
                if (event.button.button == SDL_BUTTON_LEFT && window) {
                    touch_ = std::make_unique<SimulatedTouch>(
                        window, CGPoint{event.button.x / scale_, event.button.y / scale_});
                }
                break;
            case SDL_MOUSEMOTION:
                if (touch_) {
                    touch_->moveTo({event.motion.x / scale_, event.motion.y / scale_});
                }
                break;
            case SDL_MOUSEBUTTONUP:
                if (event.button.button == SDL_BUTTON_LEFT && touch_) {
                    touch_->moveTo({event.button.x / scale_, event.button.y / scale_});
                    touch_->end();
                    touch_.reset();
                }
                break;
            case SDL_MOUSEWHEEL:
                if (window) {
                    int x = 0;
                    int y = 0;
                    SDL_GetMouseState(&x, &y);
                    if (auto scroll = scrollViewUnder(window, {x / scale_, y / scale_})) {
                        constexpr CGFloat step = 40;
                        const CGPoint low = scroll->minimumContentOffset();
                        const CGPoint high = scroll->maximumContentOffset();
                        CGPoint offset = scroll->contentOffset();
                        offset.x = std::clamp(offset.x - event.wheel.x * step, low.x,
                                              std::max(low.x, high.x));
                        offset.y = std::clamp(offset.y - event.wheel.y * step, low.y,
                                              std::max(low.y, high.y));
                        scroll->setContentOffset(offset);
                    }
                }
                break;
            case SDL_KEYDOWN: {
                auto orientation = UIDeviceOrientation::unknown;
                switch (event.key.keysym.sym) {
                    case SDLK_UP:
                        orientation = UIDeviceOrientation::portrait;
                        break;
                    case SDLK_DOWN:
                        orientation = UIDeviceOrientation::portraitUpsideDown;
                        break;
                    case SDLK_LEFT:
                        orientation = UIDeviceOrientation::landscapeLeft;
                        break;
                    case SDLK_RIGHT:
                        orientation = UIDeviceOrientation::landscapeRight;
                        break;
                    default:
                        break;
                }
                if (orientation != UIDeviceOrientation::unknown) {
                    UIDevice::current().setOrientation(orientation);
                }
                break;
            }
            default:
                break;
        }
    }
}

void DesktopWindow::present(const std::shared_ptr<UIWindow>& window) {
    if (!compositor_.composeIfNeeded(*window)) {
        return;
    }
    const int width = compositor_.pixelWidth();
    const int height = compositor_.pixelHeight();
    int shownWidth = 0;
    int shownHeight = 0;
    SDL_GetWindowSize(native_->window, &shownWidth, &shownHeight);
    if (shownWidth != width || shownHeight != height) {
        SDL_SetWindowSize(native_->window, width, height);  // the device turned
    }
    if (native_->texture == nullptr || native_->textureWidth != width ||
        native_->textureHeight != height) {
        if (native_->texture != nullptr) {
            SDL_DestroyTexture(native_->texture);
        }
        // Cairo's ARGB32 is native-endian 32-bit ARGB, which SDL calls ARGB8888.
        native_->texture = SDL_CreateTexture(native_->renderer, SDL_PIXELFORMAT_ARGB8888,
                                             SDL_TEXTUREACCESS_STREAMING, width, height);
        native_->textureWidth = width;
        native_->textureHeight = height;
    }
    if (native_->texture == nullptr) {
        return;
    }
    SDL_UpdateTexture(native_->texture, nullptr, compositor_.pixels(), compositor_.stride());
    SDL_RenderClear(native_->renderer);
    SDL_RenderCopy(native_->renderer, native_->texture, nullptr, nullptr);
    SDL_RenderPresent(native_->renderer);
}
