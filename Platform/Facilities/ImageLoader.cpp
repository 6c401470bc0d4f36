/*
 * Puts remote images into image views on the main thread. setImage shows the placeholder, answers
 * from the ImageCache when it can, and otherwise starts a data task on the shared URL session; the
 * task's handler decodes the bytes on the session's queue and then moves to the main queue. Each
 * view's state lives in views_, keyed by the view's address and checked through a weak pointer,
 * and holds the chosen indicator, the indicator view on screen and the running Load. finish
 * applies a result only while its Load is still the view's current one, so a cancelled or replaced
 * request shows nothing, although a decoded image still enters the cache.
 */
#include "Facilities/ImageLoader.h"

#include "Dispatch/Environment.h"

#include "Dispatch/Dispatch.h"
#include "Facilities/ImageDecoding.h"
#include "Foundation/HTTPURLResponse.h"
#include "Foundation/URLSession.h"
#include "UIKit/UIActivityIndicatorView.h"

namespace {

// Cost in bytes, four per pixel of the pixel size: a 320 x 180 image costs 230,400.
std::size_t imageCost(const UIImage& image) {
    return static_cast<std::size_t>(image.pixelSize().width * image.pixelSize().height * 4);
}

}  // namespace

// A hit counts as a use and moves its entry to the front, so it is evicted last; a miss returns
// null and changes nothing.
std::shared_ptr<UIImage> ImageCache::image(const std::string& key) {
    std::lock_guard lock(mutex_);
    const auto found = index_.find(key);
    if (found == index_.end()) {
        return nullptr;
    }
    // splice relinks the node inside the same list, so the iterator stored in index_ stays valid
    // and needs no update.
    entries_.splice(entries_.begin(), entries_, found->second);
    return found->second->second;
}

// A null image is ignored. Storing under a key that is already present first removes the old entry
// and its cost, so each key appears once and cost_ stays the sum of the stored images' costs.
void ImageCache::store(const std::string& key, std::shared_ptr<UIImage> image) {
    if (!image) {
        return;
    }
    std::lock_guard lock(mutex_);
    if (const auto found = index_.find(key); found != index_.end()) {
        cost_ -= imageCost(*found->second->second);
        entries_.erase(found->second);
        index_.erase(found);
    }
    cost_ += imageCost(*image);
    // The newest entry goes to the front, and index_ keeps the iterator to that node.
    entries_.emplace_front(key, std::move(image));
    index_[key] = entries_.begin();
    // Evict the least recently used, but never the image just stored.
    while (cost_ > costLimit_ && entries_.size() > 1) {
        // With the 128 MiB limit the constructor sets, an image that alone costs more than the
        // limit stays, as the only entry.
        cost_ -= imageCost(*entries_.back().second);
        index_.erase(entries_.back().first);
        entries_.pop_back();
    }
}

// The list, the index and the cost are cleared together so they stay in step.
void ImageCache::removeAll() {
    std::lock_guard lock(mutex_);
    entries_.clear();
    index_.clear();
    cost_ = 0;
}

std::size_t ImageCache::count() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

std::size_t ImageCache::totalCost() const {
    std::lock_guard lock(mutex_);
    return cost_;
}

// One request: its cache key, the data task kept so it can be cancelled, and the completion, which
// a later setImage for the same key may replace.
struct ImageLoader::Load {
    std::string key;
    std::shared_ptr<URLSessionDataTask> task;
    Completion completion;
};

// One loader for each Environment, made on first use; the constructor is private, so the factory
// calls new rather than make_shared.
ImageLoader& ImageLoader::shared() {
    return Environment::current().object<ImageLoader>(
        [] { return std::shared_ptr<ImageLoader>(new ImageLoader()); });
}

// The sweep keeps views_ down to live views. After it, any entry found belongs to a live view, so
// only a new entry reaches the branch and is given its weak pointer.
ImageLoader::ViewState& ImageLoader::state(UIImageView& imageView) {
    // Forget views that are gone; a new view at a reused address starts afresh.
    std::erase_if(views_, [](const auto& entry) { return entry.second.view.expired(); });
    ViewState& state = views_[&imageView];
    if (state.view.expired()) {
        state = ViewState{};
        state.view = imageView.weak_from_this();
    }
    return state;
}

// Only the indicator view is removed; the chosen indicator style stays for the next load.
void ImageLoader::hideIndicator(ViewState& state) {
    if (state.indicatorView) {
        state.indicatorView->removeFromSuperview();
        state.indicatorView.reset();
    }
}

// Used by the next load that the cache does not answer; an indicator already on screen stays.
void ImageLoader::setIndicator(UIImageView& imageView, std::optional<ImageIndicator> indicator) {
    state(imageView).indicator = indicator;
}

void ImageLoader::cancelLoad(UIImageView& imageView) {
    ViewState& viewState = state(imageView);
    // The Load's only owner is viewState.load, so resetting it means the handler's weak pointer no
    // longer locks and finish is never reached for this request.
    if (viewState.load) {
        viewState.load->task->cancel();
        viewState.load.reset();
    }
    hideIndicator(viewState);
}

// Does no sweep; an entry left over from a destroyed view answers false through its expired check.
bool ImageLoader::isLoading(const UIImageView& imageView) const {
    const auto found = views_.find(&imageView);
    return found != views_.end() && !found->second.view.expired() && found->second.load;
}

