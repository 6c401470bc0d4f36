/*
 * Fills the cell's views from its optional chapter, skipping any outlet that is already released.
 */
#include "Screens/WatchViewCell.h"

#include <string>

#include "App/Edition.h"
#include "UI/Formatting.h"
#include "UI/Services.h"

void WatchViewCell::configure() {
    const Chapter shown = chapter.value_or(Chapter{});
    if (auto label = titleLabel.lock()) {
        label->setText(shown.name.value_or(std::string{}));
    }
    if (auto label = timeLabel.lock()) {
        // A missing duration shows as 00:00; 75 seconds gives "Watch Time: 01:15".
        label->setText("Watch Time: " + timeString(shown.duration.value_or(0)));
    }
    if (auto image = thumbnailImage.lock()) {
        Services::setImage(*image, shown.thumbnail, "");
    }
    if (auto shadow = shadowView.lock()) {
        shadow->setHidden(isShadowViewHidden(currentEdition()));
    }
}
