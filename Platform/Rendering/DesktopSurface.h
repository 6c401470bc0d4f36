#pragma once

#include <cstdint>
#include <memory>
#include <string>

// What the desktop window takes from the display: a window that shows frames and hands over
// input. It lives in a module of its own (SDL2), libRenderingSDLWindow.so beside this library,
// loaded when the first window opens. Main thread only.
struct DesktopEvent {
    enum class Kind { quit, exposed, press, move, release, wheel, key };
    enum class Key { up, down, left, right, other };
    Kind kind = Kind::quit;
    // In window pixels: the pointer for press, move, release and wheel.
    double x = 0;
    double y = 0;
    // The wheel's turn, in steps, positive away from the person and to the right.
    double wheelX = 0;
    double wheelY = 0;
    Key key = Key::other;
};

// A rectangle on the display, in pixels.
struct DesktopRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

class DesktopSurface {
  public:
    DesktopSurface() = default;
    DesktopSurface(const DesktopSurface&) = delete;
    DesktopSurface& operator=(const DesktopSurface&) = delete;
    virtual ~DesktopSurface() = default;

    // The next waiting event of the ones above; false when none waits (others are dropped).
    virtual bool poll(DesktopEvent& event) = 0;
    // Shows a frame of premultiplied native-endian ARGB pixels, `stride` bytes per row,
    // resizing the window to the frame first.
    virtual void present(const std::uint8_t* pixels, int stride, int width, int height) = 0;
    // The part of the window's display its picture may take: without the desktop's panels and
    // docks, and without the window's own frame.
    virtual DesktopRect usableArea() = 0;
    // Where the window's picture is on the display.
    virtual DesktopRect frame() = 0;
    // Moves the window so that its picture's top left corner is at x, y.
    virtual void moveTo(int x, int y) = 0;
};

// What the window's module exports as "RenderingOpenDesktopSurface": a window of `width` by
// `height` pixels, or null with `error` set.
using DesktopSurfaceOpener = void(int width, int height, std::unique_ptr<DesktopSurface>* surface,
                                  std::string* error);
