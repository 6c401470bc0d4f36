/*
 * Holds a process-wide registry of named assets. Each is either already made or waits on a maker
 * that runs at the first lookup of its name. Every lookup answers a new UIImage copied from the
 * stored one, so all images of a name share one Pixels block. Symbol images come from a fixed
 * name-to-icon-file table. Pixels made on use are produced once, by the first pixels() call, and
 * pixelsMade tells whether that has happened.
 */
#include "UIKit/UIImage.h"

#include <iostream>
#include <map>
#include <mutex>
#include <set>

namespace {

struct ImageRegistry {
    std::mutex mutex;
    // Each asset as an image once made: the images named after it share its pixels.
    std::map<std::string, std::shared_ptr<const UIImage>> assets;
    // Makers not yet run, by name; each register call erases the other map's entry, so a name is
    // never in both maps.
    std::map<std::string, std::function<std::optional<UIImage::Asset>()>> unmade;
};

ImageRegistry& registry() {
    static ImageRegistry instance;
    return instance;
}

// Whole values print without a fraction: 24.0 gives "24", while 24.5 gives std::to_string's
// "24.500000".
std::string formatNumber(CGFloat value) {
    auto rounded = static_cast<long long>(value);
    if (static_cast<CGFloat>(rounded) == value) {
        return std::to_string(rounded);
    }
    return std::to_string(value);
}

}  // namespace

std::shared_ptr<UIImage> UIImage::named(const std::string& name) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.assets.find(name);
    if (it == r.assets.end()) {
        const auto unmade = r.unmade.find(name);
        if (unmade == r.unmade.end()) {
            return nullptr;
        }
        // The maker runs while the registry lock is held, so it must not call into this registry.
        // Its entry is erased whether or not it gives an asset, so a maker answering none leaves
        // the name unknown from then on.
        auto asset = unmade->second();
        r.unmade.erase(unmade);
        if (!asset) {
            return nullptr;
        }
        it =
            r.assets.emplace(name, std::make_shared<UIImage>(name, false, std::move(*asset))).first;
    }
    // A copy, not the stored image, so each caller gets its own object while the pixels stay
    // shared.
    return std::make_shared<UIImage>(*it->second);
}

void UIImage::registerNamed(const std::string& name, Asset asset) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // A maker still waiting under this name is dropped without being run.
    r.unmade.erase(name);
    r.assets[name] = std::make_shared<UIImage>(name, false, std::move(asset));
}

void UIImage::registerNamed(const std::string& name, std::function<std::optional<Asset>()> make) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // Dropping the made image means the next lookup runs the new maker.
    r.assets.erase(name);
    r.unmade[name] = std::move(make);
}

void UIImage::removeAllNamed() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.assets.clear();
    r.unmade.clear();
}

std::string UIImage::symbolIconFile(const std::string& name) {
    // The symbols the screens use, and their neighbours, as glyphs of the desktop's symbolic
    // icon set (monochrome, so a tint colours them whole).
    static const std::map<std::string, std::string> files = {
        {"chevron.left", "actions/go-previous-symbolic.svg"},
        {"chevron.right", "actions/go-next-symbolic.svg"},
        {"chevron.up", "actions/go-up-symbolic.svg"},
        {"chevron.down", "actions/go-down-symbolic.svg"},
        {"play.fill", "actions/media-playback-start-symbolic.svg"},
        {"play", "actions/media-playback-start-symbolic.svg"},
        {"pause.fill", "actions/media-playback-pause-symbolic.svg"},
        {"pause", "actions/media-playback-pause-symbolic.svg"},
        {"stop.fill", "actions/media-playback-stop-symbolic.svg"},
        {"forward.fill", "actions/media-seek-forward-symbolic.svg"},
        {"backward.fill", "actions/media-seek-backward-symbolic.svg"},
        {"arrow.up.left.and.arrow.down.right", "actions/view-fullscreen-symbolic.svg"},
        {"arrow.down.right.and.arrow.up.left", "actions/view-restore-symbolic.svg"},
        {"arrow.down.circle", "places/folder-download-symbolic.svg"},
        {"arrow.down.to.line", "places/folder-download-symbolic.svg"},
        {"xmark", "ui/window-close-symbolic.svg"},
        {"square.and.arrow.up", "actions/send-to-symbolic.svg"},
        {"trash", "places/user-trash-symbolic.svg"},
        {"gearshape", "emblems/emblem-system-symbolic.svg"},
        {"ellipsis", "actions/view-more-symbolic.svg"},
        {"info.circle", "status/dialog-information-symbolic.svg"},
        {"exclamationmark.triangle", "status/dialog-warning-symbolic.svg"},
        {"checkmark", "actions/object-select-symbolic.svg"},
        {"person.circle", "status/avatar-default-symbolic.svg"},
        {"doc.text", "mimetypes/x-office-document-symbolic.svg"},
    };
    const auto found = files.find(name);
    // An unlisted name answers the empty string, which systemName takes as having no glyph.
    return found == files.end() ? std::string() : found->second;
}

