#include "AVFoundation/FFmpegMediaEngine.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <variant>

#include "AVFoundation/AVAsset.h"
#include "AVFoundation/AVPlayer.h"
#include "AVFoundation/AVPlayerItem.h"
#include "AVFoundation/FFmpegInput.h"
#include "AVFoundation/FFmpegVideoDecoder.h"
#include "Dispatch/Dispatch.h"
#include "Foundation/CurlErrors.h"
#include "Foundation/URLSession.h"

namespace {

constexpr CMTimeScale kTimescale = 1'000'000'000;
constexpr const char* kFFmpegErrorDomain = "FFmpegErrorDomain";
// A network stream counts as likely to keep up with this much loaded ahead of the position.
constexpr double kKeepUpAheadSeconds = 2.0;

bool isNetworkAddress(std::string_view url) {
    return url.starts_with("http://") || url.starts_with("https://");
}

// A file:// address becomes its path (with %xx escapes decoded); anything else stays as it is.
std::string inputName(std::string_view url) {
    if (!url.starts_with("file://")) {
        return std::string(url);
    }
    url.remove_prefix(7);
    if (const auto slash = url.find('/'); slash != std::string_view::npos) {
        url.remove_prefix(slash);  // drops an authority such as "localhost"
    }
    std::string path;
    for (std::size_t i = 0; i < url.size(); ++i) {
        if (url[i] == '%' && i + 2 < url.size()) {
            const std::string hex(url.substr(i + 1, 2));
            char* end = nullptr;
            const long value = std::strtol(hex.c_str(), &end, 16);
            if (end == hex.c_str() + 2) {
                path.push_back(static_cast<char>(value));
                i += 2;
                continue;
            }
        }
        path.push_back(url[i]);
    }
    return path;
}

// FFmpeg's account of a failure: an errno value in the POSIX domain, anything else in FFmpeg's.
std::shared_ptr<const NSError> ffmpegCause(int code) {
    const bool system = ffmpegIsSystemError(code);
    return AVMakeError(system ? NSPOSIXErrorDomain : kFFmpegErrorDomain, system ? -code : code,
                       ffmpegErrorMessage(code));
}

// The platform-style error for a failed open, with FFmpeg's cause as the underlying error.
std::shared_ptr<const NSError> openError(const FFmpegOpenError& failure) {
    auto underlying = ffmpegCause(failure.code);
    if (failure.isUnrecognizedFormat) {
        return AVMakeError(AVFoundationErrorDomain, AVErrorFileFormatNotRecognized, "Cannot Open",
                           std::move(underlying));
    }
    return AVMakeError(AVFoundationErrorDomain, AVErrorUnknown,
                       "The operation could not be completed", std::move(underlying));
}

// A network stream whose connection timed out or broke off for good, with the transport's
// error as the underlying one.
std::shared_ptr<const NSError> transportError(int code, const std::string& url) {
    const std::int64_t urlCode =
        -code == ETIMEDOUT ? NSURLErrorTimedOut : NSURLErrorNetworkConnectionLost;
    return AVMakeError(AVFoundationErrorDomain, AVErrorUnknown,
                       "The operation could not be completed",
                       urlError(urlCode, url, ffmpegErrorMessage(code)));
}

// Media whose data stops before its stated end; `code` is FFmpeg's, when reading failed.
std::shared_ptr<const NSError> damagedError(std::optional<int> code) {
    return AVMakeError(AVFoundationErrorDomain, AVErrorFailedToLoadMediaData, "The file is damaged",
                       code ? ffmpegCause(*code) : nullptr);
}

AVAssetDescription describe(const FFmpegInput& input) {
    AVAssetDescription description;
    if (const auto micros = input.durationMicroseconds()) {
        description.duration = CMTimeMake(*micros, 1'000'000);
    }
    for (const auto& stream : input.streams()) {
        AVAssetTrackDescription track;
        track.trackID = stream.id;
        switch (stream.kind) {
            case FFmpegStreamInfo::Kind::video:
                track.mediaType = AVMediaTypeVideo;
                break;
            case FFmpegStreamInfo::Kind::audio:
                track.mediaType = AVMediaTypeAudio;
                break;
            case FFmpegStreamInfo::Kind::subtitle:
                track.mediaType = AVMediaTypeSubtitle;
                break;
            case FFmpegStreamInfo::Kind::other:
                track.mediaType = "meta";
                break;
        }
        track.languageCode = stream.language;
        track.name = stream.title;
        if (stream.hearingImpaired) {
            track.characteristics = {AVMediaCharacteristicTranscribesSpokenDialogForAccessibility,
                                     AVMediaCharacteristicDescribesMusicAndSoundForAccessibility};
        }
        description.tracks.push_back(std::move(track));
    }
    return description;
}

}  // namespace

