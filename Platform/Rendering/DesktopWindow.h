#pragma once

#include <memory>
#include <string>

#include "Foundation/Result.h"
#include "Rendering/Compositor.h"
#include "Rendering/DesktopSurface.h"

class SimulatedTouch;
class UIWindow;

// Why a desktop window could not be opened; the description says it in words.
inline constexpr const char* DesktopWindowErrorDomain = "Rendering.DesktopWindow";
enum DesktopWindowErrorCode : std::int64_t {
    DesktopWindowNoDisplay = 1,
    DesktopWindowRefused = 2,
};

// A desktop window (SDL2, from a module loaded when the first window opens) showing the
// application's key window at up to `scale` pixels per point: fewer when the screen turned
// either way would not fit the display's usable area at that scale. The window is kept inside
// that area as the device turns. The mouse's left button is a finger
// (through the same hit-testing as simulated touches), the wheel scrolls the scroll view under the
// pointer, the arrow keys turn the device (up: portrait, left/right: landscape, down: upside down)
// and the window follows the key window's size; closing it asks the application to terminate. Main
// thread only.
class DesktopWindow {
  public:
    // Whether a display server is named in the environment.
    static bool displayAvailable();
    // The window, or why none can be opened: no display or the display refused the window
    // (DesktopWindowErrorDomain), or the window's module cannot be loaded.
    static Result<std::unique_ptr<DesktopWindow>> open(CGFloat scale);
    ~DesktopWindow();
    DesktopWindow(const DesktopWindow&) = delete;
    DesktopWindow& operator=(const DesktopWindow&) = delete;

    // Handles waiting events, then shows a new frame if the key window changed.
    void pump();
    // Pumps on the main queue about 60 times a second while the window lives.
    void runOnMainQueue();

    const Compositor& compositor() const { return compositor_; }
    // Where the window's picture is on the display, and the part of the display it may use.
    DesktopRect frame() const;
    DesktopRect usableArea() const;

  private:
    explicit DesktopWindow(CGFloat scale, std::unique_ptr<DesktopSurface> surface);
    void handleEvents(const std::shared_ptr<UIWindow>& window);
    void present(const std::shared_ptr<UIWindow>& window);
    // Moves the window inside the usable area, its centre where it was (first: in the middle).
    void keepOnScreen();

    CGFloat scale_;
    std::unique_ptr<DesktopSurface> surface_;
    Compositor compositor_;
    std::unique_ptr<SimulatedTouch> touch_;
    int shownWidth_ = 0;
    int shownHeight_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
