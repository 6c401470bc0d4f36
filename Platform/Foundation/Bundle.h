#pragma once

#include <any>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

inline constexpr const char* kCFBundleVersionKey = "CFBundleVersion";

// The running application's identity, the root of its files, and its resource files.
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

    // Where resource files are looked for, in this order: each folder listed in
    // $LUMATRA_RESOURCES (separated by ':'; read afresh on every call), the folder
    // "Resources" beside the running executable (the installed layout), then the build
    // tree's resource folder that CMake compiled in (so programs run from the build
    // tree find them with nothing installed).
    std::vector<std::filesystem::path> resourceDirectories() const;

    // The platform's `path(forResource:ofType:)`: the first regular file named
    // "<name>.<type>" (just `name` when the type is empty) in the resource folders.
    // None when no folder has it, and for a name or type that would leave the folder
    // (one holding '/' or naming "." or "..").
    std::optional<std::filesystem::path> pathForResource(const std::string& name,
                                                         const std::string& type) const;

  private:
    std::string bundleIdentifier_ = "org.lumatra.app";
    std::map<std::string, std::any> infoDictionary_;
};
