#pragma once

#include <any>
#include <filesystem>
#include <map>
#include <mutex>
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

    // The application's container: the folder the application set, else
    // $XDG_DATA_HOME/<bundle identifier> (default ~/.local/share/<bundle identifier>).
    std::filesystem::path containerDirectory() const;
    // Set by the application at start (or by a test); an empty path goes back to the default.
    // The container is read from any thread (transfers place their files in it).
    void setContainerDirectory(std::filesystem::path directory);

    // The information dictionary (the property list's values, e.g. kCFBundleVersionKey).
    const std::map<std::string, std::any>& infoDictionary() const { return infoDictionary_; }
    void setInfoDictionaryValue(const std::string& key, std::any value) {
        infoDictionary_[key] = std::move(value);
    }

    // Where resource files are looked for, in this order: the folders the application set,
    // then the folder "Resources" beside the running executable (the installed layout).
    std::vector<std::filesystem::path> resourceDirectories() const;
    // Set by the application at start (or by a test).
    void setResourceDirectories(std::vector<std::filesystem::path> directories) {
        resourceDirectories_ = std::move(directories);
    }

    // The platform's `path(forResource:ofType:)`: the first regular file named
    // "<name>.<type>" (just `name` when the type is empty) in the resource folders.
    // None when no folder has it, and for a name or type that would leave the folder
    // (one holding '/' or naming "." or "..").
    std::optional<std::filesystem::path> pathForResource(const std::string& name,
                                                         const std::string& type) const;

  private:
    std::string bundleIdentifier_ = "org.lumatra.app";
    mutable std::mutex containerMutex_;
    std::filesystem::path containerDirectory_;
    std::vector<std::filesystem::path> resourceDirectories_;
    std::map<std::string, std::any> infoDictionary_;
};
