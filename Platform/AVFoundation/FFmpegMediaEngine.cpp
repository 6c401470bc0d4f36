#include "AVFoundation/FFmpegMediaEngine.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <string_view>
#include <thread>
#include <variant>

#include "AVFoundation/AVAsset.h"
#include "AVFoundation/AVPlayer.h"
#include "AVFoundation/AVPlayerItem.h"
#include "AVFoundation/FFmpegInput.h"
#include "AVFoundation/FFmpegVideoDecoder.h"
#include "Dispatch/Dispatch.h"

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

// The platform-style error for a failed open, with FFmpeg's cause as the underlying error.
std::shared_ptr<const NSError> openError(const FFmpegOpenError& failure) {
    auto underlying =
        AVMakeError(failure.isSystemError ? NSPOSIXErrorDomain : kFFmpegErrorDomain,
                    failure.isSystemError ? -failure.code : failure.code, failure.message);
    if (failure.isUnrecognizedFormat) {
        return AVMakeError(AVFoundationErrorDomain, AVErrorFileFormatNotRecognized, "Cannot Open",
                           std::move(underlying));
    }
    return AVMakeError(AVFoundationErrorDomain, AVErrorUnknown,
                       "The operation could not be completed", std::move(underlying));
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

// What the engine knows of one asset's media. The atomics are shared with the worker; the rest is
// touched on the main thread only.
struct FFmpegMediaEngine::Source {
    std::weak_ptr<AVURLAsset> asset;
    std::atomic<bool> cancelled{false};
    bool network = false;
    // Written by the worker of a network stream: how far the data read reaches, whether it has
    // all been read, and whether a report of these is already on its way to the main queue.
    std::atomic<double> reached{0};
    std::atomic<bool> finished{false};
    std::atomic<bool> reportPending{false};
    CMTime loadedEnd = kCMTimeZero;
    bool complete = false;
    std::vector<std::weak_ptr<AVPlayerItem>> items;

    bool shouldStop() const { return cancelled.load() || asset.expired(); }

    void update(AVPlayerItem& item) const {
        const CMTime end =
            complete && CMTIME_IS_NUMERIC(item.duration()) ? item.duration() : loadedEnd;
        item.setLoadedTimeRanges({CMTimeRangeMake(kCMTimeZero, end)});
        const double ahead = CMTimeGetSeconds(end) - CMTimeGetSeconds(item.currentTime());
        item.setPlaybackBufferFull(complete);
        item.setPlaybackBufferEmpty(!complete && ahead <= 0);
        item.setPlaybackLikelyToKeepUp(complete || ahead >= kKeepUpAheadSeconds);
    }

    // Worker side: makes sure one report of the latest progress is queued. At most one is
    // queued at a time; it reads the values when it runs, so none is lost.
    static void report(const std::shared_ptr<Source>& source) {
        if (source->reportPending.exchange(true)) {
            return;
        }
        DispatchQueue::main().async([source] {
            source->reportPending.store(false);
            source->loadedEnd = CMTimeMakeWithSeconds(source->reached.load(), kTimescale);
            source->complete = source->finished.load();
            std::erase_if(source->items, [](const auto& item) { return item.expired(); });
            for (const auto& weakItem : source->items) {
                if (auto item = weakItem.lock();
                    item && item->status() == AVPlayerItemStatus::readyToPlay) {
                    source->update(*item);
                }
            }
        });
    }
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

// Opens the media on the calling (worker) thread and hands the outcome to the main queue; a
// network stream is then read to its end, reporting how far it reaches.
void openAndRead(const std::shared_ptr<FFmpegMediaEngine::Source>& source, const std::string& url) {
    FFmpegOpenError failure;
    auto input = FFmpegInput::open(
        inputName(url), source->network, [source] { return source->shouldStop(); }, failure);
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
    if (!input || !source->network) {
        return;
    }
    // A stream that breaks off keeps what was read; only one read to its end is complete.
    double reached = 0;
    auto result = FFmpegInput::ReadResult::packet;
    while (result == FFmpegInput::ReadResult::packet && !source->shouldStop()) {
        result = input->readPacket(reached);
        source->reached.store(reached);
        source->finished.store(result == FFmpegInput::ReadResult::end);
        FFmpegMediaEngine::Source::report(source);
    }
}

}  // namespace

FFmpegMediaEngine::FFmpegMediaEngine() : sources_(std::make_unique<Sources>()) {}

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
        source->complete = !source->network;
    }
    return source;
}

void FFmpegMediaEngine::loadAsset(const std::shared_ptr<AVURLAsset>& asset) {
    auto source = sourceFor(asset);
    std::thread([source, url = asset->url()] { openAndRead(source, url); }).detach();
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
        item->setDuration(asset->duration());
        source->update(*item);
        item->setStatus(AVPlayerItemStatus::readyToPlay);
    });
}

void FFmpegMediaEngine::seek(const std::shared_ptr<AVPlayer>& player,
                             const AVSeekRequest& request) {
    const std::weak_ptr<AVPlayer> weakPlayer = player;
    auto finish = [weakPlayer, id = request.id] {
        DispatchQueue::main().async([weakPlayer, id] {
            if (auto player = weakPlayer.lock()) {
                player->finishSeek(id);
            }
        });
    };
    // With pictures, the seek completes once the one at the target is decoded.
    auto* decoder = player->currentItem() ? sources_->decoderFor(*player->currentItem()) : nullptr;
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
