/*
 * Holds the current edition in an atomic kept per environment, so each process run or test case
 * starts at Brisko, and turns an edition into its per-edition strings by using its enum value as a
 * row index.
 */
#include "App/Edition.h"

#include <LumatraSettings.h>

#include <atomic>

#include "Dispatch/Environment.h"
#include "Facilities/Analytics.h"

namespace {

struct Selector {
    std::atomic<Edition> edition{Edition::Brisko};
};

std::atomic<Edition>& selector() {
    return Environment::current().object<Selector>().edition;
}

struct EditionRow {
    std::string_view code;
    std::string_view title;
};

// Rows are in enum order: row i belongs to the edition whose value is i, which index relies on.
constexpr std::array<EditionRow, 8> rows = {{
    {"Brisko", "Brisko"},
    {"Celdra", "Celdra"},
    {"Dunvar", "Dunvar"},
    {"Efrin", "Efrin"},
    {"Avrel", "Avrel"},
    {"Lumatra", "Lumatra"},
    {"Hesmo", "Hesmo"},
    {"Ivrel", "Ivrel"},
}};

std::size_t index(Edition edition) {
    return static_cast<std::size_t>(edition);
}

}  // namespace

Edition currentEdition() {
    return selector().load();
}

void setCurrentEdition(Edition edition) {
    selector().store(edition);
}

std::string_view analyticsCode(Edition edition) {
    // at throws std::out_of_range for a value past the eight rows.
    return rows.at(index(edition)).code;
}

std::string_view editionTitle(Edition edition) {
    return rows.at(index(edition)).title;
}

std::string collectionIdentifier(Edition edition) {
    return LumatraSettings::collectionIds[index(edition)];
}

bool isShadowViewHidden(Edition edition) {
    return edition == Edition::Dunvar || edition == Edition::Efrin;
}

// For Celdra and the getStarted suffix this gives "ios_Celdra_GetStarted".
std::string eventName(Edition edition, std::string_view suffix) {
    std::string name = "ios_";
    name += analyticsCode(edition);
    name += suffix;
    return name;
}

void logEditionEvent(std::string_view suffix) {
    Analytics::logEvent(eventName(currentEdition(), suffix), {});
}
