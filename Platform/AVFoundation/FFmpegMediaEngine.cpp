#include "AVFoundation/FFmpegMediaEngine.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "AVFoundation/AVAsset.h"
#include "AVFoundation/AVPlayer.h"
#include "AVFoundation/AVPlayerItem.h"
#include "AVFoundation/AudioOutput.h"
#include "AVFoundation/FFmpegAudioDecoder.h"
#include "AVFoundation/FFmpegInput.h"
#include "AVFoundation/FFmpegVideoDecoder.h"
#include "AVFoundation/StreamedMediaData.h"
#include "Dispatch/Dispatch.h"
#include "Foundation/CurlErrors.h"
#include "Foundation/Result.h"
#include "Foundation/URLSession.h"

namespace {

constexpr CMTimeScale kTimescale = 1'000'000'000;
constexpr const char* kFFmpegErrorDomain = "FFmpegErrorDomain";
// A network stream counts as likely to keep up with this much loaded ahead of the position.
constexpr double kKeepUpAheadSeconds = 2.0;
// Sound that resumes further than this from the item's position starts over at the position.
constexpr double kSoundResyncSeconds = 0.1;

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
    return describedError(system ? NSPOSIXErrorDomain : kFFmpegErrorDomain, system ? -code : code,
                          ffmpegErrorMessage(code));
}

// The platform-style error for a failed open, with FFmpeg's cause as the underlying error.
std::shared_ptr<const NSError> openError(const FFmpegOpenError& failure) {
    auto underlying = ffmpegCause(failure.code);
    if (failure.isUnrecognizedFormat) {
        return describedError(AVFoundationErrorDomain, AVErrorFileFormatNotRecognized,
                              "Cannot Open", std::move(underlying));
    }
    return describedError(AVFoundationErrorDomain, AVErrorUnknown,
                          "The operation could not be completed", std::move(underlying));
}

// A network stream whose transfer failed for good (refused, timed out, broken off, untrusted),
// with the URL session's error as the underlying one.
std::shared_ptr<const NSError> transportError(std::shared_ptr<const NSError> cause) {
    return describedError(AVFoundationErrorDomain, AVErrorUnknown,
                          "The operation could not be completed", std::move(cause));
}

// Media whose data stops before its stated end; `code` is FFmpeg's, when reading failed.
std::shared_ptr<const NSError> damagedError(std::optional<int> code) {
    return describedError(AVFoundationErrorDomain, AVErrorFailedToLoadMediaData,
                          "The file is damaged", code ? ffmpegCause(*code) : nullptr);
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
    // What the asset's reader and its items' decoders read; a network stream's data is fetched
    // once for all of them.
    FFmpegSource input{std::string()};
    bool network() const { return input.data != nullptr; }
    // The progress as the items last saw it.
    Progress shown;
    std::vector<std::weak_ptr<Playback>> playbacks;

    bool shouldStop() const { return cancelled.load() || asset.expired(); }

    // Main thread: shows the progress on one item: its loaded range, how far it can play, its
    // buffering, and the failure of its transport. While its decoders have run `dry`, the
    // item holds where it is and waits for them.
    void show(AVPlayerItem& item, bool dry) const {
        const bool whole = shown.reading == Reading::whole;
        const bool over = shown.reading != Reading::going;
        // A stream whose transport has failed shows that it waits before it fails.
        const bool failed = shown.reading == Reading::failed;
        const CMTime loadedEnd = CMTimeMakeWithSeconds(shown.reached, kTimescale);
        const CMTime end =
            whole && CMTIME_IS_NUMERIC(item.duration()) ? item.duration() : loadedEnd;
        item.setLoadedTimeRanges({CMTimeRangeMake(kCMTimeZero, end)});
        if (dry) {
            item.setPlayableEnd(
                std::min(whole ? kCMTimePositiveInfinity : end, item.currentTime()));
        } else {
            item.setPlayableEnd(whole ? kCMTimePositiveInfinity : end,
                                shown.reading == Reading::cutShort ? shown.error : nullptr);
        }
        const double ahead = CMTimeGetSeconds(end) - CMTimeGetSeconds(item.currentTime());
        item.setPlaybackBufferFull(over && !failed);
        item.setPlaybackBufferEmpty(failed || dry || (!whole && ahead <= 0));
        item.setPlaybackLikelyToKeepUp(
            !failed && !dry && (whole || ahead >= kKeepUpAheadSeconds || (over && ahead > 0)));
        if (shown.reading == Reading::failed && item.status() == AVPlayerItemStatus::readyToPlay) {
            item.setStatus(AVPlayerItemStatus::failed, shown.error);
        }
    }

    // Worker side: hands the latest progress to the main queue. At most one report is queued at
    // a time; it takes the progress when it runs, so none is lost.
    static void publish(const std::shared_ptr<Source>& source, Progress progress);

  private:
    std::mutex mutex_;
    Progress published_;  // guarded by mutex_
    std::atomic<bool> reportPending_{false};
};

