#pragma once

#include <any>
#include <filesystem>
#include <map>
#include <string>

inline constexpr const char* kCFBundleVersionKey = "CFBundleVersion";

// The running application's identity and the root of its files.
class Bundle {
  public:
    static Bundle& main();

    const std::string& bundleIdentifier() const { return bundleIdentifier_; }
    void setBundleIdentifier(std::string identifier) { bundleIdentifier_ = std::move(identifier); }

    // The application's container: $LUMATRA_CONTAINER when set, else
    // $XDG_DATA_HOME/<bundle identifier> (default ~/.local/share/<bundle identifier>).
    // Read afresh on every call, so a test can point it at a temporary folder.
    std::filesystem::path containerDirectory() const;

    // The information dictionary (the property list's values, e.g. kCFBundleVersionKey).
    const std::map<std::string, std::any>& infoDictionary() const { return infoDictionary_; }
    void setInfoDictionaryValue(const std::string& key, std::any value) {
        infoDictionary_[key] = std::move(value);
    }

  private:
    std::string bundleIdentifier_ = "org.lumatra.app";
    std::map<std::string, std::any> infoDictionary_;
};
