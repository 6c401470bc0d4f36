#include "Foundation/Bundle.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>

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

std::vector<std::filesystem::path> Bundle::resourceDirectories() const {
    std::vector<std::filesystem::path> directories;
    if (const char* listed = std::getenv("LUMATRA_RESOURCES"); listed && *listed) {
        const std::string list(listed);
        std::size_t start = 0;
        while (start <= list.size()) {
            const std::size_t end = std::min(list.find(':', start), list.size());
            if (end > start) {
                directories.emplace_back(list.substr(start, end - start));
            }
            start = end + 1;
        }
    }
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        directories.push_back(executable.parent_path() / "Resources");
    }
#ifdef LUMATRA_BUILD_RESOURCES_DIR
    directories.emplace_back(LUMATRA_BUILD_RESOURCES_DIR);
#endif
    return directories;
}

std::optional<std::filesystem::path> Bundle::pathForResource(const std::string& name,
                                                             const std::string& type) const {
    const auto confined = [](const std::string& part) {
        return part.find('/') == std::string::npos && part != "." && part != "..";
    };
    if (name.empty() || !confined(name) || !confined(type)) {
        return std::nullopt;
    }
    const std::string fileName = type.empty() ? name : name + "." + type;
    for (const auto& directory : resourceDirectories()) {
        const auto candidate = directory / fileName;
        std::error_code error;
        if (std::filesystem::is_regular_file(candidate, error)) {
            return candidate;
        }
    }
    return std::nullopt;
}
