/*
 * Opens an address with libavformat, reads its stream information and closes it, succeeding only
 * when both steps work and the media reports a positive duration.
 */
#include "support/LibavformatOpen.h"

extern "C" {
#include <libavformat/avformat.h>
}

bool openWithLibavformat(const std::string& url) {
    // Runs once per process, on the first call: silences libavformat's logging and sets up its
    // networking before any open.
    static const bool initialized = [] {
        av_log_set_level(AV_LOG_QUIET);
        avformat_network_init();
        return true;
    }();
    (void)initialized;
    AVFormatContext* context = nullptr;
    const bool opened = avformat_open_input(&context, url.c_str(), nullptr, nullptr) >= 0 &&
                        avformat_find_stream_info(context, nullptr) >= 0 && context->duration > 0;
    avformat_close_input(&context);
    return opened;
}
