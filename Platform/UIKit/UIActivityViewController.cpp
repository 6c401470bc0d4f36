/*
 * Builds a share panel: a bold label for each shared item, a button row for each application
 * activity, a Cancel row, and a tap recognizer on a screen-sized root. Each button and any tap
 * outside the panel go through finish, which dismisses and then calls the completion handler.
 * placePanel positions the panel when the view loads and after each layout, as a bottom sheet or
 * as a popover near its source rect.
 */
#include "UIKit/UIActivityViewController.h"

#include <algorithm>

#include "Foundation/URL.h"
#include "UIKit/UIButton.h"
#include "UIKit/UIDevice.h"
#include "UIKit/UIGestureRecognizer.h"
#include "UIKit/UILabel.h"
#include "UIKit/UIScreen.h"

namespace {

constexpr CGFloat margin = 16;
constexpr CGFloat rowHeight = 44;
constexpr CGFloat itemHeight = 24;
constexpr CGFloat popoverWidth = 320;
constexpr CGFloat sheetMaxWidth = 500;

// What a person reads for a shared item: a file's name, an address, a text.
std::string describe(const std::any& item) {
    // File URLs show their last path component and other URLs the full string; a value of any
    // other type shows "1 item".
    if (const auto* url = std::any_cast<URL>(&item)) {
        return url->isFileURL() ? url->lastPathComponent() : url->absoluteString();
    }
    if (const auto* text = std::any_cast<std::string>(&item)) {
        return *text;
    }
    return "1 item";
}

}  // namespace

UIActivityViewController::UIActivityViewController(std::vector<std::any> activityItems,
                                                   std::vector<std::string> applicationActivities)
    : items_(std::move(activityItems)), activities_(std::move(applicationActivities)) {
    // The device idiom picks the presentation style; loadView reads it to style the panel.
    const bool pad = UIDevice::current().userInterfaceIdiom() == UIUserInterfaceIdiom::pad;
    setModalPresentationStyle(pad ? UIModalPresentationStyle::popover
                                  : UIModalPresentationStyle::pageSheet);
}

bool UIActivityViewController::finish(std::optional<UIActivityType> activityType, bool completed) {
    // Returns false when not presented or already dismissing, so a second tap during dismissal
    // cannot call the handler again.
    if (!presentingViewController() || isBeingDismissed()) {
        return false;
    }
    // The strong pointer keeps the controller alive until the dismissal completion has called the
    // handler, which gets an empty third argument and a null fourth.
    auto self = std::static_pointer_cast<UIActivityViewController>(shared_from_this());
    dismiss(true, [self, activityType = std::move(activityType), completed] {
        if (self->handler_) {
            self->handler_(activityType, completed, {}, nullptr);
        }
    });
    return true;
}