// One item's pictures and sound, decoded apart from the asset's reading. Main thread.
struct FFmpegMediaEngine::Playback : std::enable_shared_from_this<Playback> {
    std::weak_ptr<AVPlayerItem> item;
    std::shared_ptr<Source> source;
    FFmpegSource input{std::string()};  // what the decoders read
    // From when pictures are first wanted (drawn, or a seek), not on the way to ready.
    std::unique_ptr<FFmpegVideoDecoder> pictures;
    // From the first time the item plays with sound on a device.
    std::unique_ptr<FFmpegAudioDecoder> sound;
    // The device's callback reaches the sound through it: the device opens before the sound's
    // decoder exists.
    std::shared_ptr<std::atomic<FFmpegAudioDecoder*>> heard =
        std::make_shared<std::atomic<FFmpegAudioDecoder*>>(nullptr);
    // While the device opens aside: where the sound will start; the clock holds there.
    std::optional<double> soundPending;
    bool deviceOpening = false;
    float volume = 1;
    std::unique_ptr<AudioOutput> output;  // after `sound`, so that it closes first
    bool soundPlaying = false;
    // Once the sound has played out, the clock goes on from its end on the main queue's clock:
    // where it ended, and when.
    std::optional<std::pair<double, double>> soundEnd;
    // Which decoders have run dry before the end of the media.
    bool picturesDry = false;
    bool soundDry = false;

    FFmpegVideoDecoder& pictureDecoder() {
        if (!pictures) {
            pictures = std::make_unique<FFmpegVideoDecoder>(input);
            pictures->setStarvationHandler(
                starvationHandler(shared_from_this(), &Playback::picturesDry));
        }
        return *pictures;
    }

    void show() const {
        auto shownItem = item.lock();
        if (shownItem && shownItem->status() == AVPlayerItemStatus::readyToPlay) {
            source->show(*shownItem, picturesDry || soundDry);
        }
    }

    // Decoder side, any thread: hands the decoder's starvation to the main queue.
    static std::function<void(bool)> starvationHandler(const std::shared_ptr<Playback>& playback,
                                                       bool Playback::*dry) {
        return [weakPlayback = std::weak_ptr(playback), dry](bool starved) {
            DispatchQueue::main().async([weakPlayback, dry, starved] {
                if (auto playback = weakPlayback.lock(); playback && (*playback).*dry != starved) {
                    (*playback).*dry = starved;
                    playback->show();
                }
            });
        };
    }
};

void FFmpegMediaEngine::Source::publish(const std::shared_ptr<Source>& source, Progress progress) {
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
        std::erase_if(source->playbacks, [](const auto& playback) { return playback.expired(); });
        for (const auto& weakPlayback : source->playbacks) {
            if (auto playback = weakPlayback.lock()) {
                playback->show();
            }
        }
    });
}

