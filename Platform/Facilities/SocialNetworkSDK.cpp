/*
 * Records each call of the two application hooks under one mutex. open answers by the scheme of
 * the URL, checked against the set of schemes the SDK was given.
 */
#include "Facilities/SocialNetworkSDK.h"

#include "Dispatch/Environment.h"

// One instance for each Environment, made on first use through the private constructor.
SocialNetworkSDK& SocialNetworkSDK::shared() {
    return Environment::current().object<SocialNetworkSDK>(
        [] { return std::shared_ptr<SocialNetworkSDK>(new SocialNetworkSDK()); });
}

bool SocialNetworkSDK::launch(UIApplication& /*application*/,
                              const std::optional<LaunchOptions>& launchOptions) {
    // The observer is copied under the lock and called after it is released, so it can call
    // launchCalls or other locked members without deadlock.
    std::function<void(const LaunchCall&)> observer;
    {
        std::lock_guard lock(mutex_);
        launchCalls_.push_back({launchOptions});
        observer = launchObserver_;
    }
    if (observer) {
        observer(LaunchCall{launchOptions});
    }
    return true;
}

bool SocialNetworkSDK::open(UIApplication& /*application*/, const std::string& url,
                            const std::optional<std::string>& sourceApplication,
                            const std::any& annotation) {
    std::lock_guard lock(mutex_);
    openURLCalls_.push_back({url, sourceApplication, annotation});
    const auto colon = url.find(':');
    return colon != std::string::npos && handledSchemes_.count(url.substr(0, colon)) > 0;
}

void SocialNetworkSDK::setLaunchObserver(std::function<void(const LaunchCall&)> observer) {
    std::lock_guard lock(mutex_);
    launchObserver_ = std::move(observer);
}

void SocialNetworkSDK::setHandledSchemes(std::set<std::string> schemes) {
    std::lock_guard lock(mutex_);
    handledSchemes_ = std::move(schemes);
}

std::vector<SocialNetworkSDK::LaunchCall> SocialNetworkSDK::launchCalls() const {
    std::lock_guard lock(mutex_);
    return launchCalls_;
}

std::vector<SocialNetworkSDK::OpenURLCall> SocialNetworkSDK::openURLCalls() const {
    std::lock_guard lock(mutex_);
    return openURLCalls_;
}
