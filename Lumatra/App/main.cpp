#include <memory>

#include "App/AppDelegate.h"
#include "Resources/ApplicationResources.h"
#include "UIKit/UIApplicationMain.h"

int main(int argc, char** argv) {
    registerApplicationResources();
    return UIApplicationMain(argc, argv, [] { return std::make_shared<AppDelegate>(); });
}
