#pragma once

#include <string>

class UIViewController;

class Utils {
  public:
    Utils() = delete;

    // Makes the initial screen of storyboard "Main" the root of the application's first
    // window (key or not), without animation. Nothing happens without either.
    static void setMainRootViewController();
};

// Presents the page in an in-app Safari screen from `viewController`, animated; a text
// that is not a URL opens nothing.
void openInSafari(UIViewController& viewController, const std::string& urlString);

// Ends editing in the controller's view, so the keyboard closes.
void dismissKeyboard(UIViewController& viewController);
