#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "AVFoundation/CMTime.h"
#include "AVFoundation/VideoFrame.h"
#include "Foundation/NSError.h"

class AVURLAsset;
class AVPlayer;
class AVPlayerItem;

struct AVSeekRequest {
    std::uint64_t id = 0;
    CMTime target = kCMTimeInvalid;
    CMTime toleranceBefore = kCMTimePositiveInfinity;
    CMTime toleranceAfter = kCMTimePositiveInfinity;
};

// The machinery behind the media objects: it opens media, drives each item's status, loaded
// ranges and buffering, and carries out seeks. Every answer reaches the media objects on the
// main thread. One engine is installed at start-up; the objects keep the one they were made with.
class AVMediaEngine {
  public:
    AVMediaEngine() = default;
    AVMediaEngine(const AVMediaEngine&) = delete;
    AVMediaEngine& operator=(const AVMediaEngine&) = delete;
    virtual ~AVMediaEngine() = default;

    // Loads what the asset holds; answers once with finishLoading or failLoading.
    virtual void loadAsset(const std::shared_ptr<AVURLAsset>& asset) = 0;
    // A new item: from now on the engine drives its status, loaded ranges and buffering.
    virtual void attachItem(const std::shared_ptr<AVPlayerItem>& item) = 0;
    // The item is going away (from its destructor, on the main thread): what the engine does
    // for it can end.
    virtual void detachItem(const AVPlayerItem& /*item*/) {}
    // Moves the player's current item to the request's target; answers with finishSeek(id).
    virtual void seek(const std::shared_ptr<AVPlayer>& player, const AVSeekRequest& request) = 0;
    // The item's picture to show at `time`; null when there is none (yet). On the main thread.
    virtual std::shared_ptr<const VideoFrame> videoFrame(const AVPlayerItem& /*item*/,
                                                         CMTime /*time*/) {
        return nullptr;
    }
    // Moves the item's picture on to `time` where nothing draws it: an engine that converts
    // pictures for drawing need not convert this one. On the main thread.
    virtual void followVideo(const AVPlayerItem& item, CMTime time) { videoFrame(item, time); }

    // The item's clock started (at `rate`) or stopped (0), or its player's volume changed;
    // `volume` is 0 when muted. On the main thread.
    virtual void playbackDidChange(AVPlayerItem& /*item*/, float /*rate*/, float /*volume*/) {}
    // The item's position as its sound has been heard, when its sound drives its clock; none
    // when the main queue's clock does. On the main thread.
    virtual std::optional<CMTime> playbackTime(const AVPlayerItem& /*item*/) {
        return std::nullopt;
    }

    // Whether the media file at `path` opens and holds all that it states it holds (its data
    // goes on to its stated length): none, or the error that says why not. Blocks while it reads
    // (from the file's index where it has one); callable from any thread. An engine that cannot
    // tell answers none.
    virtual std::shared_ptr<const NSError> checkMediaFile(const std::string& /*path*/) {
        return nullptr;
    }

    // The engine that new media objects use. Without an installed one, the default engine.
    static std::shared_ptr<AVMediaEngine> current();
    static void install(std::shared_ptr<AVMediaEngine> engine);

    // The FFmpeg engine, from a module of its own beside this library, loaded on first use so
    // that a process pays for FFmpeg only once it handles media. When the module cannot be
    // loaded, an engine that fails every asset and item with an error that says why.
    static std::shared_ptr<AVMediaEngine> makeDefault(
        const std::string& moduleFileName = "libAVFoundationFFmpeg.so");
};

// What the engine's module exports as "AVFoundationMakeMediaEngine".
using AVMediaEngineMaker = void(std::shared_ptr<AVMediaEngine>* engine);
