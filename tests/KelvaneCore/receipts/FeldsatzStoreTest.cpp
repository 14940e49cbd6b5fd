/*
 * Exercises the store of field sets and the assignment of sets to document stores, both kept in
 * one settings file. The sets are saved as JSON text inside a settings value, so some checks parse
 * that value again to see what was really written. Changes are announced through the shared
 * notification center and arrive only when the main executor is drained, which the fixture does
 * before it counts.
 */
#include "KelvaneCore/receipts/FeldsatzStore.h"

#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/services/NotificationCenter.h"

#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

namespace kelvane {
namespace {

class FeldsatzStoreTest : public ::testing::Test {
protected:
    testing::TempHome home;
    SettingsStore settings{home.path() / "settings.json", nullptr};

    // Goes through load, so a stored set that cannot be read does not show up here.
    std::vector<std::string> ids() {
        std::vector<std::string> out;
        for (const auto& s : FeldsatzStore::load(settings)) out.push_back(s.id);
        return out;
    }
    int counted = 0;
    NotificationCenter::Token token =
        NotificationCenter::shared().observe(FeldsatzStore::geaendert, [this](const auto&) { ++counted; });
    // The center is shared by the process and the observer holds this fixture, so it must go
    // before the fixture does.
    ~FeldsatzStoreTest() override { NotificationCenter::shared().remove(token); }
    //! Notifications delivered since the last call.
    int posts() {
        // Draining comes first, as queued notifications would otherwise be missing from the count.
        // Reading also resets it, so each call covers only the steps since the last one.
        MainExecutor::shared().drain();
        return std::exchange(counted, 0);
    }
};

TEST_F(FeldsatzStoreTest, NothingStoredGivesTheBuiltInSets) {
    EXPECT_EQ(ids(), (std::vector<std::string>{"belege", "fahrzeug", "gesundheit"}));
    // The built-in sets are handed out without being written. Text that is no JSON list gives them
    // as well.
    EXPECT_FALSE(settings.persisted(FeldsatzStore::feldsaetzeKey));
    EXPECT_FALSE(FeldsatzStore::fuer("store", settings));
    EXPECT_FALSE(FeldsatzStore::feldsatz(std::nullopt, settings));
    settings.set(FeldsatzStore::feldsaetzeKey, "not json");
    EXPECT_EQ(ids().size(), 3u);
    settings.set(FeldsatzStore::feldsaetzeKey, R"({"id":"a"})");
    EXPECT_EQ(ids().size(), 3u);
}

TEST_F(FeldsatzStoreTest, SaveReplacesInPlaceAndAppends) {
    Feldsatz belege = Feldsatz::belege();
    belege.name = "Mine";
    FeldsatzStore::speichern(belege, settings);
    FeldsatzStore::speichern(Feldsatz{"neu", "Neu", "", {}, false}, settings);
    EXPECT_EQ(ids(), (std::vector<std::string>{"belege", "fahrzeug", "gesundheit", "neu"}));
    EXPECT_EQ(FeldsatzStore::feldsatz(std::string("belege"), settings)->name, "Mine");
}

TEST_F(FeldsatzStoreTest, DeletingTheLastSetStoresAnEmptyList) {
    for (const auto& id : ids()) FeldsatzStore::loeschen(id, settings);
    EXPECT_TRUE(ids().empty());
    // An empty list is stored as the text "[]", which keeps it apart from nothing stored;
    // otherwise the built-in sets would come back.
    EXPECT_EQ(settings.persisted(FeldsatzStore::feldsaetzeKey), nlohmann::json("[]"));
}

TEST_F(FeldsatzStoreTest, AssignmentsAndDeletion) {
    FeldsatzStore::setzeZuordnung(std::string("fahrzeug"), "s1", settings);
    FeldsatzStore::setzeZuordnung(std::string("fahrzeug"), "s2", settings);
    FeldsatzStore::setzeZuordnung(std::string("belege"), "s3", settings);
    // Discards the notifications of the three assignments, so the next count belongs to the
    // deletion alone.
    posts();
    EXPECT_EQ(FeldsatzStore::fuer("s1", settings)->id, "fahrzeug");
    EXPECT_EQ(FeldsatzStore::speicher("fahrzeug", settings), (std::vector<std::string>{"s1", "s2"}));

    // Deleting a set also ends its assignments: s1 and s2 lose theirs, while s3 keeps its own set.
    FeldsatzStore::loeschen("fahrzeug", settings);
    EXPECT_EQ(posts(), 2);
    EXPECT_FALSE(FeldsatzStore::zugeordnet("s1", settings));
    EXPECT_EQ(FeldsatzStore::zugeordnet("s3", settings), "belege");

    FeldsatzStore::setzeZuordnung(std::nullopt, "nobody", settings);
    EXPECT_EQ(posts(), 1);
    // One value of the wrong type makes the whole map unreadable, so the valid entry for s3 is
    // lost with it.
    settings.set(FeldsatzStore::assignmentKey, nlohmann::json{{"s3", "belege"}, {"s4", 7}});
    EXPECT_TRUE(FeldsatzStore::zuordnungen(settings).empty());
}

TEST_F(FeldsatzStoreTest, UnreadableSetsAreKeptNotReplaced) {
    const std::string gespeichert =
        R"([{"id":"a","name":"A"},{"id":"zukunft","name":"Z","felder":[{"schluessel":"k","art":"waehrung"}]},{"id":"b","name":"B"}])";
    // The middle set has a field of an unknown kind, so load passes over it and gives only a and
    // b.
    settings.set(FeldsatzStore::feldsaetzeKey, gespeichert);
    EXPECT_EQ(ids(), (std::vector<std::string>{"a", "b"}));

    FeldsatzStore::speichern(Feldsatz{"c", "C", "", {}, false}, settings);
    EXPECT_EQ(ids(), (std::vector<std::string>{"a", "b", "c"}));
    const auto stored = nlohmann::json::parse(settings.persisted(FeldsatzStore::feldsaetzeKey)->get<std::string>());
    ASSERT_EQ(stored.size(), 4u);
    // Saving writes the readable sets first and puts the unreadable one behind them unchanged, so
    // it moves from index 1 to 3.
    EXPECT_EQ(stored[3], nlohmann::json::parse(gespeichert)[1]);

    // Deleting the unreadable set's id drops it for good.
    FeldsatzStore::loeschen("zukunft", settings);
    const auto after = nlohmann::json::parse(settings.persisted(FeldsatzStore::feldsaetzeKey)->get<std::string>());
    EXPECT_EQ(after.size(), 3u);
}

}  // namespace
}  // namespace kelvane
