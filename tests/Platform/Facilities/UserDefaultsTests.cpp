/*
 * Checks that UserDefaults::standard, rooted in a TempContainer, writes its values to a JSON file,
 * and that a fresh UserDefaults reads them back with their types intact. It also checks the
 * conversions that the typed getters make. A corrupt file must load as empty and be replaced by
 * the next write.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "Foundation/UserDefaults.h"
#include "TempContainer.h"

namespace {

TEST(UserDefaults, ValuesKeepTheirTypesAcrossAReload) {
    TempContainer container;
    UserDefaults& defaults = UserDefaults::standard();
    defaults.set(true, "flag");
    // The int64 maximum round-trips only if it is stored as an integer. A double cannot hold it
    // exactly.
    defaults.set(std::int64_t{9223372036854775807}, "big");
    // A whole-valued double must reload as a double, not as an integer.
    defaults.set(3.0, "double");
    defaults.set("line\n\"quoted\" \u00e9", "text");
    defaults.set(std::string("\xff\xfe"), "notText");  // kept in memory, not in the file
    defaults.set("gone", "removed");
    defaults.removeObject("removed");

    EXPECT_EQ(UserDefaults::standardFile(),
              container.path() / "Library/Preferences/org.lumatra.app.json");
    // A separate instance reads only what the sets above have already written to disk.
    UserDefaults reloaded(UserDefaults::standardFile());
    EXPECT_EQ(reloaded.object("flag"), UserDefaults::Value(true));
    EXPECT_EQ(reloaded.object("big"), UserDefaults::Value(std::int64_t{9223372036854775807}));
    EXPECT_EQ(reloaded.object("double"), UserDefaults::Value(3.0));
    EXPECT_EQ(reloaded.string("text"), "line\n\"quoted\" \u00e9");
    EXPECT_EQ(reloaded.object("removed"), std::nullopt);
    EXPECT_EQ(reloaded.object("notText"), std::nullopt);
    EXPECT_EQ(defaults.string("notText"), "\xff\xfe");
    // Only the store's file is left: the temporary one was renamed over it.
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(container.path() / "Library/Preferences"),
                      std::filesystem::directory_iterator()),
        1);
}

TEST(UserDefaults, Conversions) {
    TempContainer container;
    UserDefaults& defaults = UserDefaults::standard();
    defaults.set("42", "numericText");
    defaults.set("4x", "otherText");
    defaults.set(7.9, "double");
    defaults.set(12, "integer");
    EXPECT_EQ(defaults.integer("numericText"), 42);
    // Text that is not wholly numeric gives 0 rather than its leading digits.
    EXPECT_EQ(defaults.integer("otherText"), 0);
    // A double converts by truncation: 7.9 becomes 7.
    EXPECT_EQ(defaults.integer("double"), 7);
    EXPECT_EQ(defaults.integer("absent"), 0);
    EXPECT_EQ(defaults.string("integer"), "12");
    EXPECT_EQ(defaults.string("absent"), std::nullopt);
    EXPECT_FALSE(defaults.boolValue("absent"));
}

TEST(UserDefaults, AnUnreadableFileStartsEmptyAndIsReplacedOnWrite) {
    TempContainer container;
    std::filesystem::create_directories(UserDefaults::standardFile().parent_path());
    // Plants text that is not valid JSON where the store expects its file.
    std::ofstream(UserDefaults::standardFile()) << "{ not json";
    UserDefaults defaults(UserDefaults::standardFile());
    EXPECT_EQ(defaults.object("anything"), std::nullopt);
    defaults.set(1, "count");
    // A fresh instance reads the count, so the set above rewrote the whole file.
    EXPECT_EQ(UserDefaults(UserDefaults::standardFile()).integer("count"), 1);
}

}  // namespace
