#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class StreamedMediaData;
struct AVFormatContext;

// A thin wrapper over libavformat's demuxer, kept apart from the media objects: FFmpeg's own
// names (enum AVMediaType) would collide with the platform's.

// What a demuxer reads: a local file, or the data of a network stream that all its readers
// share.
struct FFmpegSource {
    FFmpegSource(std::string path) : name(std::move(path)) {}  // NOLINT: a path is a source
    FFmpegSource(std::string address, std::shared_ptr<StreamedMediaData> streamed)
        : name(std::move(address)), data(std::move(streamed)) {}

    std::string name;  // the path, or the address (which also names the data's format)
    std::shared_ptr<StreamedMediaData> data;
    // Whether this reader decides where the data's transfer goes (StreamedMediaData::read).
    bool leads = false;
};

// Opens `source` into `*context` (allocated, with its interrupt callback set); `cancelled` ends
// waits for streamed data. Answers avformat_open_input's result.
int ffmpegOpenInput(AVFormatContext** context, const FFmpegSource& source,
                    std::function<bool()> cancelled);
// Closes what ffmpegOpenInput opened, its reading of streamed data included.
void ffmpegCloseInput(AVFormatContext** context);
struct FFmpegStreamInfo {
    enum class Kind { video, audio, subtitle, other };
    Kind kind = Kind::other;
    std::int32_t id = 0;
    std::optional<std::string> language;
    std::optional<std::string> title;
    bool hearingImpaired = false;
};

struct FFmpegOpenError {
    int code = 0;
    std::string message;
    // The data is no media that FFmpeg recognises.
    bool isUnrecognizedFormat = false;
};

class FFmpegInput {
  public:
    // Opens `source` and reads its header; `cancelled` is asked while it waits on I/O and ends
    // the wait when true. Returns the error on failure.
    static std::unique_ptr<FFmpegInput> open(const FFmpegSource& source,
                                             std::function<bool()> cancelled,
                                             FFmpegOpenError& error);
    ~FFmpegInput();
    FFmpegInput(const FFmpegInput&) = delete;
    FFmpegInput& operator=(const FFmpegInput&) = delete;

    // Length in microseconds, when the media states one.
    std::optional<std::int64_t> durationMicroseconds() const;
    const std::vector<FFmpegStreamInfo>& streams() const { return streams_; }
    enum class ReadResult { packet, end, failed };
    // Reads the next packet. `reachedSeconds` grows to the end of the media read so far, from
    // the start of the media; a packet cut short does not count. On failure `error` is FFmpeg's
    // code, that of the transport where it failed beneath the demuxer.
    ReadResult readPacket(double& reachedSeconds, int& error);
    // Whether media read up to `reachedSeconds` is all the media states it holds.
    bool reachesStatedEnd(double reachedSeconds) const;
    // Whether the data goes on to the stated end: reads the last stretch before it (cheap where
    // the media has an index), then goes back to the start.
    bool probeStatedEnd();

    struct State;

  private:
    explicit FFmpegInput(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
    std::vector<FFmpegStreamInfo> streams_;
};

// FFmpeg's text for an error code.
std::string ffmpegErrorMessage(int code);
// Whether an FFmpeg error code is a negated errno value.
bool ffmpegIsSystemError(int code);
