/*
 * Checks that applyLaunchSettings reads LUMATRA_CONTAINER, LUMATRA_RESOURCES and LUMATRA_IDIOM and
 * hands them to Bundle and UIDevice. Settings sets the three variables while it lives and unsets
 * them when destroyed. Each test applies the settings inside that scope and checks afterwards, so
 * the values must stay in the platform after the variables are gone.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "App/LaunchSettings.h"
#include "Foundation/Bundle.h"
#include "UIKit/UIDevice.h"

namespace {

// The settings a run is given, set while the object lives.
class Settings {
  public:
    Settings(const char* container, const char* resources, const char* idiom) {
        setenv("LUMATRA_CONTAINER", container, 1);  // NOLINT(concurrency-mt-unsafe)
        setenv("LUMATRA_RESOURCES", resources, 1);  // NOLINT(concurrency-mt-unsafe)
        setenv("LUMATRA_IDIOM", idiom, 1);          // NOLINT(concurrency-mt-unsafe)
    }
    ~Settings() {
        unsetenv("LUMATRA_CONTAINER");  // NOLINT(concurrency-mt-unsafe)
        unsetenv("LUMATRA_RESOURCES");  // NOLINT(concurrency-mt-unsafe)
        unsetenv("LUMATRA_IDIOM");      // NOLINT(concurrency-mt-unsafe)
    }
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;
};

}  // namespace

TEST(LaunchSettings, TheRunsSettingsReachThePlatform) {
    {
        // "/a::/b:" is colon-separated with empty entries. The empty ones are dropped, giving /a
        // then /b, and the build tree's resources come after them.
        const Settings settings("/srv/lumatra", "/a::/b:", "tv");
        applyLaunchSettings();
    }
    EXPECT_EQ(Bundle::main().containerDirectory(), "/srv/lumatra");
    const auto folders = Bundle::main().resourceDirectories();
    ASSERT_GE(folders.size(), 3U);
    EXPECT_EQ(folders[0], "/a");
    EXPECT_EQ(folders[1], "/b");
    EXPECT_EQ(folders[2], std::filesystem::path(LUMATRA_BUILD_RESOURCES_DIR))
        << "the build tree's resources come after the listed ones";
    EXPECT_EQ(UIDevice::current().userInterfaceIdiom(), UIUserInterfaceIdiom::tv);
}

TEST(LaunchSettings, WithoutSettingsThePlatformKeepsItsDefaults) {
    const auto container = Bundle::main().containerDirectory();
    {
        // Empty values and an unknown idiom change nothing: the container stays as read before,
        // the build resources come first, and the idiom stays phone.
        const Settings settings("", "", "not an idiom");
        applyLaunchSettings();
    }
    EXPECT_EQ(Bundle::main().containerDirectory(), container);
    EXPECT_EQ(Bundle::main().resourceDirectories().front(),
              std::filesystem::path(LUMATRA_BUILD_RESOURCES_DIR));
    EXPECT_EQ(UIDevice::current().userInterfaceIdiom(), UIUserInterfaceIdiom::phone);
}
