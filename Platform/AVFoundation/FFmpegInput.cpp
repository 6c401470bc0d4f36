#include "AVFoundation/FFmpegInput.h"

#include <algorithm>

#include "Dispatch/Dispatch.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/error.h>
}

struct FFmpegInput::State {
    AVFormatContext* context = nullptr;
    AVPacket* packet = nullptr;
    std::function<bool()> cancelled;

    ~State() {
        av_packet_free(&packet);
        avformat_close_input(&context);
    }
};

namespace {

// How far the media read may fall short of its stated length and still count as whole: the last
// packets of a stream may carry no duration.
constexpr double kStatedEndTolerance = 0.5;

int interruptCallback(void* opaque) {
    const auto* state = static_cast<FFmpegInput::State*>(opaque);
    return state->cancelled && state->cancelled() ? 1 : 0;
}

std::optional<std::int64_t> lengthOf(const AVFormatContext& context) {
    if (context.duration != AV_NOPTS_VALUE && context.duration > 0) {
        return context.duration;
    }
    std::int64_t longest = 0;
    for (unsigned i = 0; i < context.nb_streams; ++i) {
        const AVStream* stream = context.streams[i];
        if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
            longest = std::max(longest,
                               av_rescale_q(stream->duration, stream->time_base, AV_TIME_BASE_Q));
        }
    }
    return longest > 0 ? std::optional(longest) : std::nullopt;
}

std::optional<std::string> tag(const AVDictionary* metadata, const char* key) {
    const AVDictionaryEntry* entry = av_dict_get(metadata, key, nullptr, 0);
    if (entry == nullptr || entry->value == nullptr || *entry->value == '\0') {
        return std::nullopt;
    }
    return std::string(entry->value);
}

FFmpegStreamInfo describe(const AVStream& stream, unsigned index) {
    FFmpegStreamInfo info;
    switch (stream.codecpar->codec_type) {
        case AVMEDIA_TYPE_VIDEO:
            info.kind = FFmpegStreamInfo::Kind::video;
            break;
        case AVMEDIA_TYPE_AUDIO:
            info.kind = FFmpegStreamInfo::Kind::audio;
            break;
        case AVMEDIA_TYPE_SUBTITLE:
            info.kind = FFmpegStreamInfo::Kind::subtitle;
            break;
        default:
            break;
    }
    info.id = stream.id != 0 ? stream.id : static_cast<std::int32_t>(index) + 1;
    info.language = tag(stream.metadata, "language");
    if (info.language == "und") {
        info.language.reset();
    }
    info.title = tag(stream.metadata, "title");
    info.hearingImpaired = (stream.disposition & AV_DISPOSITION_HEARING_IMPAIRED) != 0;
    return info;
}

}  // namespace

std::string ffmpegErrorMessage(int code) {
    char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buffer, sizeof buffer);
    return buffer;
}

bool ffmpegIsSystemError(int code) {
    return code < 0 && code > -4096;
}

std::unique_ptr<FFmpegInput> FFmpegInput::open(const std::string& name, bool network,
                                               double idleTimeout, std::function<bool()> cancelled,
                                               FFmpegOpenError& error) {
    static const bool initialized = [] {
        av_log_set_level(AV_LOG_QUIET);
        avformat_network_init();
        return true;
    }();
    (void)initialized;

    auto state = std::make_unique<State>();
    state->cancelled = std::move(cancelled);
    state->context = avformat_alloc_context();
    state->context->interrupt_callback.callback = interruptCallback;
    state->context->interrupt_callback.opaque = state.get();
    AVDictionary* options = nullptr;
    if (network) {
        av_dict_set_int(&options, "rw_timeout", saturatingNanoseconds(idleTimeout) / 1000, 0);
    }
    int result = avformat_open_input(&state->context, name.c_str(), nullptr, &options);
    av_dict_free(&options);
    // Most containers state their length in the header; only the others are probed further.
    if (result >= 0 && !lengthOf(*state->context)) {
        result = std::min(avformat_find_stream_info(state->context, nullptr), 0);
    }
    bool playable = false;
    if (result >= 0) {
        for (unsigned i = 0; i < state->context->nb_streams; ++i) {
            const auto type = state->context->streams[i]->codecpar->codec_type;
            playable = playable || type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO;
        }
        if (!playable) {
            result = AVERROR_STREAM_NOT_FOUND;
        }
    }
    if (result < 0) {
        error.code = result;
        error.message = ffmpegErrorMessage(result);
        error.isSystemError = ffmpegIsSystemError(result);
        error.isUnrecognizedFormat = result == AVERROR_INVALIDDATA ||
                                     result == AVERROR_DEMUXER_NOT_FOUND ||
                                     result == AVERROR_STREAM_NOT_FOUND;
        return nullptr;
    }
    state->packet = av_packet_alloc();
    std::unique_ptr<FFmpegInput> input(new FFmpegInput(std::move(state)));
    for (unsigned i = 0; i < input->state_->context->nb_streams; ++i) {
        input->streams_.push_back(describe(*input->state_->context->streams[i], i));
    }
    return input;
}

