#include <memory>
#include <vector>

#include "App/DeviceIdiom.h"
#include "Resources/Storyboards.h"
#include "Screens/VideoPreviewCell.h"
#include "UI/Theme.h"
#include "UI/ViewHelpers.h"
#include "UIKit/UIColor.h"
#include "UIKit/UIFont.h"
#include "UIKit/UINib.h"

namespace {

// The nib "VideoPreviewCell": a card (the shadow view) behind a row holding the thumbnail
// and a column of the name and the duration.
std::vector<std::shared_ptr<UIView>> buildVideoPreviewCell() {
    const bool phone = deviceIdiom() == UIUserInterfaceIdiom::phone;
    auto cell = std::make_shared<VideoPreviewCell>(UITableViewCellStyle::default_,
                                                   VideoPreviewCell::nibName);
    cell->setFrame({0, 0, 375, phone ? 92.0 : 140.0});
    cell->setSelectionStyle(UITableViewCellSelectionStyle::none);
    cell->setBackgroundColor(UIColor::clear());
    UIView& content = *cell->contentView();

    auto shadow = std::make_shared<UIView>();
    shadow->setBackgroundColor(UIColor::white());
    setCornerRadiusView(*shadow, 8);
    setShadowColor(*shadow, UIColor::black());
    setShadowOpacity(*shadow, 0.15F);
    setShadowOffset(*shadow, {0, 2});
    setShadowRadius(*shadow, 4);
    content.addSubview(shadow);
    anchor(*shadow, content.topAnchor(), content.leadingAnchor(), content.bottomAnchor(),
           content.trailingAnchor(), {6, 12, 6, 12});

    auto thumbnail = std::make_shared<UIImageView>();
    thumbnail->setContentMode(UIViewContentMode::scaleAspectFill);
    thumbnail->setClipsToBounds(true);
    setCornerRadiusView(*thumbnail, 6);
    thumbnail->setAccessibilityIdentifier("thumbnailIV");
    anchor(*thumbnail, std::nullopt, std::nullopt, std::nullopt, std::nullopt, {},
           phone ? CGSize{112, 64} : CGSize{192, 108});

    auto title = std::make_shared<UILabel>();
    title->setFont(UIFont::named("OpenSans-SemiBold", phone ? 15 : 21)
                       .value_or(UIFont::boldSystemFont(phone ? 15 : 21)));
    title->setTextColor(Theme::primaryDarkTextColor());
    title->setNumberOfLines(2);
    title->setAccessibilityIdentifier("tilteLabel");

    auto time = std::make_shared<UILabel>();
    time->setFont(UIFont::systemFont(phone ? 13 : 17));
    time->setTextColor(UIColor::darkGray());
    time->setAccessibilityIdentifier("timeLabel");

    auto texts = std::make_shared<UIStackView>();
    texts->setAxis(UILayoutConstraintAxis::vertical);
    texts->setSpacing(4);
    texts->setArrangedSubviews({title, time});

    auto stack = std::make_shared<UIStackView>();
    stack->setSpacing(12);
    stack->setArrangedSubviews({thumbnail, texts});
    stack->setAccessibilityIdentifier("mainStackView");
    content.addSubview(stack);
    anchor(*stack, content.topAnchor(), content.leadingAnchor(), content.bottomAnchor(),
           content.trailingAnchor(), {12, 22, 12, 22});

    cell->tilteLabel = title;
    cell->timeLabel = time;
    cell->mainStackView = stack;
    cell->thumbnailIV = thumbnail;
    cell->shadowView = shadow;
    return {cell};
}

}  // namespace

void addStreamingScenes(UIStoryboard::Definition& main) {
    for (const char* identifier : {"VideoPlayerVC"}) {
        main.viewControllers[identifier] = plainScene(identifier);
    }
    UINib::registerNib(VideoPreviewCell::nibName, buildVideoPreviewCell);
}
