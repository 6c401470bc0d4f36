#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Foundation/URL.h"
#include "UIKit/UIImage.h"
#include "UIKit/UIImageView.h"

class URLSessionDataTask;

// Loading options, as bits.
namespace ImageLoaderOptions {
inline constexpr std::uint32_t none = 0;
// Large images are scaled down while they are decoded, to the default pixel budget
// (defaultImagePixelBudget).
inline constexpr std::uint32_t scaleDownLargeImages = 1U << 11U;  // 2048
}  // namespace ImageLoaderOptions

// The activity indicator an image view shows while its image loads.
enum class ImageIndicator { grayLarge, gray, whiteLarge, white };

// Decoded images by address, kept in memory up to a cost in bytes, least recently used
// evicted first. Thread-safe.
class ImageCache {
  public:
    explicit ImageCache(std::size_t costLimit) : costLimit_(costLimit) {}

    std::shared_ptr<UIImage> image(const std::string& key);
    void store(const std::string& key, std::shared_ptr<UIImage> image);
    void removeAll();
    std::size_t count() const;
    std::size_t totalCost() const;

  private:
    using Entry = std::pair<std::string, std::shared_ptr<UIImage>>;
    mutable std::mutex mutex_;
    std::size_t costLimit_;
    std::size_t cost_ = 0;
    std::list<Entry> entries_;  // most recently used first
    std::map<std::string, std::list<Entry>::iterator> index_;
};

// Sets remote images into image views: the placeholder at once, the image from the
// memory cache or, after a real HTTP download through the shared URL session, decoded
// off the main thread. A view's newer request for another address replaces its older
// one; a request for the address the view is already loading keeps that load (and its
// placeholder) and only replaces the completion. A failed download leaves the
// placeholder. Main thread only.
class ImageLoader {
  public:
    using Completion = std::function<void(std::shared_ptr<UIImage> image)>;

    static ImageLoader& shared();

    void setImage(UIImageView& imageView, const std::optional<URL>& url,
                  std::shared_ptr<UIImage> placeholder, std::uint32_t options = 0,
                  Completion completion = nullptr);
    // The indicator the view shows while it loads; none shows nothing.
    void setIndicator(UIImageView& imageView, std::optional<ImageIndicator> indicator);
    // Stops the view's running load, if any; its image stays as it is.
    void cancelLoad(UIImageView& imageView);
    bool isLoading(const UIImageView& imageView) const;

    ImageCache& cache() { return cache_; }

  private:
    ImageLoader() : cache_(std::size_t{128} << 20U) {}

    struct Load;
    struct ViewState {
        std::weak_ptr<UIView> view;
        std::optional<ImageIndicator> indicator;
        std::shared_ptr<UIView> indicatorView;
        std::shared_ptr<Load> load;
    };
    ViewState& state(UIImageView& imageView);
    void finish(UIImageView& imageView, const std::shared_ptr<Load>& load,
                const std::shared_ptr<UIImage>& image);
    static void hideIndicator(ViewState& state);

    ImageCache cache_;
    std::map<const UIView*, ViewState> views_;
};
