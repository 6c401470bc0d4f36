/*
 * Builds and runs an alert or action sheet. The constructor picks the presentation, addAction
 * collects actions, and loadView turns the title, message and actions into labels, hairlines and
 * buttons inside one or two rounded panels on a full-window AlertView. Sizing is left to layout:
 * loadView stores an arrange closure that lays out a panel at a given width and answers its
 * height, and AlertView::layoutSubviews calls it on each pass before placing the panels. Button
 * taps, and touches outside a sheet's panels, go through chooseAction, which dismisses and passes
 * the action's handler to dismiss as its completion.
 */
#include "UIKit/UIAlertController.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "UIKit/UIBarButtonItem.h"
#include "UIKit/UIButton.h"
#include "UIKit/UIDevice.h"
#include "UIKit/UILabel.h"
#include "UIKit/UIScreen.h"

UIAlertController::UIAlertController(std::optional<std::string> title,
                                     std::optional<std::string> message,
                                     UIAlertControllerStyle preferredStyle)
    : message_(std::move(message)), style_(preferredStyle) {
    // Only a present title is passed on; with none, the base controller's title is not set here.
    if (title) {
        UIViewController::setTitle(std::move(title));
    }
    // Only an action sheet on a pad becomes a popover; alerts, and sheets on a phone, cover the
    // whole screen. The choice is made once, here, and layout reads it back through
    // modalPresentationStyle().
    const bool popover = preferredStyle == UIAlertControllerStyle::actionSheet &&
                         UIDevice::current().userInterfaceIdiom() == UIUserInterfaceIdiom::pad;
    setModalPresentationStyle(popover ? UIModalPresentationStyle::popover
                                      : UIModalPresentationStyle::overFullScreen);
    setModalTransitionStyle(UIModalTransitionStyle::crossDissolve);
}

void UIAlertController::addAction(const std::shared_ptr<UIAlertAction>& action) {
    // Null actions are dropped, so later code can dereference every entry of actions_; an action
    // added twice is kept twice.
    if (action) {
        actions_.push_back(action);
    }
}

bool UIAlertController::chooseAction(const std::shared_ptr<UIAlertAction>& action) {
    // Each guard makes the call a no-op answering false: a null or disabled action, an alert that
    // is not presented or is already being dismissed, or an action that was never added.
    if (!action || !action->isEnabled() || !presentingViewController() || isBeingDismissed() ||
        std::find(actions_.begin(), actions_.end(), action) == actions_.end()) {
        return false;
    }
    // The lambda holds its own shared_ptr to the action, so the action stays alive until its
    // handler has run.
    dismiss(true, [action] {
        if (const auto& handler = action->handler()) {
            handler(action);
        }
    });
    return true;
}

bool UIAlertController::chooseAction(std::size_t index) {
    // Short-circuit: an index past the end answers false without reading actions_.
    return index < actions_.size() && chooseAction(actions_[index]);
}

namespace {

constexpr UIColor destructiveRed{1, 59.0 / 255, 48.0 / 255, 1};
constexpr UIColor hairlineGray{0.78, 0.78, 0.8, 1};
constexpr UIColor secondaryText{0.43, 0.43, 0.45, 1};

// The alert's full-window view: it places its panels for the window's size, on every layout
// pass, so that a turn of the device finds them centred (or at the bottom, or at the anchor)
// again; a touch outside the panels of an action sheet cancels it, as a tap beside the sheet
// does on the phone.
class AlertView : public UIView {
  public:
    // The view keeps a plain reference to its controller and reads its style, presentation and
    // actions on every layout pass and touch, so the controller must outlive it.
    AlertView(CGRect frame, UIAlertController& owner) : UIView(frame), owner_(owner) {}

    // The main panel: the texts and every button except an action sheet's cancel button.
    std::shared_ptr<UIView> panel;
    std::shared_ptr<UIView> cancelPanel;  // an action sheet's cancel action, apart
    // The height each panel needs at the width it is given.
    std::function<CGFloat(UIView&, CGFloat)> arrange;