struct FFmpegMediaEngine::Sources {
    std::map<const AVURLAsset*, std::shared_ptr<Source>> byAsset;
    std::map<const AVPlayerItem*, std::shared_ptr<Playback>> byItem;
    // No sound device could be opened: items play on the main queue's clock, in silence.
    bool soundUnavailable = false;
    // The sound driver, set up aside from the first item on, so that probing for sound systems
    // is not on the way to playing; released when the engine goes.
    class SoundDriver {
      public:
        void set(bool available) {
            {
                const std::lock_guard lock(mutex_);
                available_ = available;
                done_ = true;
            }
            changed_.notify_all();
        }
        // Whether a device can be opened, once the driver is set up.
        bool available() {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return done_; });
            return available_;
        }

      private:
        std::mutex mutex_;
        std::condition_variable changed_;
        bool done_ = false;
        bool available_ = false;
    };
    std::shared_ptr<SoundDriver> soundDriver;
    // Threads for work aside: the assets' readers, the sound driver's set-up, the ending of
    // decoders. Each piece of work ends by itself (a reader once its asset is gone or
    // cancelled); its thread then waits a while for the next piece, unless two wait already,
    // since waking a waiting thread is quick where a new one may first wait for its turn on a
    // busy machine, on the way to ready. The engine joins the threads that ended as it goes and
    // waits for the rest when it goes, so that none reads on while the process ends.
    class AsideThreads {
      public:
        void run(std::function<void()> work) {
            joinEnded();
            {
                const std::lock_guard lock(state_->mutex);
                if (state_->idle > 0) {
                    // Counted out of the idle ones now, so that the next piece finds another.
                    --state_->idle;
                    state_->pending.push_back(std::move(work));
                    state_->changed.notify_one();
                    return;
                }
            }
            auto ended = std::make_shared<std::atomic<bool>>(false);
            std::thread thread(&AsideThreads::loop, state_, std::move(work), ended);
            threads_.push_back({std::move(thread), std::move(ended)});
        }

        // Waits for the work under way, then ends every thread.
        void stop() {
            {
                const std::lock_guard lock(state_->mutex);
                state_->stopping = true;
            }
            state_->changed.notify_all();
            for (auto& thread : threads_) {
                thread.thread.join();
            }
            threads_.clear();
        }

      private:
        static constexpr auto kLinger = std::chrono::seconds(10);
        // Enough for a stream that replaces another (its reader starts before the other's
        // ends) and the ending of the other's decoders.
        static constexpr int kMostIdle = 2;
        struct State {
            std::mutex mutex;
            std::condition_variable changed;
            std::deque<std::function<void()>> pending;
            int idle = 0;  // threads waiting for work
            bool stopping = false;
        };
        struct Thread {
            std::thread thread;
            std::shared_ptr<std::atomic<bool>> ended;
        };

        static void loop(const std::shared_ptr<State>& state, std::function<void()> work,
                         const std::shared_ptr<std::atomic<bool>>& ended) {
            for (;;) {
                work();
                work = nullptr;  // what it held goes on this thread too
                std::unique_lock lock(state->mutex);
                if (state->idle >= kMostIdle) {
                    break;
                }
                ++state->idle;
                state->changed.wait_for(
                    lock, kLinger, [&state] { return !state->pending.empty() || state->stopping; });
                if (state->pending.empty()) {
                    --state->idle;
                    break;
                }
                work = std::move(state->pending.front());
                state->pending.pop_front();
            }
            ended->store(true);
        }

        void joinEnded() {
            std::erase_if(threads_, [](Thread& thread) {
                if (!thread.ended->load()) {
                    return false;
                }
                thread.thread.join();
                return true;
            });
        }

        std::shared_ptr<State> state_ = std::make_shared<State>();
        std::vector<Thread> threads_;
    };
    AsideThreads aside;

    void runAside(std::function<void()> work) { aside.run(std::move(work)); }

    Playback* playbackFor(const AVPlayerItem& item) {
        const auto found = byItem.find(&item);
        return found != byItem.end() && !found->second->item.expired() ? found->second.get()
                                                                       : nullptr;
    }
};

