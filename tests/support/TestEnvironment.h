#pragma once

#include <filesystem>
#include <memory>

#include "Dispatch/Environment.h"
#include "TempContainer.h"

// One test case's environment, made by the test main around every case: the platform's and the
// system's shared objects made afresh, a container of its own (a temporary folder, removed once
// the objects made over it are gone), the build tree's resources, and the device idiom that the
// test run names in $LUMATRA_IDIOM (CTest runs idiom-dependent cases once per idiom).
class TestEnvironment {
  public:
    TestEnvironment();
    ~TestEnvironment();
    TestEnvironment(const TestEnvironment&) = delete;
    TestEnvironment& operator=(const TestEnvironment&) = delete;

    const std::filesystem::path& container() const { return container_; }

  private:
    std::filesystem::path container_;
    std::unique_ptr<Environment> environment_;
    std::unique_ptr<ContainerSetting> setting_;
};

// Makes a TestEnvironment around each test case of the program.
void useEnvironmentPerTestCase();
