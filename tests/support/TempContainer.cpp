#include "TempContainer.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include "Foundation/Bundle.h"

std::filesystem::path makeTemporaryFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "lumatra-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::filesystem::filesystem_error("mkdtemp",
                                                std::error_code(errno, std::generic_category()));
    }
    return pattern;
}

TempContainer::TempContainer()
    : path_(makeTemporaryFolder()), previous_(Bundle::main().containerDirectory()) {
    Bundle::main().setContainerDirectory(path_);
}

TempContainer::~TempContainer() {
    Bundle::main().setContainerDirectory(previous_);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}