namespace {

using Source = FFmpegMediaEngine::Source;

// Reads the media to its end or until reading fails for good, publishing how far it got.
void readOn(const std::shared_ptr<Source>& source, FFmpegInput& input) {
    Source::Progress progress;
    int error = 0;
    auto result = FFmpegInput::ReadResult::packet;
    while (result == FFmpegInput::ReadResult::packet && !source->shouldStop()) {
        result = input.readPacket(progress.reached, error);
        if (result == FFmpegInput::ReadResult::end && input.reachesStatedEnd(progress.reached)) {
            progress.reading = Source::Reading::whole;
        } else if (result == FFmpegInput::ReadResult::failed && source->network() &&
                   source->input.data->error()) {
            progress.reading = Source::Reading::failed;
            progress.error = transportError(source->input.data->error());
        } else if (result != FFmpegInput::ReadResult::packet) {
            // A body without a size that breaks off looks complete; the stated end tells.
            progress.reading = Source::Reading::cutShort;
            progress.error = damagedError(
                result == FFmpegInput::ReadResult::failed ? std::optional(error) : std::nullopt);
        }
        Source::publish(source, progress);
    }
}

// Opens the media on the calling thread and hands the outcome to the main queue. A local file
// whose data reaches its stated end is all there at once; a network stream, or a file that stops
// short, is to be read on: its input is answered. `taken`, when given, becomes ready once the
// main queue has taken the outcome (or dropped it).
std::unique_ptr<FFmpegInput> openMedia(const std::shared_ptr<Source>& source,
                                       std::future<void>* taken = nullptr) {
    FFmpegOpenError failure;
    FFmpegSource leading = source->input;
    leading.leads = true;
    auto input = FFmpegInput::open(
        leading, [source] { return source->shouldStop(); }, failure);
    const bool whole = input && !source->network() && input->probeStatedEnd();
    if (whole) {
        Source::publish(source, {0, Source::Reading::whole, nullptr});
    }
    Result<AVAssetDescription> outcome = [&]() -> Result<AVAssetDescription> {
        if (input) {
            return describe(*input);
        }
        if (source->network() && source->input.data->error()) {
            // The transport failed while opening: the same error as when it fails later.
            return transportError(source->input.data->error());
        }
        return openError(failure);
    }();
    auto handedOver = std::make_shared<std::promise<void>>();
    if (taken != nullptr) {
        *taken = handedOver->get_future();
    }
    DispatchQueue::main().async([source, outcome = std::move(outcome), handedOver]() mutable {
        if (auto asset = source->asset.lock(); asset && !outcome) {
            asset->failLoading(outcome.error());
        } else if (asset) {
            asset->finishLoading(std::move(outcome).value());
        }
        handedOver->set_value();
    });
    return whole ? nullptr : std::move(input);
}

}  // namespace

FFmpegMediaEngine::FFmpegMediaEngine(double idleTimeout)
    : idleTimeout_(idleTimeout), sources_(std::make_shared<Sources>()) {}

FFmpegMediaEngine::~FFmpegMediaEngine() {
    for (auto& [asset, source] : sources_->byAsset) {
        source->cancelled.store(true);
    }
    // A cancelled reader stops at its next packet, or sooner through the input's interrupt.
    sources_->aside.stop();
    // The items' sound devices close before the driver they were opened on.
    sources_->byItem.clear();
    // Without a device the driver was either never set up or is released already.
    if (sources_->soundDriver && !sources_->soundUnavailable &&
        sources_->soundDriver->available()) {
        AudioOutput::release();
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
        const std::string& url = asset->url();
        source->input = isNetworkAddress(url)
                            ? FFmpegSource(url, StreamedMediaData::make(url, idleTimeout_))
                            : FFmpegSource(inputName(url));
    }
    return source;
}

std::shared_ptr<const NSError> FFmpegMediaEngine::checkMediaFile(const std::string& path) {
    FFmpegOpenError failure;
    const auto input = FFmpegInput::open(FFmpegSource(path), nullptr, failure);
    if (!input) {
        return openError(failure);
    }
    return input->probeStatedEnd() ? nullptr : damagedError(std::nullopt);
}

void FFmpegMediaEngine::loadAsset(const std::shared_ptr<AVURLAsset>& asset) {
    auto source = sourceFor(asset);
    if (!source->network()) {
        // A local file's header is read here and now: about what libavformat alone takes, where a
        // thread of its own would first wait to be scheduled. Only a file that stops short is
        // read on aside.
        if (std::shared_ptr<FFmpegInput> input = openMedia(source)) {
            sources_->runAside([source, input] { readOn(source, *input); });
        }
        return;
    }
    source->input.data->prefetch();
    sources_->runAside([source] {
        std::future<void> taken;
        auto input = openMedia(source, &taken);
        // Reading on waits until the main queue has taken the opening's outcome: the item's
        // readiness, which someone waits for, comes before buffering, which nobody sees before
        // it, on a busy machine too.
        while (input && !source->shouldStop() &&
               taken.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
        }
        if (input) {
            readOn(source, *input);
        }
    });
}