void UIActivityViewController::loadView() {
    const bool popover = modalPresentationStyle() == UIModalPresentationStyle::popover;
    auto root = std::make_shared<UIView>(UIScreen::main().bounds());
    root->setAutoresizingMask(UIViewAutoresizing::flexibleWidth |
                              UIViewAutoresizing::flexibleHeight);
    // A sheet dims what it covers; a popover leaves it as it is. Either way a touch outside
    // the panel cancels.
    root->setBackgroundColor(popover ? UIColor::clear() : UIColor(0, 0, 0, 0.35));
    // Button and gesture actions capture this weak pointer, so those closures do not keep the
    // controller alive.
    const std::weak_ptr<UIActivityViewController> weakSelf =
        std::static_pointer_cast<UIActivityViewController>(shared_from_this());

    // Built at the popover's width; the rows follow the panel's width from there.
    panel_ = std::make_shared<UIView>(CGRect{0, 0, popoverWidth, 0});
    panel_->setBackgroundColor(UIColor::white());
    panel_->layer()->cornerRadius = 12;
    panel_->layer()->borderWidth = popover ? 0.5 : 0;
    panel_->layer()->borderColor = UIColor::lightGray();
    panel_->layer()->shadowOpacity = popover ? 0.2F : 0;
    panel_->layer()->shadowRadius = 12;
    // y adds up the panel's height: margin, 24 per item, half a margin, 44 per row. One item and
    // no activities give 16 + 24 + 8 + 44 = 92.
    CGFloat y = margin;
    for (const auto& item : items_) {
        auto label =
            std::make_shared<UILabel>(CGRect{margin, y, popoverWidth - 2 * margin, itemHeight});
        label->setText(describe(item));
        label->setFont(UIFont::boldSystemFont(17));
        label->setAutoresizingMask(UIViewAutoresizing::flexibleWidth);
        label->setAccessibilityIdentifier("sharedItem");
        panel_->addSubview(label);
        y += itemHeight;
    }
    y += margin / 2;
    const auto addRow = [&](const std::string& title, const std::string& identifier,
                            const std::optional<UIActivityType>& activity) {
        auto line = std::make_shared<UIView>(CGRect{0, y, popoverWidth, 0.5});
        line->setBackgroundColor(UIColor::lightGray());
        line->setAutoresizingMask(UIViewAutoresizing::flexibleWidth);
        panel_->addSubview(line);
        auto button = std::make_shared<UIButton>(CGRect{0, y, popoverWidth, rowHeight});
        button->setTitle(title, UIControlState::normal);
        button->setTitleColor(UIColor::systemBlue(), UIControlState::normal);
        button->setAccessibilityIdentifier(identifier);
        button->setAutoresizingMask(UIViewAutoresizing::flexibleWidth);
        // Only activity rows report completion; Cancel passes no type and false.
        const bool completed = activity.has_value();
        button->addAction(
            [weakSelf, activity, completed](UIControl&, const UIEvent*) {
                if (auto self = weakSelf.lock()) {
                    self->finish(activity, completed);
                }
            },
            UIControlEvents::touchUpInside);
        panel_->addSubview(button);
        y += rowHeight;
    };
    for (const auto& activity : activities_) {
        // Each activity string serves as the row's title, accessibility identifier and activity
        // type.
        addRow(activity, activity, activity);
    }
    addRow("Cancel", "cancelButton", std::nullopt);
    // The panel's frame keeps height 0 until placePanel applies this height.
    panelHeight_ = y;
    root->addSubview(panel_);

    auto outside = std::make_shared<UITapGestureRecognizer>();
    outside->addAction([weakSelf](UIGestureRecognizer& recognizer) {
        auto self = weakSelf.lock();
        // The panel is a direct subview of the root, so its frame and the tap location share the
        // root's coordinates.
        if (self && !self->panel_->frame().contains(recognizer.location(self->view().get()))) {
            self->finish(std::nullopt, false);
        }
    });
    root->addGestureRecognizer(outside);
    setView(root);
    placePanel();
}

void UIActivityViewController::viewDidLayoutSubviews() {
    UIViewController::viewDidLayoutSubviews();
    // The root resizes with its superview, so the panel is repositioned after each layout.
    placePanel();
}

void UIActivityViewController::placePanel() {
    if (!panel_) {
        return;
    }
    const CGRect bounds = view()->bounds();
    const auto popover = popoverPresentationController();
    if (!popover) {
        // A sheet rises from the bottom edge, as wide as the screen up to a reading width.
        const CGFloat width = std::min(bounds.width() - margin, sheetMaxWidth);
        panel_->setFrame({(bounds.width() - width) / 2, bounds.height() - panelHeight_ - margin / 2,
                          width, panelHeight_});
        return;
    }
    // A popover stands below its anchor where there is room, else above it, else beside.
    CGRect anchor{bounds.width() - margin, 0, 0, 0};
    if (const auto source = popover->sourceView()) {
        anchor = source->convertRectTo(popover->sourceRect(), view().get());
    }
    const CGFloat width = std::min(popoverWidth, bounds.width() - 2 * margin);
    // Centred on the anchor but kept within the margins: bounds 1024, anchor midX 1000 and width
    // 320 give 840, clamped to 688.
    const CGFloat x =
        std::clamp(anchor.midX() - width / 2, margin, bounds.width() - width - margin);
    CGFloat y = anchor.maxY() + margin / 2;
    if (y + panelHeight_ > bounds.height() - margin) {
        y = anchor.minY() - margin / 2 - panelHeight_;
    }
    // When the panel fits neither below nor above, it is centred vertically, no higher than the
    // margin.
    if (y < margin) {
        y = std::max(margin, (bounds.height() - panelHeight_) / 2);
    }
    panel_->setFrame({x, y, width, panelHeight_});
}
