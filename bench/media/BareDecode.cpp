/*
 * Times one full decode of a file's best video stream with FFmpeg's libraries, from the open to
 * the last picture, and returns seconds or -1. bareDecode opens the container, finds the stream
 * and its decoder, opens the decoder with the given thread count, then sends each packet of that
 * stream and drains every picture after each send, ending with a flush. When asked, each picture
 * also passes through ToRGBA, whose scaler and buffer are built on the first picture and reused.
 * The picture count comes back through the out parameter.
 */
#include "BareDecode.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <chrono>
#include <cstdint>
#include <vector>

namespace {

// Converts each picture into one reused RGBA buffer, as the engine does: unscaled, bilinear, on
// the calling thread, an HD picture read as BT.709 of limited range.
class ToRGBA {
  public:
    ToRGBA() = default;
    ~ToRGBA() { sws_freeContext(scaler_); }
    ToRGBA(const ToRGBA&) = delete;
    ToRGBA& operator=(const ToRGBA&) = delete;

    bool convert(const AVFrame& frame) {
        // Built once, from the first picture: every later picture is converted with that picture's
        // size and format.
        if (scaler_ == nullptr) {
            scaler_ = sws_getContext(
                frame.width, frame.height, static_cast<AVPixelFormat>(frame.format), frame.width,
                frame.height, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
            if (scaler_ == nullptr) {
                return false;
            }
            const int* coefficients = sws_getCoefficients(SWS_CS_ITU709);
            // The source is read as BT.709 of limited range (0), the output is full range (1),
            // with brightness 0 and contrast and saturation of 1.0 in 16.16 fixed point.
            sws_setColorspaceDetails(scaler_, coefficients, 0, sws_getCoefficients(SWS_CS_DEFAULT),
                                     1, 0, 1 << 16, 1 << 16);
            // Four bytes a pixel: a 1920×1080 picture gives a 7,680-byte row and an 8,294,400-byte
            // buffer.
            stride_ = frame.width * 4;
            rgba_.resize(static_cast<std::size_t>(stride_) *
                         static_cast<std::size_t>(frame.height));
        }
        std::uint8_t* const planes[4] = {rgba_.data(), nullptr, nullptr, nullptr};
        const int strides[4] = {stride_, 0, 0, 0};
        return sws_scale(scaler_, frame.data, frame.linesize, 0, frame.height, planes, strides) ==
               frame.height;
    }

  private:
    SwsContext* scaler_ = nullptr;
    int stride_ = 0;
    std::vector<std::uint8_t> rgba_;
};

}  // namespace

double bareDecode(const std::filesystem::path& file, int threads, bool toRGBA,
                  std::size_t& pictures) {
    // From the open, as the engine's decoder is timed.
    const auto start = std::chrono::steady_clock::now();
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, file.c_str(), nullptr, nullptr) < 0) {
        return -1;
    }
    double seconds = -1;
    const AVCodec* codec = nullptr;
    AVCodecContext* context = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    ToRGBA converter;
    bool converted = true;
    const int stream = avformat_find_stream_info(format, nullptr) < 0
                           ? -1
                           : av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (stream >= 0 && (context = avcodec_alloc_context3(codec)) != nullptr) {
        context->thread_count = threads;
        if (avcodec_parameters_to_context(context, format->streams[stream]->codecpar) >= 0 &&
            avcodec_open2(context, codec, nullptr) >= 0) {
            pictures = 0;
            // Every picture is counted; after one conversion fails, the short-circuit skips
            // conversion of the rest.
            const auto receive = [&] {
                while (avcodec_receive_frame(context, frame) == 0) {
                    ++pictures;
                    converted = converted && (!toRGBA || converter.convert(*frame));
                    av_frame_unref(frame);
                }
            };
            while (av_read_frame(format, packet) >= 0) {
                if (packet->stream_index == stream) {
                    avcodec_send_packet(context, packet);
                    receive();
                }
                av_packet_unref(packet);
            }
            // The null packet flushes the decoder, so pictures it still holds come out in the
            // final drain.
            avcodec_send_packet(context, nullptr);
            receive();
            seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    avformat_close_input(&format);
    // The result is -1 if any conversion failed; otherwise seconds, which stays -1 when the
    // decoder never opened.
    return converted ? seconds : -1;
}