void ImageLoader::setImage(UIImageView& imageView, const std::optional<URL>& url,
                           std::shared_ptr<UIImage> placeholder, std::uint32_t options,
                           Completion completion) {
    // A budget of 0 means decodeImage does no scaling.
    const std::size_t budget =
        (options & ImageLoaderOptions::scaleDownLargeImages) != 0 ? defaultImagePixelBudget : 0;
    // Scaled and full-size loads of one address are cached under different keys (the address, with
    // "#scaled" added for the scaled one); without an address the key is empty.
    const std::string key = url ? url->absoluteString() + (budget != 0 ? "#scaled" : "") : "";
    // The address the view is already loading: that load goes on (a screen re-setting
    // its images on every pass would otherwise never see one arrive); the newer
    // completion replaces the older.
    if (auto& running = state(imageView).load; url && running && running->key == key) {
        running->completion = std::move(completion);
        return;
    }
    // Any other load is cancelled before the placeholder is set, so a late result for the older
    // address cannot cover it.
    cancelLoad(imageView);
    imageView.setImage(std::move(placeholder));
    // With no address the view keeps the placeholder and the completion runs at once with null.
    if (!url) {
        if (completion) {
            completion(nullptr);
        }
        return;
    }
    // A cache hit sets the image and runs the completion before returning, with no indicator and
    // no Load, so isLoading stays false.
    if (auto cached = cache_.image(key)) {
        imageView.setImage(cached);
        if (completion) {
            completion(cached);
        }
        return;
    }

    ViewState& viewState = state(imageView);
    if (viewState.indicator) {
        // grayLarge gives a large gray indicator and white a medium white one.
        const bool large = *viewState.indicator == ImageIndicator::grayLarge ||
                           *viewState.indicator == ImageIndicator::whiteLarge;
        const bool gray = *viewState.indicator == ImageIndicator::grayLarge ||
                          *viewState.indicator == ImageIndicator::gray;
        auto indicator = std::make_shared<UIActivityIndicatorView>(
            large ? UIActivityIndicatorViewStyle::large : UIActivityIndicatorViewStyle::medium);
        indicator->setColor(gray ? UIColor::gray() : UIColor::white());
        const CGRect bounds = imageView.bounds();
        const CGSize size = indicator->intrinsicContentSize();
        // Centred in the view's bounds: in 100 x 100 bounds a 20 x 20 indicator is placed at (40,
        // 40). The four flexible margins keep it centred when the view resizes.
        indicator->setFrame({(bounds.size.width - size.width) / 2,
                             (bounds.size.height - size.height) / 2, size.width, size.height});
        indicator->setAutoresizingMask(
            UIViewAutoresizing::flexibleLeftMargin | UIViewAutoresizing::flexibleRightMargin |
            UIViewAutoresizing::flexibleTopMargin | UIViewAutoresizing::flexibleBottomMargin);
        imageView.addSubview(indicator);
        indicator->startAnimating();
        viewState.indicatorView = indicator;
    }

    // The handler holds only weak pointers to the view and the Load, so the download keeps neither
    // of them alive.
    auto load = std::make_shared<Load>();
    load->key = key;
    load->completion = std::move(completion);
    std::weak_ptr<UIView> weakView = imageView.weak_from_this();
    std::weak_ptr<Load> weakLoad = load;
    load->task = URLSession::shared()->dataTask(
        *url,
        [this, weakView, weakLoad, key, budget](const std::optional<std::string>& data,
                                                const std::shared_ptr<const URLResponse>& response,
                                                const std::shared_ptr<const NSError>& error) {
            // On the session's queue: decode here, off the main thread.
            std::shared_ptr<UIImage> image;
            // A response that is not HTTP is judged by the error and the data alone. An HTTP
            // status outside 200 to 399 (for example 404) gives no image, which leaves the
            // placeholder.
            const auto* http = dynamic_cast<const HTTPURLResponse*>(response.get());
            const bool ok = !error && data &&
                            (!http || (http->statusCode() >= 200 && http->statusCode() < 400));
            if (ok) {
                image = decodeImage(*data, budget);
            }
            // The image is cached before the view and Load are checked, so it is kept even when
            // the view is gone or its request was replaced.
            DispatchQueue::main().async([this, weakView, weakLoad, key, image] {
                if (image) {
                    cache_.store(key, image);
                }
                // The weak pointer came from a UIImageView, so the static cast is sound while it
                // locks.
                auto view = std::static_pointer_cast<UIImageView>(weakView.lock());
                auto current = weakLoad.lock();
                if (view && current) {
                    finish(*view, current, image);
                }
            });
        });
    // It is stored before resume, and results reach finish only through the main queue, so the
    // Load is already current when any result arrives.
    viewState.load = load;
    load->task->resume();
}

// The Load is compared by pointer identity, so only the request that is still current can touch
// the view.
void ImageLoader::finish(UIImageView& imageView, const std::shared_ptr<Load>& load,
                         const std::shared_ptr<UIImage>& image) {
    ViewState& viewState = state(imageView);
    if (viewState.load != load) {
        return;  // replaced by a newer request
    }
    // The Load is cleared before the completion runs, so a completion that calls setImage again
    // for the same address starts a new load instead of joining this one.
    viewState.load.reset();
    hideIndicator(viewState);
    // On failure the placeholder stays and the completion gets null.
    if (image) {
        imageView.setImage(image);
    }
    if (load->completion) {
        load->completion(image);
    }
}
