/*
 * Chooses the media engine for the current environment. current() makes the default on first use
 * and keeps it in the environment's slot, and install() replaces it. makeDefault() asks a loadable
 * module for an engine, falling back to one that fails every asset, item and file check with the
 * reason.
 */
#include "AVFoundation/AVMediaEngine.h"

#include "Dispatch/Environment.h"

#include <string>

#include "AVFoundation/AVAsset.h"
#include "AVFoundation/AVPlayer.h"
#include "AVFoundation/AVPlayerItem.h"
#include "Dispatch/Dispatch.h"
#include "Foundation/LoadableModule.h"

namespace {

// The environment's engine: the installed one, else the default made on first use.
std::shared_ptr<AVMediaEngine>& installed() {
    // The slot lives in the environment, so each environment keeps its own engine; it starts
    // empty.
    return Environment::current().object<std::shared_ptr<AVMediaEngine>>(
        [] { return std::make_shared<std::shared_ptr<AVMediaEngine>>(); });
}

// Stands in for an engine whose module cannot be loaded: every asset fails to load with the
// reason, and so every item fails, as media that cannot be opened does.
class UnavailableMediaEngine final : public AVMediaEngine {
  public:
    explicit UnavailableMediaEngine(const std::string& reason)
        : error_(describedError(AVFoundationErrorDomain, AVErrorUnknown,
                                "The media engine is not available (" + reason + ").")) {}

    void loadAsset(const std::shared_ptr<AVURLAsset>& asset) override {
        // The asset is captured by shared pointer, so it stays alive until it is told of the
        // failure on a later turn of the main queue.
        DispatchQueue::main().async([asset, error = error_] { asset->failLoading(error); });
    }
    void attachItem(const std::shared_ptr<AVPlayerItem>& item) override {
        const std::weak_ptr<AVPlayerItem> weakItem = item;
        // The item fails only after its asset's load has failed; the weak pointer lets an item
        // that goes away meanwhile be skipped.
        item->asset()->loadValuesAsynchronously({"playable"}, [weakItem, error = error_] {
            if (auto item = weakItem.lock()) {
                item->setStatus(AVPlayerItemStatus::failed, error);
            }
        });
    }
    void seek(const std::shared_ptr<AVPlayer>& player, const AVSeekRequest& request) override {
        // Seeks still answer, so whatever waits on finishSeek is released.
        DispatchQueue::main().async([weakPlayer = std::weak_ptr(player), id = request.id] {
            if (auto player = weakPlayer.lock()) {
                player->finishSeek(id);
            }
        });
    }

    std::shared_ptr<const NSError> checkMediaFile(const std::string& /*path*/) override {
        return error_;
    }

  private:
    std::shared_ptr<const NSError> error_;
};

}  // namespace

std::shared_ptr<AVMediaEngine> AVMediaEngine::current() {
    auto& engine = installed();
    // Installing null empties the slot, so the next call builds a fresh default.
    if (!engine) {
        engine = makeDefault();
    }
    return engine;
}

void AVMediaEngine::install(std::shared_ptr<AVMediaEngine> engine) {
    installed() = std::move(engine);
}

std::shared_ptr<AVMediaEngine> AVMediaEngine::makeDefault(const std::string& moduleFileName) {
    auto make = loadModuleFunction<AVMediaEngineMaker>(
        moduleFileName, "AVFoundationMakeMediaEngine",
        reinterpret_cast<const void*>(&AVMediaEngine::makeDefault));
    std::shared_ptr<AVMediaEngine> engine;
    if (make) {
        make.value()(&engine);
    }
    // A module whose function leaves the engine null gives an empty reason; a module that could
    // not be loaded gives the loader's description.
    if (!engine) {
        engine = std::make_shared<UnavailableMediaEngine>(
            make ? std::string() : make.error()->localizedDescription());
    }
    return engine;
}
