/*
 * Opens media with libavformat and reads its packets, either from a local file or from shared
 * streamed data through a custom reader. ffmpegOpenInput attaches what a context needs beyond
 * itself (the cancel callback and any reader) in the context's opaque field. ffmpegCloseInput
 * frees them from there, so the two must be paired for each context opened. FFmpegInput::open
 * probes only when the header lacks a length, insists on an audio or video stream, and describes
 * each stream. readPacket tracks how far packets reach, which reachesStatedEnd and probeStatedEnd
 * compare with the stated length to tell a truncated file.
 */
#include "AVFoundation/FFmpegInput.h"

#include <algorithm>
#include <string_view>

#include "AVFoundation/StreamedMediaData.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/error.h>
}

struct FFmpegInput::State {
    AVFormatContext* context = nullptr;
    AVPacket* packet = nullptr;

    // The packet is freed first; closing the context also frees what ffmpegOpenInput attached to
    // it.
    ~State() {
        av_packet_free(&packet);
        ffmpegCloseInput(&context);
    }
};

namespace {

constexpr int kStreamedBufferSize = 64 * 1024;

// A demuxer's reading of streamed data: its position and when to stop waiting.
struct StreamedReader {
    std::shared_ptr<StreamedMediaData> data;
    // `leads` and `cancelled` are passed through to each read of the shared data.
    bool leads = false;
    std::function<bool()> cancelled;
    std::uint64_t position = 0;

    static int read(void* opaque, std::uint8_t* buffer, int size) {
        auto& reader = *static_cast<StreamedReader*>(opaque);
        std::size_t got = 0;
        // Each result maps to FFmpeg's codes: data advances the position by the bytes got, end is
        // end of file, cancelled aborts, and failure is an I/O error.
        switch (reader.data->read(reader.position, buffer, static_cast<std::size_t>(size), got,
                                  reader.leads, reader.cancelled)) {
            case StreamedMediaData::Read::data:
                reader.position += got;
                return static_cast<int>(got);
            case StreamedMediaData::Read::end:
                return AVERROR_EOF;
            case StreamedMediaData::Read::cancelled:
                return AVERROR_EXIT;
            case StreamedMediaData::Read::failed:
                break;
        }
        return AVERROR(EIO);
    }

    static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
        auto& reader = *static_cast<StreamedReader*>(opaque);
        const auto size = reader.data->size();
        // The force bit is masked off, since every seek here only moves a position. AVSEEK_SIZE
        // asks for the total, which stays unknown until the data knows its size.
        switch (whence & ~AVSEEK_FORCE) {
            case AVSEEK_SIZE:
                return size ? static_cast<std::int64_t>(*size) : AVERROR(ENOSYS);
            case SEEK_SET:
                break;
            case SEEK_CUR:
                // Example: position 1000 with offset -200 moves to 800.
                offset += static_cast<std::int64_t>(reader.position);
                break;
            case SEEK_END:
                if (!size) {
                    return AVERROR(ENOSYS);
                }
                offset += static_cast<std::int64_t>(*size);
                break;
            default:
                return AVERROR(EINVAL);
        }
        if (offset < 0) {
            return AVERROR(EINVAL);
        }
        // Only the position moves; the bytes are fetched by the next read.
        reader.position = static_cast<std::uint64_t>(offset);
        return offset;
    }
};

struct Interrupt {
    std::function<bool()> cancelled;
    static int callback(void* opaque) {
        const auto& interrupt = *static_cast<Interrupt*>(opaque);
        // A nonzero answer stops FFmpeg's blocking work; an empty callback never interrupts.
        return interrupt.cancelled && interrupt.cancelled() ? 1 : 0;
    }
};

// What a context opened by ffmpegOpenInput owns besides itself: kept in its opaque field.
struct OpenedInput {
    Interrupt interrupt;
    std::unique_ptr<StreamedReader> reader;
};

// How far the media read may fall short of its stated length and still count as whole: the last
// packets of a stream may carry no duration.
constexpr double kStatedEndTolerance = 0.5;

std::optional<std::int64_t> lengthOf(const AVFormatContext& context) {
    // Lengths are in AV_TIME_BASE units (microseconds). Without a container duration the longest
    // stream wins: 90000 ticks at 1/90000 give 1000000.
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
    // An empty value counts as missing.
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
    // Streams without container ids get 1-based positions, so the first stream becomes 1.
    info.id = stream.id != 0 ? stream.id : static_cast<std::int32_t>(index) + 1;
    info.language = tag(stream.metadata, "language");
    // The undetermined-language code is dropped, so callers see no language at all.
    if (info.language == "und") {
        info.language.reset();
    }
    info.title = tag(stream.metadata, "title");
    info.hearingImpaired = (stream.disposition & AV_DISPOSITION_HEARING_IMPAIRED) != 0;
    return info;
}

