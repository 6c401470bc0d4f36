#pragma once

#include <filesystem>
#include <optional>
#include <string>

// A new, empty folder under the system's temporary folder.
std::filesystem::path makeTemporaryFolder();

// Makes a folder the application's container while the object lives: the bundle's, and
// $LUMATRA_CONTAINER's, which the programs a test starts read as the application does. The
// previous one is the container again afterwards.
class ContainerSetting {
  public:
    explicit ContainerSetting(const std::filesystem::path& container);
    ~ContainerSetting();
    ContainerSetting(const ContainerSetting&) = delete;
    ContainerSetting& operator=(const ContainerSetting&) = delete;

  private:
    std::filesystem::path previousBundle_;
    std::optional<std::string> previousVariable_;
};

// A fresh application container: a temporary folder that is the container (ContainerSetting)
// while the object lives, removed afterwards. Every test case has one already (TestEnvironment.h);
// a test makes another where it needs a container to itself. Made and destroyed newest first.
class TempContainer {
  public:
    TempContainer();
    ~TempContainer();
    TempContainer(const TempContainer&) = delete;
    TempContainer& operator=(const TempContainer&) = delete;

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
    ContainerSetting setting_;
};
