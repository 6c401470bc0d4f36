#include "SafariServices/SFSafariViewController.h"

void SFSafariViewController::dumpState(std::vector<std::string>& parts) const {
    UIViewController::dumpState(parts);
    parts.push_back("url=\"" + url_.absoluteString() + "\"");
}
