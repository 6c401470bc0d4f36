#include "TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "Foundation/Bundle.h"
#include "TempContainer.h"
#include "UIKit/UIDevice.h"

TestEnvironment::TestEnvironment()
    : container_(makeTemporaryFolder()),
      environment_(std::make_unique<Environment>()),
      setting_(std::make_unique<ContainerSetting>(container_)) {
    Bundle::main().setResourceDirectories({LUMATRA_TEST_RESOURCES_DIR});
    const char* idiom = std::getenv("LUMATRA_IDIOM");  // NOLINT(concurrency-mt-unsafe)
    if (const auto named = UIUserInterfaceIdiomFromName(idiom != nullptr ? idiom : "")) {
        UIDevice::current().setUserInterfaceIdiom(*named);
    }
}

TestEnvironment::~TestEnvironment() {
    setting_.reset();
    environment_.reset();  // the store and the rest let go of their files first
    std::error_code ignored;
    std::filesystem::remove_all(container_, ignored);
}

namespace {

// OnTestStart comes before the fixture is made and OnTestEnd after it is gone, so a fixture's
// members never outlive the environment they were made in.
class PerCaseEnvironment : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo& /*info*/) override {
        environment_ = std::make_unique<TestEnvironment>();
    }
    void OnTestEnd(const testing::TestInfo& /*info*/) override { environment_.reset(); }

    std::unique_ptr<TestEnvironment> environment_;
};

}  // namespace

void useEnvironmentPerTestCase() {
    testing::UnitTest::GetInstance()->listeners().Append(new PerCaseEnvironment);
}
