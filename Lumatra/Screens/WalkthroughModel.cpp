/*
 * Builds the walkthrough's page models. The edition picks its image names, and each name is paired
 * with the settings' onboarding text at the same position.
 */
#include "Screens/WalkthroughModel.h"

#include <LumatraSettings.h>

std::vector<std::string_view> walkthroughImageNames(Edition edition) {
    switch (edition) {
        case Edition::Brisko:
            return {"walkthrough2", "walkthrough3"};
        case Edition::Celdra:
            return {"walkthrough2-celdra", "walkthrough3-celdra"};
        case Edition::Dunvar:
            return {"walkthrough1-Dunvar", "walkthrough2-Dunvar", "walkthrough3-Dunvar"};
        case Edition::Efrin:
            return {"walkthrough1-Efrin", "walkthrough2-Efrin"};
        case Edition::Avrel:
            return {"walkthrough1-Avrel", "walkthrough2-Avrel"};
        case Edition::Lumatra:
            return {"walkthrough2-lumatra", "walkthrough3-lumatra"};
        case Edition::Hesmo:
            return {"walkthrough1-Hesmo", "walkthrough2-Hesmo", "walkthrough3-Hesmo"};
        case Edition::Ivrel:
            return {"walkthrough2-Ivrel", "walkthrough3-Ivrel"};
    }
    // Reached only for an edition value outside the listed cases, and no pages are built then.
    return {};
}

std::vector<std::shared_ptr<WalkthroughModel>> walkthroughPages(Edition edition,
                                                                bool isComingFromSettingsScreen) {
    const auto images = walkthroughImageNames(edition);
    std::vector<std::shared_ptr<WalkthroughModel>> pages;
    // The settings' text table is indexed by edition and by page position, so the edition's row
    // must hold at least as many texts as there are images. For example, Dunvar has three images,
    // giving positions 0, 1 and 2. Only position 2 satisfies position + 1 == 3, so only it is
    // marked last.
    for (std::size_t position = 0; position < images.size(); ++position) {
        pages.push_back(std::make_shared<WalkthroughModel>(
            "", LumatraSettings::onboardingTexts[static_cast<std::size_t>(edition)][position],
            std::string(images[position]), position + 1 == images.size(),
            isComingFromSettingsScreen));
    }
    return pages;
}