std::shared_ptr<UIImage> UIImage::systemName(const std::string& name) {
    if (symbolIconFile(name).empty()) {
        static std::mutex mutex;
        static std::set<std::string> reported;
        std::lock_guard lock(mutex);
        // insert reports true only the first time a name is seen, so each unknown name prints once
        // per process.
        if (reported.insert(name).second) {
            std::cerr << "No symbol image is named \"" << name << "\": it is drawn as a placeholder"
                      << std::endl;
        }
    }
    // The image is made whether or not the name is known: 24 by 24 pixels at scale 1, with no
    // pixels, always template so a tint colours it whole.
    return std::make_shared<UIImage>(name, true, Asset{{24, 24}, 1, {}},
                                     RenderingMode::alwaysTemplate);
}

std::shared_ptr<UIImage> UIImage::fromPixels(std::vector<std::uint8_t> rgba, int pixelWidth,
                                             int pixelHeight, CGFloat scale) {
    // Example: a 2x3 image needs 2*3*4 = 24 bytes; 23 or 25 answers null.
    if (pixelWidth <= 0 || pixelHeight <= 0 || scale <= 0 ||
        rgba.size() != static_cast<std::size_t>(pixelWidth) * pixelHeight * 4) {
        return nullptr;
    }
    return std::make_shared<UIImage>(
        std::nullopt, false,
        Asset{{static_cast<CGFloat>(pixelWidth), static_cast<CGFloat>(pixelHeight)},
              scale,
              std::move(rgba)});
}

std::shared_ptr<UIImage> UIImage::madeOnUse(int pixelWidth, int pixelHeight,
                                            std::function<std::vector<std::uint8_t>()> make,
                                            CGFloat scale) {
    if (pixelWidth <= 0 || pixelHeight <= 0 || scale <= 0 || !make) {
        return nullptr;
    }
    auto image = std::make_shared<UIImage>(
        std::nullopt, false,
        Asset{{static_cast<CGFloat>(pixelWidth), static_cast<CGFloat>(pixelHeight)}, scale, {}});
    // With make set and ready cleared, pixels() runs make on its first call instead of answering
    // the empty vector.
    image->pixels_->make = std::move(make);
    image->pixels_->ready.store(false);
    return image;
}

// Pixels starts with ready true, so an image that is not made on use reports its pixels as made
// from the start.
UIImage::UIImage(std::optional<std::string> name, bool isSymbol, Asset asset, RenderingMode mode)
    : name_(std::move(name)),
      isSymbol_(isSymbol),
      pixelSize_(asset.pixelSize),
      scale_(asset.scale),
      pixels_(std::make_shared<Pixels>()),
      mode_(mode) {
    pixels_->rgba = std::move(asset.pixels);
}

const std::vector<std::uint8_t>& UIImage::pixels() const {
    // call_once runs this once for every copy sharing this Pixels, across threads too. make is
    // cleared once it has run, releasing what it held. A result of the wrong size is dropped and
    // rgba stays empty; a 4x2 image needs exactly 32 bytes.
    std::call_once(pixels_->made, [this] {
        if (pixels_->make) {
            auto rgba = pixels_->make();
            pixels_->make = nullptr;
            if (rgba.size() == static_cast<std::size_t>(pixelSize_.width) *
                                   static_cast<std::size_t>(pixelSize_.height) * 4) {
                pixels_->rgba = std::move(rgba);
            }
        }
        // This release store pairs with the acquire load in pixelsMade, so a thread that sees true
        // also sees rgba.
        pixels_->ready.store(true, std::memory_order_release);
    });
    return pixels_->rgba;
}

bool UIImage::pixelsMade() const {
    return pixels_->ready.load(std::memory_order_acquire);
}

CGSize UIImage::size() const {
    // A non-positive scale counts as 1, so this never divides by zero. For example, 48x48 pixels
    // at scale 2 is 24x24 points.
    CGFloat s = scale_ > 0 ? scale_ : 1;
    return {pixelSize_.width / s, pixelSize_.height / s};
}

std::shared_ptr<UIImage> UIImage::withRenderingMode(RenderingMode mode) const {
    // The copy shares Pixels with this image; only its mode differs.
    auto image = std::make_shared<UIImage>(*this);
    image->mode_ = mode;
    return image;
}

std::string UIImage::debugName() const {
    if (name_) {
        return *name_;
    }
    // An unnamed image shows as its pixel size, such as "48x32".
    return formatNumber(pixelSize_.width) + "x" + formatNumber(pixelSize_.height);
}
