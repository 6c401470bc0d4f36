/*
 * Gives one main screen per Environment and works out its bounds lazily. The first bounds call
 * picks a size by device idiom and turns it to landscape if the device is held that way; setBounds
 * skips that default, and orient swaps the sides when the shape doesn't match.
 */
#include "UIKit/UIScreen.h"

#include "Dispatch/Environment.h"

#include "UIKit/UIDevice.h"

UIScreen& UIScreen::main() {
    return Environment::current().object<UIScreen>(
        [] { return std::shared_ptr<UIScreen>(new UIScreen()); });
}

CGRect UIScreen::bounds() {
    if (!set_) {
        // set_ is raised before orient runs because orient calls bounds again, which would
        // otherwise repeat this branch without end.
        set_ = true;
        switch (UIDevice::current().userInterfaceIdiom()) {
            case UIUserInterfaceIdiom::phone:
                bounds_ = {0, 0, 390, 844};
                break;
            default:
                bounds_ = {0, 0, 820, 1180};
                break;
        }
        if (UIDeviceOrientationIsLandscape(UIDevice::current().orientation())) {
            orient(true);
        }
    }
    return bounds_;
}

void UIScreen::setBounds(CGRect bounds) {
    set_ = true;
    // The origin is dropped, so the bounds always start at zero.
    bounds_ = {0, 0, bounds.width(), bounds.height()};
}

void UIScreen::orient(bool landscape) {
    CGRect b = bounds();
    bool isLandscape = b.size.width > b.size.height;
    // For example, 390x844 asked for landscape becomes 844x390; a square never swaps.
    if (isLandscape != landscape) {
        bounds_ = {0, 0, b.size.height, b.size.width};
    }
}
