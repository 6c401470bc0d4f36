#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

// Memory for pictures, aligned for the converter's vector loads and stores.
template <typename T>
struct PictureAllocator {
    using value_type = T;
    static constexpr std::align_val_t kAlignment{64};

    PictureAllocator() = default;
    template <typename U>
    explicit PictureAllocator(const PictureAllocator<U>& /*other*/) {}

    T* allocate(std::size_t count) {
        return static_cast<T*>(::operator new(count * sizeof(T), kAlignment));
    }
    void deallocate(T* memory, std::size_t /*count*/) { ::operator delete(memory, kAlignment); }
    bool operator==(const PictureAllocator& /*other*/) const { return true; }
};

// One decoded picture, ready to draw: `width` x `height` pixels of 8-bit RGBA, row y starting
// at byte y * `stride`. Rows are padded because the converter writes whole blocks of pixels;
// `kGuardBytes` after the last row are a guard that nothing writes.
// `time` is its presentation time in seconds from the start of the media.
struct VideoFrame {
    static constexpr std::size_t kGuardBytes = 64;
    // Bytes per row for a width: a whole number of the converter's 16-pixel blocks.
    static int strideFor(int width) { return (width + 15) / 16 * 16 * 4; }

    int width = 0;
    int height = 0;
    double time = 0;
    std::vector<std::uint8_t, PictureAllocator<std::uint8_t>> rgba;
    int stride = 0;
    // The shape of a pixel as shown, its width over its height: 1 for square pixels.
    double pixelAspect = 1;
    // Quarter turns clockwise that show the picture upright: 0 to 3.
    int quarterTurns = 0;

    const std::uint8_t* row(int y) const {
        return rgba.data() + static_cast<std::ptrdiff_t>(y) * stride;
    }
    // The size the picture is shown at, in pixels: its pixels at their shape, then turned.
    double displayWidth() const { return quarterTurns % 2 == 0 ? shapedWidth() : height; }
    double displayHeight() const { return quarterTurns % 2 == 0 ? height : shapedWidth(); }
    double shapedWidth() const { return width * pixelAspect; }
    // Whether the buffer holds every row it claims.
    bool isComplete() const {
        return width > 0 && height > 0 && stride >= width * 4 &&
               rgba.size() >= static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
    }
};
