#pragma once

#include <any>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

class UIApplication;

// The social-network SDK's two application hooks. Calls are recorded so a driver or
// test can see what the application passed and when. The SDK answers true only for
// URLs of the schemes it was told it owns (its own login callbacks); every other URL
// is not its business and gets false.
class SocialNetworkSDK {
  public:
    using LaunchOptions = std::map<std::string, std::any>;

    struct LaunchCall {
        std::optional<LaunchOptions> launchOptions;  // none when the platform gave none
    };
    struct OpenURLCall {
        std::string url;
        std::optional<std::string> sourceApplication;
        std::any annotation;  // empty when none was passed
    };

    static SocialNetworkSDK& shared();

    // The launch hook; its answer is always true.
    bool launch(UIApplication& application, const std::optional<LaunchOptions>& launchOptions);
    // The open-URL hook.
    bool open(UIApplication& application, const std::string& url,
              const std::optional<std::string>& sourceApplication, const std::any& annotation);

    void setHandledSchemes(std::set<std::string> schemes);
    // Runs inside the launch hook, after the call is recorded (a driver's or test's probe).
    void setLaunchObserver(std::function<void(const LaunchCall&)> observer);
    std::vector<LaunchCall> launchCalls() const;
    std::vector<OpenURLCall> openURLCalls() const;

  private:
    mutable std::mutex mutex_;
    std::set<std::string> handledSchemes_;
    std::function<void(const LaunchCall&)> launchObserver_;
    std::vector<LaunchCall> launchCalls_;
    std::vector<OpenURLCall> openURLCalls_;
};