// What the engine knows of one asset's media. The worker publishes how far it has read; the rest
// is touched on the main thread only.
struct FFmpegMediaEngine::Source {
    enum class Reading {
        going,     // more data is coming
        whole,     // everything up to the stated end is there
        cutShort,  // the data stops before the stated end: the media ends there, damaged
        failed,    // the transport failed for good
    };
    struct Progress {
        double reached = 0;  // seconds of media read, from the start
        Reading reading = Reading::going;
        std::shared_ptr<const NSError> error;  // why the media was cut short or failed
    };

    std::weak_ptr<AVURLAsset> asset;
    std::atomic<bool> cancelled{false};
    bool network = false;
    // The progress as the items last saw it.
    Progress shown;
    std::vector<std::weak_ptr<AVPlayerItem>> items;

    bool shouldStop() const { return cancelled.load() || asset.expired(); }

    // Main thread: shows the progress on one item: its loaded range, how far it can play, its
    // buffering, and the failure of its transport.
    void show(AVPlayerItem& item) const {
        const bool whole = shown.reading == Reading::whole;
        const bool over = shown.reading != Reading::going;
        const CMTime loadedEnd = CMTimeMakeWithSeconds(shown.reached, kTimescale);
        const CMTime end =
            whole && CMTIME_IS_NUMERIC(item.duration()) ? item.duration() : loadedEnd;
        item.setLoadedTimeRanges({CMTimeRangeMake(kCMTimeZero, end)});
        item.setPlayableEnd(whole ? kCMTimePositiveInfinity : end,
                            shown.reading == Reading::cutShort ? shown.error : nullptr);
        const double ahead = CMTimeGetSeconds(end) - CMTimeGetSeconds(item.currentTime());
        item.setPlaybackBufferFull(over);
        item.setPlaybackBufferEmpty(!whole && ahead <= 0);
        item.setPlaybackLikelyToKeepUp(whole || ahead >= kKeepUpAheadSeconds ||
                                       (over && ahead > 0));
        if (shown.reading == Reading::failed && item.status() == AVPlayerItemStatus::readyToPlay) {
            item.setStatus(AVPlayerItemStatus::failed, shown.error);
        }
    }

    // Worker side: hands the latest progress to the main queue. At most one report is queued at
    // a time; it takes the progress when it runs, so none is lost.
    static void publish(const std::shared_ptr<Source>& source, Progress progress) {
        {
            const std::lock_guard lock(source->mutex_);
            source->published_ = std::move(progress);
        }
        if (source->reportPending_.exchange(true)) {
            return;
        }
        DispatchQueue::main().async([source] {
            source->reportPending_.store(false);
            {
                const std::lock_guard lock(source->mutex_);
                source->shown = source->published_;
            }
            std::erase_if(source->items, [](const auto& item) { return item.expired(); });
            for (const auto& weakItem : source->items) {
                if (auto item = weakItem.lock();
                    item && item->status() == AVPlayerItemStatus::readyToPlay) {
                    source->show(*item);
                }
            }
        });
    }

  private:
    std::mutex mutex_;
    Progress published_;  // guarded by mutex_
    std::atomic<bool> reportPending_{false};
};

struct FFmpegMediaEngine::Sources {
    std::map<const AVURLAsset*, std::shared_ptr<Source>> byAsset;
    // Each item's pictures, decoded apart from the asset's reading.
    struct Pictures {
        std::weak_ptr<AVPlayerItem> item;
        std::shared_ptr<FFmpegVideoDecoder> decoder;
    };
    std::map<const AVPlayerItem*, Pictures> byItem;

    FFmpegVideoDecoder* decoderFor(const AVPlayerItem& item) {
        const auto found = byItem.find(&item);
        return found != byItem.end() && !found->second.item.expired() ? found->second.decoder.get()
                                                                      : nullptr;
    }
};

namespace {

using Source = FFmpegMediaEngine::Source;

// Reads the media to its end or until reading fails for good, publishing how far it got.
void readOn(const std::shared_ptr<Source>& source, FFmpegInput& input, const std::string& url) {
    Source::Progress progress;
    int error = 0;
    auto result = FFmpegInput::ReadResult::packet;
    while (result == FFmpegInput::ReadResult::packet && !source->shouldStop()) {
        result = input.readPacket(progress.reached, error);
        if (result == FFmpegInput::ReadResult::end && input.reachesStatedEnd(progress.reached)) {
            progress.reading = Source::Reading::whole;
        } else if (result == FFmpegInput::ReadResult::failed && source->network &&
                   ffmpegIsSystemError(error)) {
            progress.reading = Source::Reading::failed;
            progress.error = transportError(error, url);
        } else if (result != FFmpegInput::ReadResult::packet) {
            // A body without a size that breaks off looks complete; the stated end tells.
            progress.reading = Source::Reading::cutShort;
            progress.error = damagedError(
                result == FFmpegInput::ReadResult::failed ? std::optional(error) : std::nullopt);
        }
        Source::publish(source, progress);
    }
}

// Opens the media on the calling (worker) thread and hands the outcome to the main queue. A local
// file whose data reaches its stated end is all there at once; a network stream, or a file that
// stops short, is then read on.
void openAndRead(const std::shared_ptr<Source>& source, const std::string& url,
                 double idleTimeout) {
    FFmpegOpenError failure;
    auto input = FFmpegInput::open(
        inputName(url), source->network, idleTimeout, [source] { return source->shouldStop(); },
        failure);
    const bool whole = input && !source->network && input->probeStatedEnd();
    if (whole) {
        Source::publish(source, {0, Source::Reading::whole, nullptr});
    }
    std::variant<AVAssetDescription, std::shared_ptr<const NSError>> outcome;
    if (input) {
        outcome = describe(*input);
    } else {
        outcome = openError(failure);
    }
    DispatchQueue::main().async([source, outcome = std::move(outcome)]() mutable {
        auto asset = source->asset.lock();
        if (!asset) {
            return;
        }
        if (auto* error = std::get_if<std::shared_ptr<const NSError>>(&outcome)) {
            asset->failLoading(*error);
        } else {
            asset->finishLoading(std::get<AVAssetDescription>(std::move(outcome)));
        }
    });
    if (input && !whole) {
        readOn(source, *input, url);
    }
}

}  // namespace