    // Sizes first, then places. cancelHeight includes the 8-point gap above the cancel panel, so
    // the vertical arithmetic treats both panels as one block.
    void layoutSubviews() override {
        UIView::layoutSubviews();
        const CGRect area = bounds();
        const bool sheet = owner_.preferredStyle() == UIAlertControllerStyle::actionSheet;
        const bool popover = owner_.modalPresentationStyle() == UIModalPresentationStyle::popover;
        constexpr CGFloat gap = 8;
        // An alert is 270 wide, narrowed to stay 8 points from each edge; a full-screen sheet
        // takes the window width less both gaps, up to 400; a popover sheet is a fixed 300. A
        // 375-wide window gives an alert 270 and a sheet 359.
        CGFloat width = std::min<CGFloat>(270, area.width() - 2 * gap);
        if (sheet) {
            width = popover ? 300 : std::min<CGFloat>(area.width() - 2 * gap, 400);
        }
        const CGFloat height = arrange(*panel, width);
        const CGFloat cancelHeight = cancelPanel ? arrange(*cancelPanel, width) + gap : 0;
        CGFloat x = (area.width() - width) / 2;
        // Centred by default; for an alert this is the final position.
        CGFloat y = (area.height() - height) / 2;
        if (sheet && popover) {
            const CGRect anchor = anchorRect();
            // The popover is centred on its anchor horizontally but kept 8 points inside the
            // window; it goes below the anchor unless the block would cross the bottom margin, and
            // then above it.
            x = std::clamp(anchor.midX() - width / 2, gap, area.width() - width - gap);
            y = anchor.maxY() + gap;
            if (y + height + cancelHeight > area.height() - gap) {
                y = anchor.minY() - gap - height - cancelHeight;
            }
            // std::max keeps clamp's upper bound at or above its lower one, so a block taller than
            // the window is pinned to the top margin.
            y = std::clamp(y, gap, std::max(gap, area.height() - height - cancelHeight - gap));
        } else if (sheet) {
            // A full-screen sheet rests on the bottom margin: with a 667-high window, a 200-high
            // panel and a 57-high cancel button (cancelHeight 65), y is 667 - 8 - 65 - 200 = 394.
            y = area.height() - gap - cancelHeight - height;
        }
        panel->setFrame({x, y, width, height});
        if (cancelPanel) {
            // The gap counted into cancelHeight is taken back out, so the cancel panel gets
            // exactly the height arrange answered.
            cancelPanel->setFrame({x, y + height + gap, width, cancelHeight - gap});
        }
    }

    std::string dumpKind() const override { return "UIAlertControllerView"; }

    // Alerts hand touches to UIView unchanged; only an action sheet treats a touch outside its
    // panels as a cancel.
    void touchesEnded(const UITouchSet& touches, const UIEvent& event) override {
        if (owner_.preferredStyle() != UIAlertControllerStyle::actionSheet || touches.empty()) {
            UIView::touchesEnded(touches, event);
            return;
        }
        // Only the first touch is tested; one that ended inside either panel is ignored.
        const CGPoint at = touches.front()->location(this);
        for (const auto& shown : {panel, cancelPanel}) {
            if (shown && shown->frame().contains(at)) {
                return;
            }
        }
        // The first cancel-style action is chosen, the same one loadView puts in the cancel panel;
        // a sheet without one ignores the touch. chooseAction still applies its checks, so a
        // disabled cancel action does not dismiss.
        for (const auto& action : owner_.actions()) {
            if (action->style() == UIAlertActionStyle::cancel) {
                owner_.chooseAction(action);
                return;
            }
        }
    }

  private:
    // Where a popover points, in this view's coordinates.
    CGRect anchorRect() const {
        // A sourceView comes first, then the bar button item's view; with neither, a zero-size
        // rectangle at this view's centre.
        auto popover = owner_.popoverPresentationController();
        std::shared_ptr<UIView> source = popover ? popover->sourceView() : nullptr;
        if (popover && !source) {
            if (auto item = popover->barButtonItem()) {
                source = item->view();
            }
        }
        if (!source) {
            return {bounds().midX(), bounds().midY(), 0, 0};
        }
        // sourceRect applies only to an explicit sourceView; a bar button item uses its view's
        // bounds, and an empty sourceRect also falls back to the bounds. The result is converted
        // into this view's coordinates to match the frames set in layoutSubviews.
        const CGRect rect = popover->sourceView() ? popover->sourceRect() : source->bounds();
        return source->convertRectTo(rect.isEmpty() ? source->bounds() : rect, this);
    }

    UIAlertController& owner_;
};

// A separator drawn under the buttons; it takes no touches.
std::shared_ptr<UIView> hairline() {
    auto line = std::make_shared<UIView>();
    line->setBackgroundColor(hairlineGray);
    line->setUserInteractionEnabled(false);
    return line;
}

}  // namespace