void FFmpegMediaEngine::attachItem(const std::shared_ptr<AVPlayerItem>& item) {
    if (!sources_->soundDriver) {
        auto driver = std::make_shared<Sources::SoundDriver>();
        sources_->soundDriver = driver;
        sources_->runAside([driver] { driver->set(AudioOutput::prepare()); });
    }
    auto source = sourceFor(item->asset());
    std::erase_if(sources_->byItem, [](const auto& entry) { return entry.second->item.expired(); });
    auto playback = std::make_shared<Playback>();
    playback->item = item;
    playback->source = source;
    playback->input = source->input;
    source->playbacks.push_back(playback);
    sources_->byItem[item.get()] = playback;
    const std::weak_ptr<AVPlayerItem> weakItem = item;
    const std::weak_ptr<Playback> weakPlayback = playback;
    item->asset()->loadValuesAsynchronously(
        {"playable", "duration"}, [weakItem, weakPlayback, source] {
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
            if (auto playback = weakPlayback.lock()) {
                source->show(*item, playback->picturesDry || playback->soundDry);
            }
            item->setStatus(AVPlayerItemStatus::readyToPlay);
        });
}

void FFmpegMediaEngine::detachItem(const AVPlayerItem& item) {
    const auto found = sources_->byItem.find(&item);
    if (found == sources_->byItem.end()) {
        return;
    }
    // The decoders stop and their threads are joined off the main thread; an opening under way
    // is interrupted.
    auto& playback = found->second;
    if (playback->pictures || playback->sound || playback->output) {
        sources_->runAside([playback = std::move(playback)]() mutable { playback.reset(); });
    }
    sources_->byItem.erase(found);
    // Once the item has let go of its asset, an asset nobody else holds takes its reading along.
    DispatchQueue::main().async([weakSources = std::weak_ptr<Sources>(sources_)] {
        if (auto sources = weakSources.lock()) {
            std::erase_if(sources->byAsset, [](const auto& entry) {
                const auto& source = *entry.second;
                if (!source.asset.expired()) {
                    return false;
                }
                // Its transfer stops now, not once its reader has noticed.
                if (source.network()) {
                    source.input.data->close();
                }
                return true;
            });
        }
    });
}

void FFmpegMediaEngine::seek(const std::shared_ptr<AVPlayer>& player,
                             const AVSeekRequest& request) {
    const std::weak_ptr<AVPlayer> weakPlayer = player;
    const auto& item = player->currentItem();
    auto* playback = item ? sources_->playbackFor(*item) : nullptr;
    std::weak_ptr<Playback> weakPlayback;
    if (playback != nullptr) {
        weakPlayback = sources_->byItem[item.get()];
    }
    auto finish = [weakPlayer, id = request.id, weakPlayback] {
        DispatchQueue::main().async([weakPlayer, id, weakPlayback] {
            auto player = weakPlayer.lock();
            if (!player) {
                return;
            }
            player->finishSeek(id);
            // The buffer ahead of the new position is what decides whether playback keeps up.
            auto playback = weakPlayback.lock();
            if (playback && playback->item.lock() == player->currentItem()) {
                playback->show();
            }
        });
    };
    if (playback == nullptr) {
        finish();
        return;
    }
    const double target = std::max(CMTimeGetSeconds(request.target), 0.0);
    if (playback->sound) {
        playback->sound->seek(target);
        playback->soundEnd.reset();
    }
    if (playback->soundPending) {
        playback->soundPending = target;
    }
    // The seek completes once the picture at the target is decoded.
    playback->pictureDecoder().seek(target, std::move(finish));
}

void FFmpegMediaEngine::playbackDidChange(AVPlayerItem& item, float rate, float volume) {
    auto* playback = sources_->playbackFor(item);
    if (playback == nullptr) {
        return;
    }
    // Sound plays at the normal rate only; other rates run silent on the main queue's clock.
    const auto& tracks = item.asset()->tracks();
    const bool sounding =
        rate == 1.0F && std::any_of(tracks.begin(), tracks.end(), [](const auto& track) {
            return track->mediaType() == AVMediaTypeAudio;
        });
    const double position = CMTimeGetSeconds(item.currentTime());
    playback->volume = volume;
    if (sounding && !playback->output && !playback->deviceOpening && !sources_->soundUnavailable) {
        // Set up since the first item came, the driver is there by now, or nearly: whether
        // the item plays with sound or on the main queue's clock is known before it plays.
        if (sources_->soundDriver->available()) {
            openSoundAside(sources_->byItem[&item], position);
        } else {
            sources_->soundUnavailable = true;
        }
    }
    if (!playback->output) {
        // While the device opens, the clock holds where the sound will start.
        playback->soundPlaying = sounding && playback->deviceOpening;
        if (playback->soundPlaying && !playback->soundPending) {
            playback->soundPending = position;
        }
        return;
    }
    playback->output->setVolume(volume);
    if (sounding && !playback->soundPlaying) {
        const auto heard = playback->sound->playedTime();
        if (!heard || std::abs(*heard - position) > kSoundResyncSeconds) {
            playback->sound->seek(position);
        }
    }
    playback->soundPlaying = sounding;
    playback->soundEnd.reset();
    playback->output->setPlaying(sounding);
}

