// The desktop window's module: a window, its frames and its input through SDL2.

#include <SDL.h>

#include <algorithm>

#include "Rendering/DesktopSurface.h"

namespace {

// A DesktopSurface built from one SDL window, a renderer and a streaming texture; the other
// methods expect the window that open creates.
class SDLDesktopSurface final : public DesktopSurface {
  public:
    // Destroys in the reverse order of creation, because the texture belongs to the renderer and
    // the renderer belongs to the window.
    ~SDLDesktopSurface() override {
        if (texture_ != nullptr) {
            SDL_DestroyTexture(texture_);
        }
        if (renderer_ != nullptr) {
            SDL_DestroyRenderer(renderer_);
        }
        if (window_ != nullptr) {
            SDL_DestroyWindow(window_);
        }
        // The video subsystem stays up for the process: quitting it unloads the display
        // libraries while they still hold their caches.
    }

    // Returns false with SDL's message in error; a window created before a renderer failure is
    // freed by the destructor.
    bool open(int width, int height, std::string& error) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            error = SDL_GetError();
            return false;
        }
        window_ = SDL_CreateWindow("Lumatra", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                                   height, SDL_WINDOW_SHOWN);
        if (window_ != nullptr) {
            // Flags of 0 let SDL pick its preferred driver; if that fails, a software renderer is
            // tried next.
            renderer_ = SDL_CreateRenderer(window_, -1, 0);
            if (renderer_ == nullptr) {
                renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
            }
        }
        // This also covers a failed window, since renderer_ stays null when no window was made.
        if (renderer_ == nullptr) {
            error = SDL_GetError();
            return false;
        }
        return true;
    }

    // Drops events that translate ignores and returns false once the queue is empty, so callers
    // loop until it does.
    bool poll(DesktopEvent& out) override {
        SDL_Event event;
        while (SDL_PollEvent(&event) != 0) {
            if (translate(event, out)) {
                return true;
            }
        }
        return false;
    }

    // The pixels are in Cairo's ARGB32 layout, with stride bytes per row.
    void present(const std::uint8_t* pixels, int stride, int width, int height) override {
        int shownWidth = 0;
        int shownHeight = 0;
        SDL_GetWindowSize(window_, &shownWidth, &shownHeight);
        // The window follows the frame's size: a 390x844 frame arriving after 844x390 resizes the
        // window.
        if (shownWidth != width || shownHeight != height) {
            SDL_SetWindowSize(window_, width, height);  // the device turned
        }
        // The texture is rebuilt only when the size changes; if creation fails, texture_ stays
        // null, so the next call tries again.
        if (texture_ == nullptr || textureWidth_ != width || textureHeight_ != height) {
            if (texture_ != nullptr) {
                SDL_DestroyTexture(texture_);
            }
            // Cairo's ARGB32 is native-endian 32-bit ARGB, which SDL calls ARGB8888.
            texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888,
                                         SDL_TEXTUREACCESS_STREAMING, width, height);
            textureWidth_ = width;
            textureHeight_ = height;
        }
        if (texture_ == nullptr) {
            return;
        }
        SDL_UpdateTexture(texture_, nullptr, pixels, stride);
        // Copying with null rectangles stretches the whole texture over the whole render target.
        SDL_RenderClear(renderer_);
        SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
        SDL_RenderPresent(renderer_);
    }

    // Returns the usable bounds of the window's display less the window's borders; a failed
    // display lookup (negative index) falls back to display 0.
    DesktopRect usableArea() override {
        const int display = std::max(SDL_GetWindowDisplayIndex(window_), 0);
        SDL_Rect area{};
        // The usable bounds are preferred and the full bounds are the fallback; if both fail, the
        // current frame is returned.
        if (SDL_GetDisplayUsableBounds(display, &area) != 0 &&
            SDL_GetDisplayBounds(display, &area) != 0) {
            return frame();  // nothing known: where it is
        }
        // The frame the window manager puts around the picture (none known: none).
        int top = 0;
        int left = 0;
        int bottom = 0;
        int right = 0;
        if (SDL_GetWindowBordersSize(window_, &top, &left, &bottom, &right) != 0) {
            top = left = bottom = right = 0;
        }
        // With an area of {0, 0, 1920, 1050} and a 30-pixel top border, the result is {0, 30,
        // 1920, 1020}.
        return {area.x + left, area.y + top, area.w - left - right, area.h - top - bottom};
    }

    DesktopRect frame() override {
        DesktopRect rect;
        SDL_GetWindowPosition(window_, &rect.x, &rect.y);
        SDL_GetWindowSize(window_, &rect.width, &rect.height);
        return rect;
    }

    void moveTo(int x, int y) override { SDL_SetWindowPosition(window_, x, y); }

  private:
    // Returns true only for events the desktop layer uses; a false return makes poll read on.
    static bool translate(const SDL_Event& event, DesktopEvent& out) {
        using Kind = DesktopEvent::Kind;
        switch (event.type) {
            case SDL_QUIT:
                out = {.kind = Kind::quit};
                return true;
            case SDL_WINDOWEVENT:
                // Closing the window is reported the same way as quitting.
                if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
                    out = {.kind = Kind::quit};
                    return true;
                }
                if (event.window.event == SDL_WINDOWEVENT_EXPOSED) {
                    out = {.kind = Kind::exposed};
                    return true;
                }
                return false;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
                // Only the left button produces press and release events.
                if (event.button.button != SDL_BUTTON_LEFT) {
                    return false;
                }
                out = {.kind = event.type == SDL_MOUSEBUTTONDOWN ? Kind::press : Kind::release,
                       .x = static_cast<double>(event.button.x),
                       .y = static_cast<double>(event.button.y)};
                return true;
            case SDL_MOUSEMOTION:
                out = {.kind = Kind::move,
                       .x = static_cast<double>(event.motion.x),
                       .y = static_cast<double>(event.motion.y)};
                return true;
            // SDL2 wheel events carry no pointer position, so the position is read from the mouse
            // state at the moment of translation.
            case SDL_MOUSEWHEEL: {
                int x = 0;
                int y = 0;
                SDL_GetMouseState(&x, &y);
                out = {.kind = Kind::wheel,
                       .x = static_cast<double>(x),
                       .y = static_cast<double>(y),
                       .wheelX = static_cast<double>(event.wheel.x),
                       .wheelY = static_cast<double>(event.wheel.y)};
                return true;
            }
            case SDL_KEYDOWN:
                // Key presses other than the arrows still arrive as key events, with Key::other;
                // key releases are ignored.
                out = {.kind = Kind::key, .key = key(event.key.keysym.sym)};
                return true;
            default:
                return false;
        }
    }

    static DesktopEvent::Key key(SDL_Keycode code) {
        switch (code) {
            case SDLK_UP:
                return DesktopEvent::Key::up;
            case SDLK_DOWN:
                return DesktopEvent::Key::down;
            case SDLK_LEFT:
                return DesktopEvent::Key::left;
            case SDLK_RIGHT:
                return DesktopEvent::Key::right;
            default:
                return DesktopEvent::Key::other;
        }
    }

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    int textureWidth_ = 0;
    int textureHeight_ = 0;
};

}  // namespace

// A C-linkage entry point for loading from the module. On failure *surface is left unchanged and
// *error is filled, so error must not be null.
extern "C" void RenderingOpenDesktopSurface(int width, int height,
                                            std::unique_ptr<DesktopSurface>* surface,
                                            std::string* error) {
    auto opened = std::make_unique<SDLDesktopSurface>();
    if (opened->open(width, height, *error)) {
        *surface = std::move(opened);
    }
}
