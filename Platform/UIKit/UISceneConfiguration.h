#pragma once

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class UISceneDelegate;

using UISceneSessionRole = std::string;
inline const UISceneSessionRole UIWindowSceneSessionRoleApplication =
    "UIWindowSceneSessionRoleApplication";

using UISceneDelegateFactory = std::function<std::shared_ptr<UISceneDelegate>()>;

// What a connecting scene is built from: a name that selects an entry of the
// application's scene manifest, the session's role, and the storyboard and
// delegate that entry (or the caller) gives.
struct UISceneConfiguration {
    std::optional<std::string> name;
    UISceneSessionRole role = UIWindowSceneSessionRoleApplication;
    std::optional<std::string> storyboardName;
    UISceneDelegateFactory delegateClass;

    UISceneConfiguration() = default;
    UISceneConfiguration(std::optional<std::string> name, UISceneSessionRole role)
        : name(std::move(name)), role(std::move(role)) {}
};

// The application's scene manifest: configurations registered by name, the way a
// property list would list them. A configuration answered by the application
// delegate is completed from the entry of the same name.
namespace UIApplicationSceneManifest {

void registerConfiguration(UISceneConfiguration configuration);
std::optional<UISceneConfiguration> configuration(const std::string& name);
// Fills the storyboard and delegate that `configuration` leaves empty from the
// entry of its name, when there is one.
UISceneConfiguration resolve(UISceneConfiguration configuration);
void removeAll();

}  // namespace UIApplicationSceneManifest

// A URL handed to a scene, with the options it came with.
struct UIOpenURLContext {
    std::string url;
    std::optional<std::string> sourceApplication;
};
// Kept in the order the platform delivered them; "the first" is the first here.
using UIOpenURLContextSet = std::vector<UIOpenURLContext>;

// Options a scene connects with; URL contexts when it was opened for URLs.
struct UISceneConnectionOptions {
    UIOpenURLContextSet urlContexts;
    std::map<std::string, std::any> values;
};

// A scene's persistent identity: its role and the configuration it was built with.
class UISceneSession {
  public:
    UISceneSession(std::string persistentIdentifier, UISceneSessionRole role)
        : persistentIdentifier_(std::move(persistentIdentifier)), role_(std::move(role)) {}

    const std::string& persistentIdentifier() const { return persistentIdentifier_; }
    const UISceneSessionRole& role() const { return role_; }
    const UISceneConfiguration& configuration() const { return configuration_; }
    void setConfiguration(UISceneConfiguration configuration) {
        configuration_ = std::move(configuration);
    }

  private:
    std::string persistentIdentifier_;
    UISceneSessionRole role_;
    UISceneConfiguration configuration_;
};
