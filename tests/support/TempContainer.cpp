/*
 * Makes fresh temporary folders and makes one the application's container, both in the bundle and
 * in $LUMATRA_CONTAINER, for an object's lifetime, putting the earlier values back when it ends.
 */
#include "TempContainer.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include "Foundation/Bundle.h"

std::filesystem::path makeTemporaryFolder() {
    // mkdtemp rewrites the trailing XXXXXX in place, so the writable string buffer itself becomes
    // the new folder's path.
    std::string pattern = (std::filesystem::temp_directory_path() / "lumatra-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::filesystem::filesystem_error("mkdtemp",
                                                std::error_code(errno, std::generic_category()));
    }
    return pattern;
}

ContainerSetting::ContainerSetting(const std::filesystem::path& container)
    : previousBundle_(Bundle::main().containerDirectory()) {
    // Kept as optional so the destructor can tell an unset variable from an empty one and restore
    // whichever it was.
    if (const char* previous = std::getenv("LUMATRA_CONTAINER")) {  // NOLINT(concurrency-mt-unsafe)
        previousVariable_ = previous;
    }
    Bundle::main().setContainerDirectory(container);
    setenv("LUMATRA_CONTAINER", container.c_str(), 1);  // NOLINT(concurrency-mt-unsafe)
}

ContainerSetting::~ContainerSetting() {
    Bundle::main().setContainerDirectory(previousBundle_);
    if (previousVariable_) {
        setenv("LUMATRA_CONTAINER", previousVariable_->c_str(),
               1);  // NOLINT(concurrency-mt-unsafe)
    } else {
        unsetenv("LUMATRA_CONTAINER");  // NOLINT(concurrency-mt-unsafe)
    }
}

// path_ is declared before setting_, so the folder exists before it becomes the container.
TempContainer::TempContainer() : path_(makeTemporaryFolder()), setting_(path_) {}

TempContainer::~TempContainer() {
    // Errors are swallowed so the destructor never throws.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}
