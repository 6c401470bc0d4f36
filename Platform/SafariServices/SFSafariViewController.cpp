#include "SafariServices/SFSafariViewController.h"

#include "UIKit/UIButton.h"
#include "UIKit/UIScreen.h"

namespace {

constexpr CGFloat barHeight = 44;

}  // namespace

void SFSafariViewController::loadView() {
    auto root = std::make_shared<UIView>(UIScreen::main().bounds());
    auto bar = std::make_shared<UIView>(CGRect{0, 0, root->bounds().width(), barHeight});
    bar->setAutoresizingMask(UIViewAutoresizing::flexibleWidth);
    doneButton_ = std::make_shared<UIButton>(UIButtonType::system);
    doneButton_->setTitle("Done", UIControlState::normal);
    doneButton_->setAccessibilityIdentifier("Done");
    doneButton_->setFrame({8, 0, 64, barHeight});
    std::weak_ptr<UIViewController> weakSelf = weak_from_this();
    doneButton_->addAction(
        [weakSelf](UIControl&, const UIEvent*) {
            if (auto self = weakSelf.lock()) {
                self->dismiss(true);
            }
        },
        UIControlEvents::touchUpInside);
    bar->addSubview(doneButton_);
    root->addSubview(bar);
    setView(root);
}

void SFSafariViewController::dumpState(std::vector<std::string>& parts) const {
    UIViewController::dumpState(parts);
    parts.push_back("url=\"" + url_.absoluteString() + "\"");
}
