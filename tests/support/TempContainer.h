#pragma once

#include <filesystem>

// A new, empty folder under the system's temporary folder.
std::filesystem::path makeTemporaryFolder();

// A fresh application container: a temporary folder that the bundle's container is while the
// object lives, removed afterwards. Every test case has one already (TestEnvironment.h); a test
// makes another where it needs a container to itself. Made and destroyed newest first.
class TempContainer {
  public:
    TempContainer();
    ~TempContainer();
    TempContainer(const TempContainer&) = delete;
    TempContainer& operator=(const TempContainer&) = delete;

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
    std::filesystem::path previous_;
};
