#include "Resources/Storyboards.h"

void addStreamingScenes(UIStoryboard::Definition& main) {
    for (const char* identifier : {"VideoPlayerVC"}) {
        main.viewControllers[identifier] = plainScene(identifier);
    }
}
