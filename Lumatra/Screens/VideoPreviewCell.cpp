/*
 * Fills one row of a chapter list. configure writes a chapter's name, duration, thumbnail,
 * edition-dependent shadow and stack layout into the outlets. dequeue takes a reused cell from the
 * table, stores the chapter in it and then calls configure.
 */
#include "Screens/VideoPreviewCell.h"

#include "App/DeviceIdiom.h"
#include "App/Edition.h"
#include "UI/Formatting.h"
#include "UI/Services.h"
#include "UIKit/UIDevice.h"

void VideoPreviewCell::configure() {
    // An unset chapter becomes an empty one, so the name shows blank and the duration shows as
    // timeString(0).
    const Chapter shown = chapter.value_or(Chapter{});
    if (auto label = tilteLabel.lock()) {
        label->setText(shown.name.value_or(""));
    }
    if (auto label = timeLabel.lock()) {
        label->setText(timeString(shown.duration.value_or(0)));
    }
    if (auto imageView = thumbnailIV.lock()) {
        Services::setImage(*imageView, shown.thumbnail, "");
    }
    if (auto shadow = shadowView.lock()) {
        shadow->setHidden(isShadowViewHidden(currentEdition()));
    }
    if (auto stack = mainStackView.lock()) {
        // Only an iPad held in landscape stacks thumbnail and text vertically. A phone, or an iPad
        // in portrait or lying face up or down, keeps them side by side.
        const bool stacked = deviceIdiom() == UIUserInterfaceIdiom::pad &&
                             UIDeviceOrientationIsLandscape(UIDevice::current().orientation());
        stack->setAxis(stacked ? UILayoutConstraintAxis::vertical
                               : UILayoutConstraintAxis::horizontal);
        stack->setAlignment(UIStackViewAlignment::leading);
    }
    layoutIfNeeded();
}

std::shared_ptr<UITableViewCell> VideoPreviewCell::dequeue(UITableView& tableView,
                                                           const IndexPath& indexPath,
                                                           Chapter chapter) {
    // The cast yields null when the table hands back a cell of another class for this identifier;
    // the chapter is then dropped.
    auto cell = std::dynamic_pointer_cast<VideoPreviewCell>(
        tableView.dequeueReusableCell(nibName, indexPath));
    if (!cell) {
        return std::make_shared<UITableViewCell>();
    }
    cell->chapter = std::move(chapter);
    cell->configure();
    return cell;
}