// Builds the content for the actions added so far; actions added later get no button. Frames are
// left to AlertView's layout pass through the arrange closure.
void UIAlertController::loadView() {
    constexpr CGFloat margin = 16;
    const bool sheet = style_ == UIAlertControllerStyle::actionSheet;
    const bool popover = modalPresentationStyle() == UIModalPresentationStyle::popover;
    // The same height serves the sheet's separate cancel button.
    const CGFloat buttonHeight = sheet ? 57 : 44;

    auto root = std::make_shared<AlertView>(UIScreen::main().bounds(), *this);
    root->setBackgroundColor(popover ? UIColor(0, 0, 0, 0.1) : UIColor(0, 0, 0, 0.4));
    // Each panel is added to root as it is made, so the cancel panel, made later, lies above the
    // main one.
    auto makePanel = [&root] {
        auto panel = std::make_shared<UIView>();
        panel->setBackgroundColor(UIColor(0.97, 0.97, 0.97, 1));
        panel->layer()->cornerRadius = 14;
        panel->setClipsToBounds(true);
        root->addSubview(panel);
        return panel;
    };
    root->panel = makePanel();

    // The title and the message, wrapped to as many lines as they take.
    std::vector<std::shared_ptr<UILabel>> texts;
    // Title first, then message; a missing or empty string makes no label, so texts holds zero to
    // two labels in that order, which arrange's spacing relies on.
    for (const auto& [text, isTitle] : {std::pair{title(), true}, std::pair{message_, false}}) {
        if (!text || text->empty()) {
            continue;
        }
        auto label = std::make_shared<UILabel>();
        label->setText(*text);
        label->setNumberOfLines(0);
        label->setLineBreakMode(NSLineBreakMode::byWordWrapping);
        label->setTextAlignment(NSTextAlignment::center);
        if (sheet) {
            // In a sheet both texts are 13-point grey, the title only bolder; an alert's title is
            // larger at 17.
            label->setFont(isTitle ? UIFont(".SFUI-Semibold", 13) : UIFont::systemFont(13));
            label->setTextColor(secondaryText);
        } else {
            label->setFont(isTitle ? UIFont(".SFUI-Semibold", 17) : UIFont::systemFont(13));
        }
        root->panel->addSubview(label);
        texts.push_back(label);
    }

    // One button per action; an alert of two shows them side by side, the cancel action on
    // the leading side; otherwise they stack, the cancel action last (in a panel of its own
    // for an action sheet).
    std::weak_ptr<UIAlertController> weakSelf =
        std::static_pointer_cast<UIAlertController>(shared_from_this());
    // Buttons capture the controller and the action weakly, so their closures make no ownership
    // cycle; a tap after either is freed does nothing. shared_from_this above requires the
    // controller to be owned by a shared_ptr when loadView runs.
    auto makeButton = [&](const std::shared_ptr<UIAlertAction>& action) {
        auto button = std::make_shared<UIButton>(UIButtonType::system);
        button->setTitle(action->title(), UIControlState::normal);
        const bool cancel = action->style() == UIAlertActionStyle::cancel;
        const bool preferred = action == preferred_;
        // Semibold when exactly one holds: a cancel action is bold unless it is also preferred,
        // and a preferred non-cancel action is bold.
        button->titleLabel()->setFont(cancel != preferred
                                          ? UIFont(".SFUI-Semibold", sheet ? 20 : 17)
                                          : UIFont::systemFont(sheet ? 20 : 17));
        button->setTitleColor(action->style() == UIAlertActionStyle::destructive
                                  ? destructiveRed
                                  : UIColor::systemBlue(),
                              UIControlState::normal);
        // The button takes the action's enabled state as of this build; chooseAction rechecks
        // isEnabled at tap time.
        button->setEnabled(action->isEnabled());
        std::weak_ptr<UIAlertAction> weakAction = action;
        button->addAction(
            [weakSelf, weakAction](UIControl& /*sender*/, const UIEvent* /*event*/) {
                auto self = weakSelf.lock();
                auto chosen = weakAction.lock();
                if (self && chosen) {
                    self->chooseAction(chosen);
                }
            },
            UIControlEvents::touchUpInside);
        return button;
    };
    std::vector<std::shared_ptr<UIAlertAction>> ordered;
    std::shared_ptr<UIAlertAction> cancelAction;
    // Only the first cancel-style action is pulled out; further cancel actions keep their places
    // among the others.
    for (const auto& action : actions_) {
        if (action->style() == UIAlertActionStyle::cancel && !cancelAction) {
            cancelAction = action;
        } else {
            ordered.push_back(action);
        }
    }
    // Exactly two actions on an alert, counted before the cancel action moves. Cancel and OK give
    // [Cancel, OK] side by side; Cancel, Save and Delete give [Save, Delete, Cancel] stacked.
    const bool sideBySide = !sheet && actions_.size() == 2;
    // A sheet keeps its cancel action out of ordered; it gets its own panel below.
    if (cancelAction && !sheet) {
        ordered.insert(sideBySide ? ordered.begin() : ordered.end(), cancelAction);
    }
    // The hairlines between the buttons, under them; the buttons come last.
    std::vector<std::shared_ptr<UIView>> lines;
    // Hairlines are added before the buttons, so every button draws over its line.
    for (std::size_t i = 0; i < ordered.size(); ++i) {
        lines.push_back(hairline());
        root->panel->addSubview(lines.back());
    }
    if (sideBySide) {
        lines.push_back(hairline());
        root->panel->addSubview(lines.back());
    }

    std::vector<std::shared_ptr<UIButton>> buttons;
    for (const auto& action : ordered) {
        buttons.push_back(makeButton(action));
        root->panel->addSubview(buttons.back());
    }
    std::shared_ptr<UIButton> cancelButton;
    // The cancel button is the only subview of this white panel, and arrange recognises the panel
    // by being that button's parent.
    if (cancelAction && sheet) {
        root->cancelPanel = makePanel();
        root->cancelPanel->setBackgroundColor(UIColor::white());
        cancelButton = makeButton(cancelAction);
        root->cancelPanel->addSubview(cancelButton);
    }
    root->arrange = [texts, buttons, lines, cancelButton, sideBySide, buttonHeight](
                        UIView& panel, CGFloat width) -> CGFloat {
        // Given the cancel panel, arrange fills it with the single button and answers
        // buttonHeight; any other panel is the main one.
        if (cancelButton && cancelButton->superview().get() == &panel) {
            cancelButton->setFrame({0, 0, width, buttonHeight});
            return buttonHeight;
        }
        // 20 points above the texts when there are any, 4 between title and message, 20 after the
        // last; a 20-high title and a 36-high message start the buttons at 20 + 20 + 4 + 36 + 20 =
        // 100.
        CGFloat y = texts.empty() ? 0 : 20;
        for (std::size_t i = 0; i < texts.size(); ++i) {
            const CGFloat textWidth = width - 2 * margin;
            // Label heights are rounded up to whole points.
            const CGFloat height = std::ceil(texts[i]->intrinsicHeight(textWidth));
            texts[i]->setFrame({margin, y, textWidth, height});
            y += height + (i + 1 < texts.size() ? 4 : 20);
        }
        constexpr CGFloat line = 0.5;
        // Two buttons share one row, half the width each, with a line along the top and one
        // between them; the panel ends at the row's bottom.
        if (sideBySide) {
            lines[0]->setFrame({0, y, width, line});
            lines[1]->setFrame({width / 2, y, line, buttonHeight});
            buttons[0]->setFrame({0, y, width / 2, buttonHeight});
            buttons[1]->setFrame({width / 2, y, width / 2, buttonHeight});
            return y + buttonHeight;
        }
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            // Each stacked button has a line on its top edge; the first is hidden when there is no
            // text, so the panel does not open with a line.
            lines[i]->setHidden(i == 0 && texts.empty());
            lines[i]->setFrame({0, y, width, line});
            buttons[i]->setFrame({0, y, width, buttonHeight});
            y += buttonHeight;
        }
        // Three stacked alert buttons under a 100-point text block give a panel 100 + 3 × 44 = 232
        // high.
        return y;
    };
    setView(root);
}

// Linear search: the first match wins when titles repeat, and an untitled action never matches.
std::shared_ptr<UIAlertAction> UIAlertController::action(const std::string& title) const {
    for (const auto& a : actions_) {
        if (a->title() == title) {
            return a;
        }
    }
    return nullptr;
}

// Adds the style, the message if any, and every action's title in order as one actions=[...]
// entry; an untitled action shows as "".
void UIAlertController::dumpState(std::vector<std::string>& parts) const {
    UIViewController::dumpState(parts);
    parts.emplace_back(style_ == UIAlertControllerStyle::alert ? "alert" : "actionSheet");
    if (message_) {
        parts.push_back("message=\"" + *message_ + "\"");
    }
    std::string list = "actions=[";
    for (std::size_t i = 0; i < actions_.size(); ++i) {
        if (i > 0) {
            list += ", ";
        }
        list += '"' + actions_[i]->title().value_or("") + '"';
    }
    parts.push_back(list + "]");
}
