#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include "Foundation/FileManager.h"
#include "TempContainer.h"

namespace {

// Another holder of the container: a lock of its own on the folder, as a second process has.
class OtherHolder {
  public:
    explicit OtherHolder(const std::filesystem::path& folder)
        : descriptor_(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
    ~OtherHolder() { close(descriptor_); }
    bool tryLock() const { return flock(descriptor_, LOCK_EX | LOCK_NB) == 0; }

  private:
    int descriptor_;
};

TEST(ContainerClaim, HeldByOneProcessAtATime) {
    TempContainer container;
    const auto& files = FileManager::defaultManager();
    {
        OtherHolder other(container.path());
        ASSERT_TRUE(other.tryLock());
        const auto refused = files.claimContainer();
        ASSERT_TRUE(refused);
        EXPECT_NE(refused->localizedDescription().find(container.path().string()),
                  std::string::npos)
            << refused->localizedDescription();
        EXPECT_NE(refused->localizedDescription().find("in use by another process"),
                  std::string::npos);
    }
    // Free again: claimed, and then refused to anyone else; claiming again here is no fault.
    EXPECT_FALSE(files.claimContainer());
    EXPECT_FALSE(files.claimContainer());
    EXPECT_FALSE(OtherHolder(container.path()).tryLock());

    // A container that does not exist yet is made and claimed.
    TempContainer next;
    std::filesystem::remove_all(next.path());
    EXPECT_FALSE(files.claimContainer());
    EXPECT_TRUE(std::filesystem::is_directory(next.path()));
    EXPECT_FALSE(OtherHolder(next.path()).tryLock());
}

}  // namespace
