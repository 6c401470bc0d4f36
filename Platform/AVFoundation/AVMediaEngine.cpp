#include "AVFoundation/AVMediaEngine.h"

#include "AVFoundation/FFmpegMediaEngine.h"

namespace {

std::shared_ptr<AVMediaEngine>& installed() {
    static std::shared_ptr<AVMediaEngine> engine;
    return engine;
}

}  // namespace

std::shared_ptr<AVMediaEngine> AVMediaEngine::current() {
    auto& engine = installed();
    if (!engine) {
        engine = std::make_shared<FFmpegMediaEngine>();
    }
    return engine;
}

void AVMediaEngine::install(std::shared_ptr<AVMediaEngine> engine) {
    installed() = std::move(engine);
}
