#pragma once

#include "UIKit/UIStoryboard.h"

// The storyboards' scenes, one file per group of screens. Each adds its scenes (and the nibs
// its cells load from) to the storyboard "Main" being assembled, and registers any storyboard
// of its own.
void addHomeScenes(UIStoryboard::Definition& main);       // home, handbook, author, social links
void addStreamingScenes(UIStoryboard::Definition& main);  // the streaming player
void addOfflineScenes(UIStoryboard::Definition& main);    // the offline player
void addLaunchScenes(UIStoryboard::Definition& main);     // splash, onboarding, settings

// The storyboard that the scene configuration names: its first screen is the splash.
extern const char* const launchStoryboardName;

// The view, given the accessibility identifier that tests and the console find it by.
template <class View>
std::shared_ptr<View> identified(std::shared_ptr<View> view, const std::string& identifier) {
    view->setAccessibilityIdentifier(identifier);
    return view;
}
