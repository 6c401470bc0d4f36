/*
 * Reads three environment variables once at start and passes them to the bundle and the device: a
 * container folder, a colon-separated list of resource folders with the build tree's folder
 * appended, and an idiom name.
 */
#include "App/LaunchSettings.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Foundation/Bundle.h"
#include "UIKit/UIDevice.h"

namespace {

std::string setting(const char* name) {
    const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): read at start
    return value != nullptr ? value : "";
}

}  // namespace

void applyLaunchSettings() {
    Bundle& bundle = Bundle::main();
    if (const std::string container = setting("LUMATRA_CONTAINER"); !container.empty()) {
        bundle.setContainerDirectory(container);
    }

    std::vector<std::filesystem::path> resources;
    const std::string listed = setting("LUMATRA_RESOURCES");
    // Splits on ':' and skips empty pieces: for "a::b:" the loop yields a and b, and start ends at
    // size + 1, which stops it.
    for (std::size_t start = 0; start <= listed.size();) {
        const std::size_t end = std::min(listed.find(':', start), listed.size());
        if (end > start) {
            resources.emplace_back(listed.substr(start, end - start));
        }
        start = end + 1;
    }
    resources.emplace_back(LUMATRA_BUILD_RESOURCES_DIR);
    bundle.setResourceDirectories(std::move(resources));

    // When the name yields no idiom, the device keeps its own.
    if (const auto idiom = UIUserInterfaceIdiomFromName(setting("LUMATRA_IDIOM"))) {
        UIDevice::current().setUserInterfaceIdiom(*idiom);
    }
}
