/*
 * Maps idiom names both ways through one table and implements the per-environment device. The
 * idiom becomes fixed at its first read, after which setting it fails; orientation changes turn
 * the main screen and then call observers held through weak pointers to the tokens callers keep.
 */
#include "UIKit/UIDevice.h"

#include "Dispatch/Environment.h"

#include "UIKit/UIScreen.h"

namespace {

struct IdiomName {
    UIUserInterfaceIdiom idiom;
    const char* name;
};

constexpr IdiomName idiomNames[] = {
    {UIUserInterfaceIdiom::unspecified, "unspecified"},
    {UIUserInterfaceIdiom::phone, "phone"},
    {UIUserInterfaceIdiom::pad, "pad"},
    {UIUserInterfaceIdiom::tv, "tv"},
    {UIUserInterfaceIdiom::carPlay, "carPlay"},
    {UIUserInterfaceIdiom::mac, "mac"},
};

}  // namespace

// Exact, case-sensitive match: "Pad" gives nothing.
std::optional<UIUserInterfaceIdiom> UIUserInterfaceIdiomFromName(const std::string& name) {
    for (const auto& entry : idiomNames) {
        if (name == entry.name) {
            return entry.idiom;
        }
    }
    return std::nullopt;
}

std::string UIUserInterfaceIdiomName(UIUserInterfaceIdiom idiom) {
    for (const auto& entry : idiomNames) {
        if (idiom == entry.idiom) {
            return entry.name;
        }
    }
    // A value missing from the table, such as an integer 4 cast to the enum, reads as
    // "unspecified".
    return "unspecified";
}

UIDevice& UIDevice::current() {
    // One device per environment, made by this factory on first request; the constructor is
    // private, so it is built with new inside the class.
    return Environment::current().object<UIDevice>(
        [] { return std::shared_ptr<UIDevice>(new UIDevice()); });
}

UIUserInterfaceIdiom UIDevice::userInterfaceIdiom() {
    std::lock_guard lock(idiomMutex_);
    // The first read fixes the idiom: set pad, read gives pad, and a later set of phone answers
    // false.
    if (!idiomFixed_) {
        idiomFixed_ = true;
        if (!idiom_) {
            idiom_ = UIUserInterfaceIdiom::phone;
        }
    }
    return *idiom_;
}

bool UIDevice::setUserInterfaceIdiom(UIUserInterfaceIdiom idiom) {
    std::lock_guard lock(idiomMutex_);
    if (idiomFixed_) {
        return false;
    }
    idiom_ = idiom;
    return true;
}

std::string UIDevice::model() const {
    std::lock_guard lock(idiomMutex_);
    // Reads the idiom without fixing it; an unset or any non-pad idiom gives the phone model.
    return idiom_ == UIUserInterfaceIdiom::pad ? "iPad" : "iPhone";
}

void UIDevice::setOrientation(UIDeviceOrientation orientation) {
    if (orientation == orientation_) {
        return;
    }
    orientation_ = orientation;
    // Face-up, face-down and unknown change the stored orientation but leave the screen as it was.
    if (UIDeviceOrientationIsLandscape(orientation)) {
        UIScreen::main().orient(true);
    } else if (UIDeviceOrientationIsPortrait(orientation)) {
        UIScreen::main().orient(false);
    }
    // Observers may add or drop observers while being told.
    auto snapshot = observers_;
    for (const auto& weak : snapshot) {
        if (auto observer = weak.lock()) {
            (*observer)(orientation);
        }
    }
    // Pruning after the loop also removes tokens dropped during the calls.
    std::erase_if(observers_, [](const auto& w) { return w.expired(); });
}

std::shared_ptr<void> UIDevice::addOrientationObserver(OrientationObserver observer) {
    // The answered token owns the closure and the list keeps only a weak pointer, so releasing the
    // token ends the calls.
    auto token = std::make_shared<OrientationObserver>(std::move(observer));
    observers_.push_back(token);
    return token;
}