// Where the container indexes every packet with its place in the file (MP4 and its kin), whether
// the file holds all of them, without reading any; none elsewhere.
std::optional<bool> indexedDataFits(const AVFormatContext& context) {
    const std::int64_t size = context.pb != nullptr ? avio_size(context.pb) : -1;
    // Applies only to demuxers whose name contains mp4, and only when the file's size is known.
    if (size <= 0 ||
        std::string_view(context.iformat->name).find("mp4") == std::string_view::npos) {
        return std::nullopt;
    }
    std::int64_t end = 0;
    for (unsigned i = 0; i < context.nb_streams; ++i) {
        AVStream* stream = context.streams[i];
        const int count = avformat_index_get_entries_count(stream);
        const AVIndexEntry* last =
            count > 0 ? avformat_index_get_entry(stream, count - 1) : nullptr;
        // Every stream must have an index whose last entry has a known position, or nothing can be
        // said.
        if (last == nullptr || last->pos < 0) {
            return std::nullopt;
        }
        end = std::max(end, last->pos + last->size);
    }
    // Example: a last entry at byte 9000000 of 20000 bytes needs at least 9020000 bytes, so a
    // 9010000-byte file falls short.
    return end <= size;
}

// What the demuxer is told streamed data is called: the last part of the address's path, which
// names its format. No scheme: the bytes are read from a local file, and a network name would
// make the demuxer widen its buffers and read the whole index once more to spare itself seeks
// that cost nothing here.
std::string streamedName(std::string_view address) {
    address = address.substr(0, address.find_first_of("?#"));
    const auto scheme = address.find("://");
    if (scheme != std::string_view::npos) {
        address.remove_prefix(scheme + 3);
    }
    const auto slash = address.rfind('/');
    const auto name =
        slash == std::string_view::npos ? std::string_view() : address.substr(slash + 1);
    return name.empty() || name.find(':') != std::string_view::npos ? "stream" : std::string(name);
}

}  // namespace

std::string ffmpegErrorMessage(int code) {
    char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buffer, sizeof buffer);
    return buffer;
}

bool ffmpegIsSystemError(int code) {
    // FFmpeg returns system errors as negated errno values, which are small; its own errors are
    // large negative tags.
    return code < 0 && code > -4096;
}

