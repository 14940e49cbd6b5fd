/*
 * Drives the index of document records through loading, direct updates, removal and the locking of
 * a store, and checks the records, cells and columns it then holds. Documents carry their record
 * as JSON together with a content hash, and loading compares both with what the index already
 * knows. One counter listens to the four change signals, so a test can tell a silent call from one
 * that changed something.
 */
#include "KelvaneCore/receipts/BelegdatenIndex.h"

#include "KelvaneCore/receipts/Belegfelder.h"

#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

namespace kelvane {
namespace {

Belegdatensatz satz(const std::string& docId, const std::string& projectId, const std::string& felder,
                    std::optional<std::string> hash = std::string("h1")) {
    return Belegdatensatz{docId,        projectId, hash,   docId + ".pdf", std::nullopt, std::nullopt,
                          std::nullopt, felder,    Date{}, std::nullopt,   std::nullopt, std::nullopt};
}

// The document gets the record's own hash, so the record counts as current. A test makes it
// outdated by changing contentHash afterwards, as the JSON keeps the old hash.
KBDocument dokument(const Belegdatensatz& s) {
    KBDocument d;
    d.id = s.docId;
    d.projectId = s.projectId;
    d.filename = s.filename;
    d.contentHash = s.contentHash;
    d.belegJSON = s.json();
    return d;
}

// Ids with a leading underscore belong to the fixed columns and are left out, so only columns that
// come from record fields remain.
std::vector<std::string> feldSpalten(const BelegdatenIndex& index) {
    std::vector<std::string> out;
    for (const auto& s : index.spalten())
        if (s.id[0] != '_') out.push_back(s.id);
    return out;
}

class BelegdatenIndexTest : public ::testing::Test {
protected:
    // The signals share one counter, and a single change may raise several of them. The tests
    // therefore check for zero or more than zero, not for an exact number.
    void SetUp() override {
        for (auto* signal : {&index.saetzeChanged, &index.werteChanged, &index.spaltenChanged, &index.standGeaendert})
            signal->connect([this] { ++notifications; });
    }
    testing::TempHome home;
    // Members are built in the order of their declaration: the settings need the folder, and the
    // index needs the settings.
    SettingsStore settings{home.path() / "settings.json", nullptr};
    // The session's signal outlives the index, as the application's session does.
    Signal<std::set<std::string>> geaendert;
    BelegdatenIndex index{settings};
    int notifications = 0;
};

TEST_F(BelegdatenIndexTest, LoadsOnlyWhatChanged) {
    auto a = dokument(satz("a", "p1", R"({"netAmount":1})"));
    auto b = dokument(satz("b", "p1", R"({"grossAmount":2})"));
    // An unreadable record must not stop the two good ones in the same call.
    KBDocument broken;
    broken.id = "c";
    broken.belegJSON = "not a record";
    index.laden({a, b, broken});
    EXPECT_EQ(index.saetze().size(), 2u);
    EXPECT_EQ(index.werte().at("a").at("netAmount"), 1);
    EXPECT_EQ(feldSpalten(index), (std::vector<std::string>{"netAmount", "grossAmount"}));
    EXPECT_GT(notifications, 0);

    notifications = 0;
    index.laden({a, b, broken});
    // An empty list removes nothing: loading only looks at the documents it is given, and a
    // document's absence is no deletion. Removal needs entferne.
    index.laden({});
    EXPECT_EQ(notifications, 0);

    // A new content: the record belongs to the old one and goes.
    a.contentHash = "h2";
    index.laden({a, b});
    EXPECT_FALSE(index.saetze().count("a"));
    EXPECT_FALSE(index.werte().count("a"));
    EXPECT_EQ(feldSpalten(index), (std::vector<std::string>{"grossAmount"}));

    // A cleared record goes as well.
    b.belegJSON.reset();
    index.laden({b});
    EXPECT_TRUE(index.saetze().empty());
    EXPECT_TRUE(index.werte().empty());
    EXPECT_TRUE(feldSpalten(index).empty());
}

TEST_F(BelegdatenIndexTest, UpdateRemoveTitlesAndRows) {
    // Nested fields become one column with a dotted path, here issuer.name.
    const auto s = satz("n", "p1", R"({"issuer":{"name":"ACME"}})");
    index.aktualisiere(s);
    EXPECT_EQ(feldSpalten(index), (std::vector<std::string>{"issuer.name"}));
    notifications = 0;
    index.laden({dokument(s)});  // saved as it was handed in: skipped
    EXPECT_EQ(notifications, 0);

    const auto z = index.zeile(dokument(s));
    EXPECT_EQ(z.satz, s);
    EXPECT_EQ(z.werte.at("issuer.name"), "ACME");
    KBDocument leer;
    leer.id = "x";
    // A document without a record still gets a row, with no cells and no error.
    const auto without = index.zeile(leer);
    EXPECT_FALSE(without.satz);
    EXPECT_TRUE(without.werte.empty());
    EXPECT_FALSE(without.fehler);

    Belegfelder::setEigeneTitel({{"issuer.name", "Seller"}}, settings);
    // Storing new titles in the settings does not tell the index; this call makes it take them
    // over.
    index.titelGeaendert();
    index.titelGeaendert();
    EXPECT_EQ(index.stand(), 2);
    EXPECT_EQ(index.spalten().back().titel, "Seller");

    index.entferne("n");
    EXPECT_TRUE(index.saetze().empty());
    EXPECT_TRUE(feldSpalten(index).empty());
    index.laden({dokument(s)});  // forgotten, so read again
    EXPECT_EQ(index.saetze().size(), 1u);
}

TEST_F(BelegdatenIndexTest, LockingAVaultDropsItsStore) {
    std::set<std::string> offen = {"tresor", "andere"};
    // The first hook returns the stores open now, the second subscribes the index and returns the
    // function that ends the subscription. offen is captured by reference, so a later assignment
    // changes what the index sees.
    index.installHooks({[&] { return offen; },
                        [&](std::function<void()> melde) {
                            const auto c = geaendert.connect([melde](const auto&) { melde(); });
                            return std::function<void()>([this, c] { geaendert.disconnect(c); });
                        }});
    const auto secret = satz("g", "tresor", R"({"secret":1})");
    KBDocument ungelesen;
    ungelesen.id = "u";
    ungelesen.projectId = "tresor";
    ungelesen.belegJSON = "broken";
    // The store "offen" is in neither set of open stores, yet its record survives the locking
    // below. Only a store that leaves the set loses its records.
    index.laden({dokument(secret), ungelesen, dokument(satz("o", "offen", R"({"open":1})"))});
    EXPECT_EQ(feldSpalten(index), (std::vector<std::string>{"open", "secret"}));

    offen = {"andere"};
    // The subscribed hook ignores the set it is sent and merely reports a change. The index asks
    // the first hook again, so offen must be assigned before the signal is emitted.
    geaendert.emitNow(offen);
    EXPECT_EQ(index.saetze().size(), 1u);
    EXPECT_TRUE(index.saetze().count("o"));
    EXPECT_FALSE(index.werte().count("g"));
    EXPECT_EQ(feldSpalten(index), (std::vector<std::string>{"open"}));
    // Nothing of the locked store is remembered: after unlocking it is read again.
    offen = {"andere", "tresor"};
    geaendert.emitNow(offen);
    notifications = 0;
    // These are the same documents as before. Had the index kept what it knew of them, it would
    // skip them as unchanged and g would stay missing.
    index.laden({dokument(secret), ungelesen});
    EXPECT_TRUE(index.saetze().count("g"));
    EXPECT_GT(notifications, 0);
}

}  // namespace
}  // namespace kelvane