FFmpegMediaEngine::FFmpegMediaEngine(double idleTimeout)
    : idleTimeout_(idleTimeout), sources_(std::make_unique<Sources>()) {}

FFmpegMediaEngine::~FFmpegMediaEngine() {
    for (auto& [asset, source] : sources_->byAsset) {
        source->cancelled.store(true);
    }
}

std::shared_ptr<FFmpegMediaEngine::Source> FFmpegMediaEngine::sourceFor(
    const std::shared_ptr<AVURLAsset>& asset) {
    std::erase_if(sources_->byAsset,
                  [](const auto& entry) { return entry.second->asset.expired(); });
    auto& source = sources_->byAsset[asset.get()];
    if (!source) {
        source = std::make_shared<Source>();
        source->asset = asset;
        source->network = isNetworkAddress(asset->url());
    }
    return source;
}

void FFmpegMediaEngine::loadAsset(const std::shared_ptr<AVURLAsset>& asset) {
    auto source = sourceFor(asset);
    std::thread([source, url = asset->url(), timeout = idleTimeout_] {
        openAndRead(source, url, timeout);
    }).detach();
}

void FFmpegMediaEngine::attachItem(const std::shared_ptr<AVPlayerItem>& item) {
    auto source = sourceFor(item->asset());
    source->items.push_back(item);
    std::erase_if(sources_->byItem, [](const auto& entry) { return entry.second.item.expired(); });
    sources_->byItem[item.get()] = {
        item, std::make_shared<FFmpegVideoDecoder>(inputName(item->asset()->url()))};
    const std::weak_ptr<AVPlayerItem> weakItem = item;
    item->asset()->loadValuesAsynchronously({"playable", "duration"}, [weakItem, source] {
        auto item = weakItem.lock();
        if (!item) {
            return;
        }
        const auto& asset = item->asset();
        if (asset->statusOfValue("playable") != AVKeyValueStatus::loaded) {
            item->setStatus(AVPlayerItemStatus::failed, asset->loadingError());
            return;
        }
        if (source->shown.reading == Source::Reading::failed) {
            item->setStatus(AVPlayerItemStatus::failed, source->shown.error);
            return;
        }
        item->setDuration(asset->duration());
        source->show(*item);
        item->setStatus(AVPlayerItemStatus::readyToPlay);
    });
}

void FFmpegMediaEngine::seek(const std::shared_ptr<AVPlayer>& player,
                             const AVSeekRequest& request) {
    const std::weak_ptr<AVPlayer> weakPlayer = player;
    const auto& item = player->currentItem();
    auto source = item ? sourceFor(item->asset()) : nullptr;
    auto finish = [weakPlayer, id = request.id, source = std::move(source)] {
        DispatchQueue::main().async([weakPlayer, id, source] {
            auto player = weakPlayer.lock();
            if (!player) {
                return;
            }
            player->finishSeek(id);
            // The buffer ahead of the new position is what decides whether playback keeps up.
            const auto& item = player->currentItem();
            if (source && item && item->asset() == source->asset.lock() &&
                item->status() == AVPlayerItemStatus::readyToPlay) {
                source->show(*item);
            }
        });
    };
    // With pictures, the seek completes once the one at the target is decoded.
    auto* decoder = item ? sources_->decoderFor(*item) : nullptr;
    if (decoder == nullptr) {
        finish();
        return;
    }
    decoder->seek(std::max(CMTimeGetSeconds(request.target), 0.0), std::move(finish));
}

std::shared_ptr<const VideoFrame> FFmpegMediaEngine::videoFrame(const AVPlayerItem& item,
                                                                CMTime time) {
    auto* decoder = sources_->decoderFor(item);
    return decoder != nullptr ? decoder->frameAt(CMTimeGetSeconds(time)) : nullptr;
}
