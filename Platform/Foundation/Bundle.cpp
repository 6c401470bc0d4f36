#include "Foundation/Bundle.h"

#include <cstdlib>

Bundle& Bundle::main() {
    static Bundle bundle;
    return bundle;
}

std::filesystem::path Bundle::containerDirectory() const {
    if (const char* container = std::getenv("LUMATRA_CONTAINER"); container && *container) {
        return container;
    }
    if (const char* dataHome = std::getenv("XDG_DATA_HOME"); dataHome && *dataHome) {
        return std::filesystem::path(dataHome) / bundleIdentifier_;
    }
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : "/tmp") / ".local/share" /
           bundleIdentifier_;
}
