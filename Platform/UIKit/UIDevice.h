#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

enum class UIDeviceOrientation {
    unknown = 0,
    portrait = 1,
    portraitUpsideDown = 2,
    landscapeLeft = 3,
    landscapeRight = 4,
    faceUp = 5,
    faceDown = 6,
};

inline bool UIDeviceOrientationIsLandscape(UIDeviceOrientation o) {
    return o == UIDeviceOrientation::landscapeLeft || o == UIDeviceOrientation::landscapeRight;
}
inline bool UIDeviceOrientationIsPortrait(UIDeviceOrientation o) {
    return o == UIDeviceOrientation::portrait || o == UIDeviceOrientation::portraitUpsideDown;
}

enum class UIUserInterfaceIdiom {
    unspecified = -1,
    phone = 0,
    pad = 1,
    tv = 2,
    carPlay = 3,
    mac = 5
};

// Reads an idiom's name ("phone", "pad", "tv", "carPlay", "mac", "unspecified"); nothing for
// any other text.
std::optional<UIUserInterfaceIdiom> UIUserInterfaceIdiomFromName(const std::string& name);
std::string UIUserInterfaceIdiomName(UIUserInterfaceIdiom idiom);

// The device. Orientation and idiom are simulated: a test or the console driver sets
// them through the platform setters below.
class UIDevice {
  public:
    static UIDevice& current();

    // Fixed for the environment on first read: the idiom set before then (the application's
    // setting, or a test's), else phone. Safe from any thread.
    UIUserInterfaceIdiom userInterfaceIdiom();
    // Platform setter; answers false (and changes nothing) once the idiom was read.
    bool setUserInterfaceIdiom(UIUserInterfaceIdiom idiom);

    UIDeviceOrientation orientation() const { return orientation_; }
    // Platform setter, main thread: a new orientation turns the main screen's bounds
    // (for portrait and landscape orientations), then tells the observers, in the
    // order they registered. Setting the current orientation again does nothing.
    void setOrientation(UIDeviceOrientation orientation);

    // The name of the notification the platform posts after each change.
    static constexpr const char* orientationDidChangeNotification =
        "UIDeviceOrientationDidChangeNotification";
    // Observes orientation changes while the answered token is kept; dropping the
    // token stops the calls at once.
    using OrientationObserver = std::function<void(UIDeviceOrientation)>;
    [[nodiscard]] std::shared_ptr<void> addOrientationObserver(OrientationObserver observer);

    void beginGeneratingDeviceOrientationNotifications() { ++generating_; }
    void endGeneratingDeviceOrientationNotifications() {
        if (generating_ > 0) {
            --generating_;
        }
    }
    bool isGeneratingDeviceOrientationNotifications() const { return generating_ > 0; }

    std::string name() const { return "Lumatra Device"; }
    std::string model() const;
    std::string systemName() const { return "iOS"; }
    std::string systemVersion() const { return "17.0"; }

  private:
    UIDevice() = default;

    mutable std::mutex idiomMutex_;
    std::optional<UIUserInterfaceIdiom> idiom_;
    bool idiomFixed_ = false;
    UIDeviceOrientation orientation_ = UIDeviceOrientation::portrait;
    std::vector<std::weak_ptr<OrientationObserver>> observers_;
    int generating_ = 0;
};
