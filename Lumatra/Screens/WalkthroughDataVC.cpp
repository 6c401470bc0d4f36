/*
 * Shows one walkthrough page from its model. viewDidLoad writes the model's texts and image into
 * the outlets and fits the image to the device, and a rotation fits it again. The last page's
 * button either dismisses back to settings or replaces the root with the main screen. The model
 * must be set before the view loads, because configure reads it without a check.
 */
#include "Screens/WalkthroughDataVC.h"

#include "App/DeviceIdiom.h"
#include "UI/Utils.h"

void WalkthroughDataVC::viewDidLoad() {
    UIViewController::viewDidLoad();
    configure();
    updateImageContentMode();
}

// Outlets that are not connected are skipped. The button shows only on the page marked last, and
// its title depends on whether the walkthrough was opened from settings.
void WalkthroughDataVC::configure() {
    if (auto label = titleLabel.lock()) {
        label->setText(model->title);
    }
    if (auto label = subTitleLabel.lock()) {
        label->setText(model->subTitle);
    }
    if (auto image = imageView.lock()) {
        image->setImage(UIImage::named(model->image));
    }
    if (auto button = getStartedButton.lock()) {
        button->setHidden(!model->isLastScreen);
        button->setTitle(model->isComingfromSettingsScreen ? "GO BACK" : "Let\u2019s Get Started",
                         UIControlState::normal);
    }
}

// A phone in landscape fits the whole image, while in portrait it fills the view and crops. An
// iPad always fits, and any other idiom keeps the storyboard's mode.
void WalkthroughDataVC::updateImageContentMode() {
    auto image = imageView.lock();
    if (!image) {
        return;
    }
    switch (deviceIdiom()) {
        case UIUserInterfaceIdiom::phone:
            // The device's own orientation: a phone lying flat keeps the portrait fill.
            image->setContentMode(UIDeviceOrientationIsLandscape(UIDevice::current().orientation())
                                      ? UIViewContentMode::scaleAspectFit
                                      : UIViewContentMode::scaleAspectFill);
            break;
        case UIUserInterfaceIdiom::pad:
            image->setContentMode(UIViewContentMode::scaleAspectFit);
            break;
        default:
            break;  // as the storyboard set it
    }
}

void WalkthroughDataVC::viewWillTransition(
    CGSize size, const std::shared_ptr<UIViewControllerTransitionCoordinator>& coordinator) {
    UIViewController::viewWillTransition(size, coordinator);
    // A weak pointer keeps the animation block from holding the page alive. Running inside the
    // rotation's animation makes the content mode change together with the new size.
    std::weak_ptr<WalkthroughDataVC> weakSelf =
        std::static_pointer_cast<WalkthroughDataVC>(shared_from_this());
    coordinator->animate(nullptr, [weakSelf](const UIViewControllerTransitionCoordinatorContext&) {
        if (auto self = weakSelf.lock()) {
            self->updateImageContentMode();
        }
    });
}

void WalkthroughDataVC::getStarted(UIButton& /*sender*/) {
    if (model->isComingfromSettingsScreen) {
        dismiss(true);  // back to the settings screen; nothing is logged
        return;
    }
    // Replacing the root ends the onboarding, and the event is logged only on this path.
    Utils::setMainRootViewController();
    logEditionEvent(EventSuffix::getStarted);
}
