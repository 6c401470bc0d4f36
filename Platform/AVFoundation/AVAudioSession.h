#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Foundation/NSError.h"

using AVAudioSessionCategory = std::string;
inline const AVAudioSessionCategory AVAudioSessionCategoryAmbient = "AVAudioSessionCategoryAmbient";
inline const AVAudioSessionCategory AVAudioSessionCategorySoloAmbient =
    "AVAudioSessionCategorySoloAmbient";
inline const AVAudioSessionCategory AVAudioSessionCategoryPlayback =
    "AVAudioSessionCategoryPlayback";

// The application's audio session. There is no audio system behind it: it keeps the category,
// and a test or driver can make it refuse changes with a given error.
class AVAudioSession {
  public:
    static AVAudioSession& sharedInstance();

    // False, with `error` set when given, when the session refuses.
    bool setCategory(const AVAudioSessionCategory& category,
                     std::shared_ptr<const NSError>* error = nullptr);
    const AVAudioSessionCategory& category() const { return category_; }

    // Simulation: the error every later setCategory fails with; none lets them succeed again.
    void setRefusal(std::shared_ptr<const NSError> error) { refusal_ = std::move(error); }

  private:
    AVAudioSession() = default;

    AVAudioSessionCategory category_ = AVAudioSessionCategorySoloAmbient;
    std::shared_ptr<const NSError> refusal_;
};
