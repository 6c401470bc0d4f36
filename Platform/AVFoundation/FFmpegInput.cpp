#include "AVFoundation/FFmpegInput.h"

#include <algorithm>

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

std::unique_ptr<FFmpegInput> FFmpegInput::open(const std::string& name, bool network,
                                               std::function<bool()> cancelled,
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
        av_dict_set(&options, "rw_timeout", "60000000", 0);  // 60 s, in microseconds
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
        error.isSystemError = result < 0 && result > -4096;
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

FFmpegInput::ReadResult FFmpegInput::readPacket(double& reachedSeconds) {
    AVFormatContext* context = state_->context;
    if (const int result = av_read_frame(context, state_->packet); result < 0) {
        return result == AVERROR_EOF ? ReadResult::end : ReadResult::failed;
    }
    const AVStream* stream = context->streams[state_->packet->stream_index];
    if (state_->packet->pts != AV_NOPTS_VALUE) {
        const double start = context->start_time != AV_NOPTS_VALUE
                                 ? static_cast<double>(context->start_time) / AV_TIME_BASE
                                 : 0.0;
        const auto end = state_->packet->pts + std::max<std::int64_t>(state_->packet->duration, 0);
        reachedSeconds =
            std::max(reachedSeconds, static_cast<double>(end) * av_q2d(stream->time_base) - start);
    }
    av_packet_unref(state_->packet);
    return ReadResult::packet;
}
