#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "App/Edition.h"

// One page of the onboarding walkthrough.
class WalkthroughModel {
  public:
    WalkthroughModel(std::string title, std::string subTitle, std::string image, bool isLastScreen,
                     bool isComingfromSettingsScreen)
        : title(std::move(title)),
          subTitle(std::move(subTitle)),
          image(std::move(image)),
          isLastScreen(isLastScreen),
          isComingfromSettingsScreen(isComingfromSettingsScreen) {}

    std::string title;
    std::string subTitle;
    std::string image;  // the name of the page's image asset
    bool isLastScreen = false;
    // The walkthrough's flag as it was when the pages were built.
    bool isComingfromSettingsScreen = false;
};

// The image assets of the edition's pages, in page order (two or three pages).
std::vector<std::string_view> walkthroughImageNames(Edition edition);

// The edition's pages: empty titles, the build's page texts, the last page marked.
std::vector<std::shared_ptr<WalkthroughModel>> walkthroughPages(Edition edition,
                                                                bool isComingFromSettingsScreen);
