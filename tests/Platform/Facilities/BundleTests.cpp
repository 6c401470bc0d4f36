/*
 * Tests how Bundle resolves resource files. It searches an ordered list of folders: the first
 * folder holding a regular file named name.type wins, and folders that do not exist or entries
 * that are directories are passed over. Names or types that would lead outside the folders find
 * nothing. Before each test, the fixture points the main bundle at one missing folder and two
 * created folders inside a temporary container.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "Foundation/Bundle.h"
#include "TempContainer.h"

namespace {

// Two resource folders (after one that does not exist) set as the application sets them.
class BundleResourcesTest : public testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(first());
        std::filesystem::create_directories(second());
        // The missing folder comes first, to show that it is skipped rather than ending the
        // search.
        Bundle::main().setResourceDirectories({container.path() / "absent", first(), second()});
    }

    std::filesystem::path first() const { return container.path() / "first"; }
    std::filesystem::path second() const { return container.path() / "second"; }
    // Creates the file with a short PDF header line.
    static void write(const std::filesystem::path& path) { std::ofstream(path) << "%PDF-1.4\n"; }

    TempContainer container;
};

TEST_F(BundleResourcesTest, FindsAFileByNameAndTypeInTheFirstFolderThatHasIt) {
    write(first() / "Orvanel.pdf");
    write(second() / "Orvanel.pdf");
    write(second() / "Notes");
    // A directory with a resource's name and type must not be returned.
    std::filesystem::create_directories(first() / "Folder.pdf");  // not a file

    auto& bundle = Bundle::main();
    // Both folders hold this file; the first in the list wins.
    EXPECT_EQ(bundle.pathForResource("Orvanel", "pdf"), first() / "Orvanel.pdf");
    // An empty type looks up the bare name, with no extension.
    EXPECT_EQ(bundle.pathForResource("Notes", ""), second() / "Notes");
    EXPECT_EQ(bundle.pathForResource("Orvanel", "txt"), std::nullopt);
    EXPECT_EQ(bundle.pathForResource("Folder", "pdf"), std::nullopt);
    // An empty name finds nothing, even though files of that type exist.
    EXPECT_EQ(bundle.pathForResource("", "pdf"), std::nullopt);
}

TEST_F(BundleResourcesTest, NamesThatWouldLeaveTheFoldersFindNothing) {
    write(container.path() / "outside.pdf");
    auto& bundle = Bundle::main();
    // outside.pdf really exists one level up, so any of these names that escaped the folders would
    // find it. The cases are parent references, dot names, a path that goes through a real folder
    // and back out, an absolute path, and a type that carries "..".
    for (const auto& [name, type] : std::vector<std::pair<std::string, std::string>>{
             {"../outside", "pdf"},
             {"..", ""},
             {".", ""},
             {"first/../outside", "pdf"},
             {(container.path() / "outside").string(), "pdf"},
             {"outside", "pdf/../x"}}) {
        EXPECT_EQ(bundle.pathForResource(name, type), std::nullopt) << name << " " << type;
    }
}

TEST_F(BundleResourcesTest, ListedFoldersComeBeforeTheOneBesideTheExecutable) {
    const auto directories = Bundle::main().resourceDirectories();
    // The three set here plus the Resources folder beside the executable.
    ASSERT_GE(directories.size(), 4U);
    EXPECT_EQ(directories[0], container.path() / "absent");
    EXPECT_EQ(directories[1], first());
    EXPECT_EQ(directories[2], second()) << "empty entries are skipped";
    // /proc/self/exe is the Linux link to the running executable.
    const auto executable = std::filesystem::read_symlink("/proc/self/exe");
    EXPECT_EQ(directories[3], executable.parent_path() / "Resources");
}

}  // namespace
