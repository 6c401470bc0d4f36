#pragma once

#include <filesystem>
#include <string>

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

private:
    std::string bundleIdentifier_ = "org.lumatra.app";
};
