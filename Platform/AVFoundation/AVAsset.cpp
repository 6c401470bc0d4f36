/*
 * A media asset that fills itself in from one engine load. The first loadValuesAsynchronously call
 * starts engine_->loadAsset, and the engine answers once with finishLoading or failLoading, which
 * fix the status and run every waiting completion. Until then the accessors answer empty values
 * and an indefinite duration. finishLoading turns the description into tracks and a legible
 * selection group built from subtitle, text and caption tracks.
 */
#include "AVFoundation/AVAsset.h"

#include <algorithm>

#include "AVFoundation/AVMediaEngine.h"
#include "Dispatch/Dispatch.h"

namespace {

// The keys an asset can load; statusOfValue fails any other key with an error naming it.
bool knownKey(const std::string& key) {
    return key == "duration" || key == "tracks" ||
           key == "availableMediaCharacteristicsWithMediaSelectionOptions" || key == "playable";
}

bool isLegible(const AVMediaType& type) {
    return type == AVMediaTypeSubtitle || type == AVMediaTypeText ||
           type == AVMediaTypeClosedCaption;
}

}  // namespace

bool AVMediaSelectionOption::hasMediaCharacteristic(
    const AVMediaCharacteristic& characteristic) const {
    return std::find(characteristics_.begin(), characteristics_.end(), characteristic) !=
           characteristics_.end();
}

std::shared_ptr<AVURLAsset> AVURLAsset::make(std::string url) {
    return std::make_shared<AVURLAsset>(std::move(url), AVMediaEngine::current());
}

AVURLAsset::AVURLAsset(std::string url, std::shared_ptr<AVMediaEngine> engine)
    : url_(std::move(url)), engine_(std::move(engine)) {}

CMTime AVURLAsset::duration() const {
    return description_ ? description_->duration : kCMTimeIndefinite;
}

std::vector<std::shared_ptr<const AVAssetTrack>> AVURLAsset::tracks() const {
    return tracks_;
}

std::vector<AVMediaCharacteristic>
AVURLAsset::availableMediaCharacteristicsWithMediaSelectionOptions() const {
    std::vector<AVMediaCharacteristic> characteristics;
    for (const auto& [characteristic, group] : groups_) {
        characteristics.push_back(characteristic);
    }
    return characteristics;
}

std::shared_ptr<const AVMediaSelectionGroup> AVURLAsset::mediaSelectionGroup(
    const AVMediaCharacteristic& characteristic) const {
    const auto found = groups_.find(characteristic);
    return found == groups_.end() ? nullptr : found->second;
}

// The keys are not consulted, because every known value comes from the one load. Once loading has
// ended, the completion is posted to the main queue instead of being called here.
void AVURLAsset::loadValuesAsynchronously(const std::vector<std::string>& /*keys*/,
                                          std::function<void()> completion) {
    if (status_ == AVKeyValueStatus::loaded || status_ == AVKeyValueStatus::failed) {
        DispatchQueue::main().async(std::move(completion));
        return;
    }
    waiting_.push_back(std::move(completion));
    // Only the first call starts the engine; calls made while it loads just join the waiting list.
    if (status_ == AVKeyValueStatus::unknown) {
        status_ = AVKeyValueStatus::loading;
        engine_->loadAsset(shared_from_this());
    }
}

AVKeyValueStatus AVURLAsset::statusOfValue(const std::string& key,
                                           std::shared_ptr<const NSError>* error) const {
    if (!knownKey(key)) {
        if (error != nullptr) {
            *error = describedError(AVFoundationErrorDomain, AVErrorUnknown,
                                    "The asset has no value named " + key + ".");
        }
        return AVKeyValueStatus::failed;
    }
    // All known keys share one status; the loading error is handed out only once loading has
    // failed.
    if (status_ == AVKeyValueStatus::failed && error != nullptr) {
        *error = error_;
    }
    return status_;
}

void AVURLAsset::finishLoading(AVAssetDescription description) {
    // A later answer from the engine is ignored, so tracks are never appended twice.
    if (status_ == AVKeyValueStatus::loaded || status_ == AVKeyValueStatus::failed) {
        return;
    }
    std::vector<AVMediaSelectionOptionRef> legible;
    for (const auto& track : description.tracks) {
        tracks_.push_back(std::make_shared<AVAssetTrack>(track));
        if (!isLegible(track.mediaType)) {
            continue;
        }
        auto characteristics = track.characteristics;
        // Legible goes first, ahead of the track's own characteristics, so every option matches
        // AVMediaCharacteristicLegible.
        characteristics.insert(characteristics.begin(), AVMediaCharacteristicLegible);
        // The display name falls back from the track's name to its language code, then to
        // "Unknown".
        const std::string name = track.name ? *track.name : track.languageCode.value_or("Unknown");
        legible.push_back(std::make_shared<AVMediaSelectionOption>(
            track.mediaType, track.languageCode, name, std::move(characteristics)));
    }
    // Without a legible track no group is stored, so mediaSelectionGroup answers null for it.
    if (!legible.empty()) {
        groups_[AVMediaCharacteristicLegible] =
            std::make_shared<AVMediaSelectionGroup>(std::move(legible));
    }
    description_ = std::move(description);
    // The status is set before the completions run, so they see the loaded values.
    status_ = AVKeyValueStatus::loaded;
    finish();
}

void AVURLAsset::failLoading(std::shared_ptr<const NSError> error) {
    if (status_ == AVKeyValueStatus::loaded || status_ == AVKeyValueStatus::failed) {
        return;
    }
    error_ = std::move(error);
    status_ = AVKeyValueStatus::failed;
    finish();
}

void AVURLAsset::finish() {
    // Moving the list out first lets a completion call back into this asset without touching the
    // vector being walked; clear() leaves the moved-from member in a known empty state.
    auto waiting = std::move(waiting_);
    waiting_.clear();
    for (auto& completion : waiting) {
        completion();
    }
}
