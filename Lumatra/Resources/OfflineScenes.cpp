#include "Resources/Storyboards.h"

void addOfflineScenes(UIStoryboard::Definition& main) {
    for (const char* identifier : {"DownloadedVideoPlayerVC"}) {
        main.viewControllers[identifier] = plainScene(identifier);
    }
}
