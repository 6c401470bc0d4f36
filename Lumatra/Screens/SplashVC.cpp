/*
 * Picks the current edition's splash asset for the image outlet, then schedules the walkthrough to
 * be presented two seconds later on the main queue. The delay is counted from viewDidLoad, not
 * from the moment the screen appears.
 */
#include "Screens/SplashVC.h"

#include "Dispatch/Dispatch.h"
#include "Screens/WalkthroughVC.h"

std::string_view splashImageName(Edition edition) {
    switch (edition) {
        case Edition::Brisko:
            return "splash";
        case Edition::Celdra:
            return "celdraSplash";
        case Edition::Dunvar:
            return "splash-Dunvar";
        case Edition::Efrin:
            return "splashEfrin";
        case Edition::Avrel:
            return "splashAvrel";
        case Edition::Lumatra:
            return "splashLumatra";
        case Edition::Hesmo:
            return "splash-Hesmo";
        case Edition::Ivrel:
            return "splash-Ivrel";
    }
    // Reached only by an Edition value outside the listed cases.
    return "";
}

void SplashVC::viewDidLoad() {
    UIViewController::viewDidLoad();
    // Without the outlet the image is skipped, but the walkthrough is still scheduled.
    if (splashIV) {
        splashIV->setImage(UIImage::named(std::string(splashImageName(currentEdition()))));
    }
    // The pending presentation must not keep the screen alive.
    std::weak_ptr<SplashVC> weakSelf = std::static_pointer_cast<SplashVC>(shared_from_this());
    DispatchQueue::main().asyncAfter(DispatchTime::now() + 2.0, [weakSelf] {
        auto self = weakSelf.lock();
        if (!self) {
            return;
        }
        presentWalkthrough(*self, false);
    });
}
