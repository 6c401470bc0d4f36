#include "Resources/Storyboards.h"

void addHomeScenes(UIStoryboard::Definition& main) {
    for (const char* identifier : {"HomeVC", "PDFViewVC", "AuthorVC", "SocialLinksVC"}) {
        main.viewControllers[identifier] = plainScene(identifier);
    }
}
