/*
 * Gives null when the application's delegate does not derive from DownloadsHost.
 */
#include "Downloads/DownloadsHost.h"

#include "UIKit/UIApplication.h"

std::shared_ptr<DownloadsHost> DownloadsHost::ofApplication() {
    return std::dynamic_pointer_cast<DownloadsHost>(UIApplication::shared().delegate());
}
