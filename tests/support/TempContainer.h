#pragma once

#include <filesystem>

// A fresh application container for one test: a temporary folder that
// $LUMATRA_CONTAINER points at while the object lives, removed afterwards.
class TempContainer {
  public:
    TempContainer();
    ~TempContainer();
    TempContainer(const TempContainer&) = delete;
    TempContainer& operator=(const TempContainer&) = delete;

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};
