/*
 * Resolves the application's container folder and its resource files. Only the container override
 * is locked, since it is read from any thread; the identifier, info values and resource folders
 * are plain fields.
 */
#include "Foundation/Bundle.h"

#include "Dispatch/Environment.h"

#include <cstdlib>
#include <system_error>

Bundle& Bundle::main() {
    return Environment::current().object<Bundle>();
}

void Bundle::setContainerDirectory(std::filesystem::path directory) {
    std::lock_guard lock(containerMutex_);
    containerDirectory_ = std::move(directory);
}

// Order: the folder the application set, then a non-empty XDG_DATA_HOME, then HOME, then /tmp.
// With HOME /home/u and no XDG_DATA_HOME the result is /home/u/.local/share/org.lumatra.app. The
// lock is released before the environment is read.
std::filesystem::path Bundle::containerDirectory() const {
    {
        std::lock_guard lock(containerMutex_);
        if (!containerDirectory_.empty()) {
            return containerDirectory_;
        }
    }
    if (const char* dataHome = std::getenv("XDG_DATA_HOME"); dataHome && *dataHome) {
        return std::filesystem::path(dataHome) / bundleIdentifier_;
    }
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : "/tmp") / ".local/share" /
           bundleIdentifier_;
}

// Rebuilt on each call; when the executable's path cannot be read through /proc/self/exe, only the
// folders that were set are returned.
std::vector<std::filesystem::path> Bundle::resourceDirectories() const {
    std::vector<std::filesystem::path> directories = resourceDirectories_;
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        directories.push_back(executable.parent_path() / "Resources");
    }
    return directories;
}

std::optional<std::filesystem::path> Bundle::pathForResource(const std::string& name,
                                                             const std::string& type) const {
    // An empty type is allowed and means no extension; an empty name is refused.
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
        // The error-code overload makes an unreadable candidate count as absent instead of
        // throwing; the first folder that has the file wins.
        if (std::filesystem::is_regular_file(candidate, error)) {
            return candidate;
        }
    }
    return std::nullopt;
}
