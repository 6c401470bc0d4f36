/*
 * Keeps the scene manifest as one process-wide map from name to configuration, created on first
 * use. Registering under a name replaces any earlier entry. resolve fills only the blank fields of
 * a caller's configuration from the entry with the same name.
 */
#include "UIKit/UISceneConfiguration.h"

namespace {

std::map<std::string, UISceneConfiguration>& manifest() {
    static std::map<std::string, UISceneConfiguration> entries;
    return entries;
}

}  // namespace

namespace UIApplicationSceneManifest {

void registerConfiguration(UISceneConfiguration configuration) {
    // A configuration without a name is stored under an empty key, which resolve never looks up
    // because it returns unnamed configurations unchanged.
    const std::string name = configuration.name.value_or("");
    manifest()[name] = std::move(configuration);
}

std::optional<UISceneConfiguration> configuration(const std::string& name) {
    const auto found = manifest().find(name);
    if (found == manifest().end()) {
        return std::nullopt;
    }
    return found->second;
}

UISceneConfiguration resolve(UISceneConfiguration configuration) {
    if (!configuration.name) {
        return configuration;
    }
    const auto entry = UIApplicationSceneManifest::configuration(*configuration.name);
    if (!entry) {
        return configuration;
    }
    // Fields the caller set always win; a storyboard the caller gives stays even when the entry
    // names another.
    if (!configuration.storyboardName) {
        configuration.storyboardName = entry->storyboardName;
    }
    if (!configuration.delegateClass) {
        configuration.delegateClass = entry->delegateClass;
    }
    return configuration;
}

void removeAll() {
    manifest().clear();
}

}  // namespace UIApplicationSceneManifest
