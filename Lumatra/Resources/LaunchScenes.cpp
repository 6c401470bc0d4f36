#include "Resources/Storyboards.h"

void addLaunchScenes(UIStoryboard::Definition& main) {
    for (const char* identifier : {"SettingVC"}) {
        main.viewControllers[identifier] = plainScene(identifier);
    }
}
