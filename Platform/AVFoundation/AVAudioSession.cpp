#include "AVFoundation/AVAudioSession.h"

AVAudioSession& AVAudioSession::sharedInstance() {
    static AVAudioSession session;
    return session;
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