FFmpegInput::FFmpegInput(std::unique_ptr<State> state) : state_(std::move(state)) {}

FFmpegInput::~FFmpegInput() = default;

std::optional<std::int64_t> FFmpegInput::durationMicroseconds() const {
    return lengthOf(*state_->context);
}

FFmpegInput::ReadResult FFmpegInput::readPacket(double& reachedSeconds, int& error) {
    AVFormatContext* context = state_->context;
    if (const int result = av_read_frame(context, state_->packet); result < 0) {
        // Demuxers tend to report a transport failure as the end of the data.
        const int transportError = context->pb != nullptr ? context->pb->error : 0;
        const int cause = transportError < 0 ? transportError : result;
        // A body sent without a size ends when its connection closes, which FFmpeg's HTTP
        // client reports as an I/O error.
        const bool sizeless = context->pb != nullptr && avio_size(context->pb) < 0;
        if (cause == AVERROR_EOF || (cause == AVERROR(EIO) && sizeless)) {
            return ReadResult::end;
        }
        error = cause;
        return ReadResult::failed;
    }
    const AVPacket& packet = *state_->packet;
    const AVStream* stream = context->streams[packet.stream_index];
    if (packet.pts != AV_NOPTS_VALUE && (packet.flags & AV_PKT_FLAG_CORRUPT) == 0) {
        const double start = context->start_time != AV_NOPTS_VALUE
                                 ? static_cast<double>(context->start_time) / AV_TIME_BASE
                                 : 0.0;
        const double end = (static_cast<double>(packet.pts) +
                            static_cast<double>(std::max<std::int64_t>(packet.duration, 0))) *
                           av_q2d(stream->time_base);
        reachedSeconds = std::max(reachedSeconds, end - start);
    }
    av_packet_unref(state_->packet);
    return ReadResult::packet;
}

bool FFmpegInput::reachesStatedEnd(double reachedSeconds) const {
    const auto length = durationMicroseconds();
    return !length ||
           reachedSeconds >= static_cast<double>(*length) / AV_TIME_BASE - kStatedEndTolerance;
}

bool FFmpegInput::probeStatedEnd() {
    const auto length = durationMicroseconds();
    if (!length) {
        return true;
    }
    AVFormatContext* context = state_->context;
    const std::int64_t start = context->start_time != AV_NOPTS_VALUE ? context->start_time : 0;
    const std::int64_t lastStretch = std::max<std::int64_t>(*length - AV_TIME_BASE, 0);
    const std::int64_t target =
        start > 0 && lastStretch > INT64_MAX - start ? INT64_MAX : start + lastStretch;
    double reached = 0;
    if (avformat_seek_file(context, -1, INT64_MIN, target, target, 0) >= 0) {
        int error = 0;
        while (!reachesStatedEnd(reached) && readPacket(reached, error) == ReadResult::packet) {
        }
    }
    avformat_seek_file(context, -1, INT64_MIN, start, start, 0);
    return reachesStatedEnd(reached);
}