int ffmpegOpenInput(AVFormatContext** context, const FFmpegSource& source,
                    std::function<bool()> cancelled) {
    // Logging is silenced once, on the first open, through a thread-safe static.
    static const bool initialized = [] {
        av_log_set_level(AV_LOG_QUIET);
        return true;
    }();
    (void)initialized;

    auto opened = std::make_unique<OpenedInput>();
    // Copied here because the same callback is moved into the reader below, so the copy must come
    // first.
    opened->interrupt.cancelled = cancelled;
    *context = avformat_alloc_context();
    AVFormatContext* format = *context;
    // Installed before opening so a long probe can be cancelled.
    format->interrupt_callback.callback = &Interrupt::callback;
    format->interrupt_callback.opaque = &opened->interrupt;
    if (source.data) {
        // Network media is read only from its shared data: FFmpeg's own protocols (its HTTP and
        // TLS among them) never open anything.
        opened->reader = std::make_unique<StreamedReader>(
            StreamedReader{source.data, source.leads, std::move(cancelled)});
        // The buffer belongs to the I/O context, which may replace it, so it is later freed
        // through custom->buffer rather than this pointer.
        auto* buffer = static_cast<std::uint8_t*>(av_malloc(kStreamedBufferSize));
        format->pb = avio_alloc_context(buffer, kStreamedBufferSize, 0, opened->reader.get(),
                                        &StreamedReader::read, nullptr, &StreamedReader::seek);
        // Tells avformat_close_input not to close pb, which ffmpegCloseInput frees itself.
        format->flags |= AVFMT_FLAG_CUSTOM_IO;
    }
    // Kept aside because a failed open frees the context and nulls it, losing the way to pb.
    AVIOContext* custom = format->pb;
    // Handed to the context before opening; from here on, ffmpegCloseInput or the failure path
    // below frees it.
    auto* owned = opened.release();
    format->opaque = owned;
    // Anything not streamed is a local file: no address reaches FFmpeg's own network protocols.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    const std::string name = source.data ? streamedName(source.name) : source.name;
    const int result = avformat_open_input(context, name.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (result < 0) {
        // avformat_open_input freed the context, but not what it was given.
        delete owned;
        if (custom != nullptr) {
            av_freep(&custom->buffer);
            avio_context_free(&custom);
        }
    }
    return result;
}

void ffmpegCloseInput(AVFormatContext** context) {
    if (*context == nullptr) {
        return;
    }
    // Taken now and freed at the end, after avformat_close_input, so the interrupt callback stays
    // valid while closing.
    auto opened = std::unique_ptr<OpenedInput>(static_cast<OpenedInput*>((*context)->opaque));
    // pb is read before closing frees the context; a pb that is not custom is freed by
    // avformat_close_input.
    AVIOContext* custom =
        ((*context)->flags & AVFMT_FLAG_CUSTOM_IO) != 0 ? (*context)->pb : nullptr;
    avformat_close_input(context);
    if (custom != nullptr) {
        av_freep(&custom->buffer);
        avio_context_free(&custom);
    }
}

std::unique_ptr<FFmpegInput> FFmpegInput::open(const FFmpegSource& source,
                                               std::function<bool()> cancelled,
                                               FFmpegOpenError& error) {
    auto state = std::make_unique<State>();
    int result = ffmpegOpenInput(&state->context, source, std::move(cancelled));
    // Most containers state their length in the header; only the others are probed further.
    if (result >= 0 && !lengthOf(*state->context)) {
        // Clamped to 0 because success may return a non-negative value; only errors matter here.
        result = std::min(avformat_find_stream_info(state->context, nullptr), 0);
    }
    bool playable = false;
    if (result >= 0) {
        for (unsigned i = 0; i < state->context->nb_streams; ++i) {
            const auto type = state->context->streams[i]->codecpar->codec_type;
            // Media with only subtitle or data streams counts as unrecognized, through
            // AVERROR_STREAM_NOT_FOUND.
            playable = playable || type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO;
        }
        if (!playable) {
            result = AVERROR_STREAM_NOT_FOUND;
        }
    }
    if (result < 0) {
        // `error` is filled only on failure.
        error.code = result;
        error.message = ffmpegErrorMessage(result);
        error.isUnrecognizedFormat = result == AVERROR_INVALIDDATA ||
                                     result == AVERROR_DEMUXER_NOT_FOUND ||
                                     result == AVERROR_STREAM_NOT_FOUND;
        return nullptr;
    }
    state->packet = av_packet_alloc();
    std::unique_ptr<FFmpegInput> input(new FFmpegInput(std::move(state)));
    for (unsigned i = 0; i < input->state_->context->nb_streams; ++i) {
        // streams_ follows the container's stream order, so an index into it is a stream index.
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
        // Demuxers tend to report a failed read as the end of the data.
        const int readError = context->pb != nullptr ? context->pb->error : 0;
        // pb's own error wins when set. Only a genuine end answers end; anything else is passed
        // out in `error`.
        const int cause = readError < 0 ? readError : result;
        if (cause == AVERROR_EOF) {
            return ReadResult::end;
        }
        error = cause;
        return ReadResult::failed;
    }
    const AVPacket& packet = *state_->packet;
    const AVStream* stream = context->streams[packet.stream_index];
    // Only timed, intact packets count. reached only grows and is measured from the start time:
    // pts 450000 with duration 3000 at 1/90000 and start 0 reaches 5.033 s.
    if (packet.pts != AV_NOPTS_VALUE && (packet.flags & AV_PKT_FLAG_CORRUPT) == 0) {
        const double start = context->start_time != AV_NOPTS_VALUE
                                 ? static_cast<double>(context->start_time) / AV_TIME_BASE
                                 : 0.0;
        const double end = (static_cast<double>(packet.pts) +
                            static_cast<double>(std::max<std::int64_t>(packet.duration, 0))) *
                           av_q2d(stream->time_base);
        reachedSeconds = std::max(reachedSeconds, end - start);
    }
    // The packet's data is not kept; only its times are used.
    av_packet_unref(state_->packet);
    return ReadResult::packet;
}

bool FFmpegInput::reachesStatedEnd(double reachedSeconds) const {
    const auto length = durationMicroseconds();
    // No stated length counts as whole. Example: a length of 60000000 µs needs 59.5 s reached.
    return !length ||
           reachedSeconds >= static_cast<double>(*length) / AV_TIME_BASE - kStatedEndTolerance;
}

bool FFmpegInput::probeStatedEnd() {
    const auto length = durationMicroseconds();
    if (!length) {
        return true;
    }
    AVFormatContext* context = state_->context;
    // The index answers without reading when it can.
    if (const auto indexed = indexedDataFits(*context)) {
        return *indexed;
    }
    const std::int64_t start = context->start_time != AV_NOPTS_VALUE ? context->start_time : 0;
    // Reads only the last second: a 60 s length from start 0 targets 59000000 µs. The sum is
    // capped at INT64_MAX instead of overflowing.
    const std::int64_t lastStretch = std::max<std::int64_t>(*length - AV_TIME_BASE, 0);
    const std::int64_t target =
        start > 0 && lastStretch > INT64_MAX - start ? INT64_MAX : start + lastStretch;
    double reached = 0;
    // Seeks in any stream, landing at or before the target. A failed seek leaves reached at 0,
    // which fails for any length above half a second.
    if (avformat_seek_file(context, -1, INT64_MIN, target, target, 0) >= 0) {
        int error = 0;
        // Stops once the end is reached, at the end of the data, or on a read error.
        while (!reachesStatedEnd(reached) && readPacket(reached, error) == ReadResult::packet) {
        }
    }
    // Goes back to the start so later reading begins there.
    avformat_seek_file(context, -1, INT64_MIN, start, start, 0);
    return reachesStatedEnd(reached);
}
