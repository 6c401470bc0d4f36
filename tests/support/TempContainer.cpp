#include "TempContainer.h"

#include <cerrno>
#include <cstdlib>
#include <string>

TempContainer::TempContainer() {
    std::string pattern = (std::filesystem::temp_directory_path() / "lumatra-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::filesystem::filesystem_error("mkdtemp",
                                                std::error_code(errno, std::generic_category()));
    }
    path_ = pattern;
    setenv("LUMATRA_CONTAINER", path_.c_str(), 1);
}

TempContainer::~TempContainer() {
    unsetenv("LUMATRA_CONTAINER");
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}
