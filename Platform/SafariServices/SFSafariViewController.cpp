/*
 * Builds an in-app browser screen in code: a full-screen root holding a web view below a fixed
 * bar, a hidden failure label over the web view, and the bar with Done and the page's host.
 * loadView makes these views and hands the label to a FailureReporter, which the web view calls as
 * navigation starts and fails. viewDidLoad then starts the load, so it relies on loadView having
 * filled webView_. The controller keeps the button, the web view and the reporter in its own
 * members.
 */
#include "SafariServices/SFSafariViewController.h"

#include "Foundation/NSError.h"
#include "Foundation/URLRequest.h"
#include "UIKit/UIButton.h"
#include "UIKit/UILabel.h"
#include "UIKit/UIScreen.h"
#include "WebKit/WKWebView.h"

namespace {

// The web view and the failure label start below the bar. The Done button and host label are inset
// 8 points from its top and bottom, so each is 40 points tall.
constexpr CGFloat barHeight = 56;
constexpr CGFloat margin = 12;
constexpr CGFloat doneWidth = 64;

// Says why the page could not be shown, in the browser's own view, as a browser does.
class FailureReporter : public WKNavigationDelegate {
  public:
    // Holds the label weakly because the view hierarchy owns it; once the label is gone, each
    // callback does nothing.
    explicit FailureReporter(std::weak_ptr<UILabel> label) : label_(std::move(label)) {}

    // A new load hides any message left over from a failed one.
    void didStartProvisionalNavigation(WKWebView&, const std::shared_ptr<WKNavigation>&) override {
        show(std::nullopt);
    }
    void didFail(WKWebView&, const std::shared_ptr<WKNavigation>&, const NSError& error) override {
        show(error.localizedDescription());
    }
    void didFailProvisionalNavigation(WKWebView&, const std::shared_ptr<WKNavigation>&,
                                      const NSError& error) override {
        show(error.localizedDescription());
    }

  private:
    void show(const std::optional<std::string>& why) {
        if (const auto label = label_.lock()) {
            // The empty text goes with hiding. With a reason, the label shows the fixed sentence,
            // a line break, then the error's own description.
            label->setText(why ? "The page cannot be opened.\n" + *why : "");
            label->setHidden(!why);
        }
    }

    std::weak_ptr<UILabel> label_;
};

}  // namespace

SFSafariViewController::SFSafariViewController(URL url) : url_(std::move(url)) {
    setModalPresentationStyle(UIModalPresentationStyle::fullScreen);
}

void SFSafariViewController::loadView() {
    namespace Resize = UIViewAutoresizing;
    auto root = std::make_shared<UIView>(UIScreen::main().bounds());
    root->setBackgroundColor(UIColor::white());
    root->setAutoresizingMask(Resize::flexibleWidth | Resize::flexibleHeight);
    const CGFloat width = root->bounds().width();

    webView_ = std::make_shared<WKWebView>(
        CGRect{0, barHeight, width, root->bounds().height() - barHeight});
    webView_->setAutoresizingMask(Resize::flexibleWidth | Resize::flexibleHeight);
    webView_->setAccessibilityIdentifier("webView");
    root->addSubview(webView_);
    // Added after the web view so it lies above it, inset 24 points on each side and 40 points
    // below the bar.
    auto failure = std::make_shared<UILabel>(CGRect{24, barHeight + 40, width - 48, 120});
    failure->setNumberOfLines(0);
    failure->setTextAlignment(NSTextAlignment::center);
    failure->setTextColor(UIColor::darkGray());
    failure->setAutoresizingMask(Resize::flexibleWidth);
    failure->setAccessibilityIdentifier("failureLabel");
    failure->setHidden(true);
    root->addSubview(failure);
    navigationDelegate_ = std::make_shared<FailureReporter>(failure);
    webView_->setNavigationDelegate(navigationDelegate_);

    auto bar = std::make_shared<UIView>(CGRect{0, 0, width, barHeight});
    bar->setBackgroundColor(UIColor::white(0.97));
    bar->setAutoresizingMask(Resize::flexibleWidth);
    auto line = std::make_shared<UIView>(CGRect{0, barHeight - 0.5, width, 0.5});
    line->setBackgroundColor(UIColor::lightGray());
    line->setAutoresizingMask(Resize::flexibleWidth);
    bar->addSubview(line);
    doneButton_ = std::make_shared<UIButton>(UIButtonType::system);
    doneButton_->setTitle("Done", UIControlState::normal);
    doneButton_->setTitleColor(UIColor::systemBlue(), UIControlState::normal);
    doneButton_->setAccessibilityIdentifier("doneButton");
    doneButton_->setFrame({margin, 8, doneWidth, barHeight - 16});
    // The action is owned by the button, which the controller keeps, so it captures the controller
    // weakly to avoid keeping it alive. If the controller is not owned by a shared_ptr, the lock
    // fails and a tap does nothing.
    std::weak_ptr<UIViewController> weakSelf = weak_from_this();
    doneButton_->addAction(
        [weakSelf](UIControl&, const UIEvent*) {
            if (auto self = weakSelf.lock()) {
                self->dismiss(true);
            }
        },
        UIControlEvents::touchUpInside);
    bar->addSubview(doneButton_);
    // The page's host, centred between the Done button and its mirror image.
    const CGFloat side = margin + doneWidth + margin;
    auto host = std::make_shared<UILabel>(CGRect{side, 8, width - 2 * side, barHeight - 16});
    // An address with no host shows in full instead.
    host->setText(url_.host().empty() ? url_.absoluteString() : url_.host());
    host->setFont(UIFont::boldSystemFont(15));
    host->setTextAlignment(NSTextAlignment::center);
    host->setAutoresizingMask(Resize::flexibleWidth);
    host->setAccessibilityIdentifier("hostLabel");
    bar->addSubview(host);
    // Added last, so the bar sits above the web view and the failure label.
    root->addSubview(bar);
    setView(root);
}

void SFSafariViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    webView_->load(URLRequest(url_));
}

void SFSafariViewController::dumpState(std::vector<std::string>& parts) const {
    UIViewController::dumpState(parts);
    parts.push_back("url=\"" + url_.absoluteString() + "\"");
}
