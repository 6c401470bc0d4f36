#pragma once

#include <memory>
#include <string>

#include "Rendering/Compositor.h"

class DesktopSurface;
class SimulatedTouch;
class UIWindow;

// A desktop window (SDL2, from a module loaded when the first window opens) showing the
// application's key window at `scale` pixels per point. The mouse's left button is a finger
// (through the same hit-testing as simulated touches), the wheel scrolls the scroll view under the
// pointer, the arrow keys turn the device (up: portrait, left/right: landscape, down: upside down)
// and the window follows the key window's size; closing it asks the application to terminate. Main
// thread only.
class DesktopWindow {
  public:
    // Whether a display server is named in the environment.
    static bool displayAvailable();
    // Null, with `error` set, when no window can be opened (also when the window's module
    // cannot be loaded).
    static std::unique_ptr<DesktopWindow> open(CGFloat scale, std::string& error);
    ~DesktopWindow();
    DesktopWindow(const DesktopWindow&) = delete;
    DesktopWindow& operator=(const DesktopWindow&) = delete;

    // Handles waiting events, then shows a new frame if the key window changed.
    void pump();
    // Pumps on the main queue about 60 times a second while the window lives.
    void runOnMainQueue();

    const Compositor& compositor() const { return compositor_; }

  private:
    explicit DesktopWindow(CGFloat scale, std::unique_ptr<DesktopSurface> surface);
    void handleEvents(const std::shared_ptr<UIWindow>& window);
    void present(const std::shared_ptr<UIWindow>& window);

    CGFloat scale_;
    std::unique_ptr<DesktopSurface> surface_;
    Compositor compositor_;
    std::unique_ptr<SimulatedTouch> touch_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