void FFmpegMediaEngine::openSoundAside(const std::shared_ptr<Playback>& playback, double position) {
    // The device opens on a thread aside (a first open probes for sound systems, which takes
    // a while); the sound is decoded in its format once it is there.
    playback->deviceOpening = true;
    playback->soundPending = position;
    auto opened = std::make_shared<std::unique_ptr<AudioOutput>>();
    sources_->runAside([weakPlayback = std::weak_ptr(playback),
                        weakSources = std::weak_ptr(sources_), heard = playback->heard, opened] {
        *opened = AudioOutput::open(AudioFormat{}, [heard](float* samples, std::size_t frames) {
            if (auto* sound = heard->load()) {
                sound->read(samples, frames);
            }
        });
        DispatchQueue::main().async([weakPlayback, weakSources, opened] {
            auto playback = weakPlayback.lock();
            auto sources = weakSources.lock();
            if (!playback || !sources) {
                return;  // the device closes with `opened`
            }
            playback->deviceOpening = false;
            if (!*opened) {
                // No device now is none for the engine's life: the driver (ALSA's looks for
                // devices every second, on a thread of its own) goes now, not with the engine.
                if (!sources->soundUnavailable) {
                    sources->runAside([] { AudioOutput::release(); });
                }
                sources->soundUnavailable = true;
                playback->soundPending.reset();
                playback->soundPlaying = false;
                return;
            }
            playback->output = std::move(*opened);
            const double start = playback->soundPending.value_or(0);
            playback->sound = std::make_unique<FFmpegAudioDecoder>(
                playback->input, playback->output->format(), start);
            playback->heard->store(playback->sound.get());
            playback->sound->setStarvationHandler(
                Playback::starvationHandler(playback, &Playback::soundDry));
            playback->output->setVolume(playback->volume);
            playback->soundPending.reset();
            playback->soundEnd.reset();
            playback->output->setPlaying(playback->soundPlaying);
        });
    });
}

std::optional<CMTime> FFmpegMediaEngine::playbackTime(const AVPlayerItem& item) {
    auto* playback = sources_->playbackFor(item);
    if (playback == nullptr || !playback->soundPlaying) {
        return std::nullopt;
    }
    if (playback->soundPending) {
        return CMTimeMakeWithSeconds(*playback->soundPending, kTimescale);
    }
    auto heard = playback->sound->playedTime();
    if (!heard) {
        return std::nullopt;
    }
    if (playback->sound->playedOut()) {
        if (!playback->soundEnd) {
            playback->soundEnd = {*heard, MainRunLoop::now()};
        }
        heard = playback->soundEnd->first + (MainRunLoop::now() - playback->soundEnd->second);
    }
    return CMTimeMakeWithSeconds(*heard, kTimescale);
}

std::shared_ptr<const VideoFrame> FFmpegMediaEngine::videoFrame(const AVPlayerItem& item,
                                                                CMTime time) {
    auto* playback = sources_->playbackFor(item);
    return playback != nullptr ? playback->pictureDecoder().frameAt(CMTimeGetSeconds(time))
                               : nullptr;
}

void FFmpegMediaEngine::followVideo(const AVPlayerItem& item, CMTime time) {
    if (auto* playback = sources_->playbackFor(item)) {
        playback->pictureDecoder().follow(CMTimeGetSeconds(time));
    }
}

extern "C" void AVFoundationMakeMediaEngine(std::shared_ptr<AVMediaEngine>* engine) {
    *engine = std::make_shared<FFmpegMediaEngine>();
}
