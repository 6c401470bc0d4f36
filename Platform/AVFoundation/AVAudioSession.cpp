/*
 * A per-environment audio session that only records its category; a settable refusal makes
 * setCategory fail.
 */
#include "AVFoundation/AVAudioSession.h"

#include "Dispatch/Environment.h"

AVAudioSession& AVAudioSession::sharedInstance() {
    // Built with new because the constructor is private, which make_shared cannot reach.
    return Environment::current().object<AVAudioSession>(
        [] { return std::shared_ptr<AVAudioSession>(new AVAudioSession()); });
}

bool AVAudioSession::setCategory(const AVAudioSessionCategory& category,
                                 std::shared_ptr<const NSError>* error) {
    if (refusal_) {
        if (error != nullptr) {
            *error = refusal_;
        }
        return false;
    }
    category_ = category;
    return true;
}
