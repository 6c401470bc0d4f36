#pragma once

#include <memory>

#include "AVFoundation/AVMediaEngine.h"

// The engine over FFmpeg's libavformat. A local file's header is read when its asset loads; a
// network stream is opened on a worker thread; either way the result reaches the asset through the
// main queue. A local file whose data reaches its stated end is available at once in full; a
// network stream, or a file that stops short, is read on in the background and its loaded range
// grows as data arrives. A network stream's bytes come through the URL session, once, for the
// asset's reader and its items' decoders alike (StreamedMediaData); FFmpeg's own network
// protocols are never used. Playback waits where the loaded data ends; media whose data stops
// before its stated end ends there with an error, and a network stream whose connection times
// out or breaks off for good fails, showing an empty buffer first. Seeks move the playback clock
// and complete on the main queue once the picture at the target is decoded. Each item's pictures
// are decoded from when they are first wanted, on a thread of their own (FFmpegVideoDecoder),
// and shown at the playback clock's time. An item with sound that plays at the normal rate opens
// a sound device (SDLAudioOutput), aside from the main thread, fed by a decoder of its own
// (FFmpegAudioDecoder); its clock holds until the device is there, and the sound heard is then
// its clock; with no device, it plays in silence on the main queue's clock. When a decoder runs
// dry before the end of the media, the item holds and reports an empty buffer until the decoder
// has caught up. An item that goes away ends its decoders off the main thread.
class FFmpegMediaEngine final : public AVMediaEngine {
  public:
    // `idleTimeout`: seconds a network stream may go without data before it fails, as a
    // request's time-out interval.
    explicit FFmpegMediaEngine(double idleTimeout = 60);
    ~FFmpegMediaEngine() override;

    void loadAsset(const std::shared_ptr<AVURLAsset>& asset) override;
    void attachItem(const std::shared_ptr<AVPlayerItem>& item) override;
    void detachItem(const AVPlayerItem& item) override;
    void seek(const std::shared_ptr<AVPlayer>& player, const AVSeekRequest& request) override;
    std::shared_ptr<const VideoFrame> videoFrame(const AVPlayerItem& item, CMTime time) override;
    void followVideo(const AVPlayerItem& item, CMTime time) override;
    void playbackDidChange(AVPlayerItem& item, float rate, float volume) override;
    std::optional<CMTime> playbackTime(const AVPlayerItem& item) override;
    std::shared_ptr<const NSError> checkMediaFile(const std::string& path) override;

    struct Source;
    struct Playback;

  private:
    std::shared_ptr<Source> sourceFor(const std::shared_ptr<AVURLAsset>& asset);
    void openSoundAside(const std::shared_ptr<Playback>& playback, double position);

    double idleTimeout_;
    struct Sources;
    std::shared_ptr<Sources> sources_;
};
