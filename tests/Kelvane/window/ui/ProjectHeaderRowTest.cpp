/*
 * Checks the badges, name and menu button of a knowledge store's row in the sidebar. Most tests
 * ask ProjectHeaderRowModel directly, since it works out the lock, globe and parent badges from
 * the project, the vault session and three settings; the others build the real row and look at
 * pixels, geometry and clicks. Changes to the vault or the settings are announced through the
 * shared MainExecutor, so a test that waits for a signal or a redraw drains it first. Badges are
 * compared whole, with symbol, tooltip, identifier and accent.
 */
#include "Kelvane/websharing/WebfreigabeStore.h"
#include "KelvaneCore/store/VaultCrypto.h"
#include "Kelvane/window/ui/ProjectHeaderRow.h"
#include "tests/Kelvane/knowledge/ManagerFixture.h"

#include <QApplication>
#include <QImage>
#include <QEnterEvent>
#include <QLabel>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace kelvane;
using namespace kelvane::testing;

namespace {

using Badge = ProjectHeaderRowModel::Badge;

const QString liveTip = QStringLiteral("Shared on the question page in the browser");
const QString offTip =
    QStringLiteral("Shared on the question page – but the page is switched off under Settings › HTTP Interface");

// The name is derived from the id, "A" giving "Store A"; a test that cares about the name replaces
// it afterwards.
KBProject project(const std::string& id, bool isVault) {
    KBProject p;
    p.id = id;
    p.name = "Store " + id;
    p.isVault = isVault;
    return p;
}

struct HeaderRow : ManagerFixture {
    // The model is built on the fixture's vault session and settings, so it must not outlive the
    // fixture. Tests that build a whole row call release() to pass the bare pointer on, after
    // which this unique_ptr no longer deletes it.
    std::unique_ptr<ProjectHeaderRowModel> model(const KBProject& p, std::vector<std::string> parents = {}) {
        return std::make_unique<ProjectHeaderRowModel>(p, false, std::move(parents), *vault, settings);
    }
    // Replaces the whole stored list, in the JSON that WebfreigabeStore itself writes; ids from an
    // earlier call do not stay.
    void share(const std::vector<std::string>& ids) {
        std::vector<Webfreigabe> list;
        for (const auto& id : ids) list.push_back(Webfreigabe{id, {}, std::nullopt});
        settings.set(std::string(ProjectHeaderRowModel::webSharedKey), WebfreigabeStore::json(list));
    }
};

}  // namespace

TEST_F(HeaderRow, TheLockFollowsTheVaultSessionAloneAndPlainStoresShowNone) {
    const KBProject vaultStore = project("V", true);
    auto row = model(vaultStore);
    auto plain = model(project("P", false));
    int changes = 0;
    // Counts the announcements, so the test shows that a view listening to the model would hear of
    // the unlock, not just that a fresh question gets a new answer.
    QObject::connect(row.get(), &ProjectHeaderRowModel::changed, [&changes] { ++changes; });
    EXPECT_EQ(row->vaultBadge(), (Badge{"lock.fill", QStringLiteral("Vault (locked)"), {}, false}));

    // Any 32 random bytes will do as the key: the badge depends on the session being open, and
    // nothing is decrypted here.
    vault->unlock("V", SymmetricKey(VaultCrypto::randomBytes(32)));
    MainExecutor::shared().drain();
    // At least one, not an exact count: how many signals an unlock causes is left open.
    EXPECT_GE(changes, 1);
    EXPECT_EQ(row->vaultBadge(), (Badge{"lock.open", QStringLiteral("Vault (unlocked)"), {}, false}));

    vault->lock("V");
    MainExecutor::shared().drain();
    EXPECT_EQ(row->vaultBadge()->symbol, "lock.fill");
    // Asked after another store was opened and locked again: a plain store has no lock badge, not
    // even an open one.
    EXPECT_FALSE(plain->vaultBadge().has_value());
}

// The sidebar's lock is drawn open while the vault is open: another picture, not only another name.
TEST_F(HeaderRow, TheDrawnLockOpensWithTheVault) {
    ProjectHeaderRow row(model(project("V", true)).release(), {}, {});
    auto* badge = row.findChild<QLabel*>(QStringLiteral("sidebar-vault-badge"));
    ASSERT_NE(badge, nullptr);
    // Takes the pixmap from the label anew on each call, because the pictures before and after a
    // change are to be compared.
    const auto drawn = [&] { return badge->pixmap().toImage(); };
    const QImage locked = drawn();
    ASSERT_FALSE(locked.isNull());
    vault->unlock("V", SymmetricKey(VaultCrypto::randomBytes(32)));
    MainExecutor::shared().drain();
    const QImage unlocked = drawn();
    // Told apart at a glance: a good share of the closed lock's ink differs, not a pixel or two.
    int inked = 0, differing = 0;
    // Compares opacity alone, so a change of colour would not count as another shape. Both
    // pictures are walked by the size of the first and must share it.
    for (int y = 0; y < locked.height(); ++y)
        for (int x = 0; x < locked.width(); ++x) {
            const int before = qAlpha(locked.pixel(x, y)), after = qAlpha(unlocked.pixel(x, y));
            if (before > 128) ++inked;
            // Counts ink that vanished and ink that appeared alike: from 255 to 0 counts, from 200
            // to 100 does not.
            if (std::abs(before - after) > 128) ++differing;
        }
    // Without any ink the next check would read 0 >= 0 and pass on an empty picture.
    ASSERT_GT(inked, 0);
    // At least a quarter: with 120 inked pixels, 30 or more must differ.
    EXPECT_GE(differing * 4, inked) << differing << " of " << inked << " pixels differ";
    vault->lock("V");
    MainExecutor::shared().drain();
    EXPECT_EQ(drawn(), locked);
}

TEST_F(HeaderRow, TheGlobeShowsForSharedStoresAndIsLiveOnlyWithPageAndServerOn) {
    // An absent optional leaves its key out of the settings, which is another case than a stored
    // false. The vault flag comes last with a default, so rows about plain stores can omit it.
    struct Case {
        const char* name;
        std::optional<std::string> sharedText;  // none: the key stays absent
        std::optional<bool> page, server;
        std::optional<Badge> expected;
        bool vault = false;
    };
    const std::string sharedA = WebfreigabeStore::json({Webfreigabe{"A", "a", std::nullopt}});
    const std::string sharedOther = WebfreigabeStore::json({Webfreigabe{"B", "b", std::nullopt}});
    const QString globe = QStringLiteral("sidebar-web-globe");
    const Case cases[] = {
        {"page on, server off", sharedA, true, false, Badge{"globe", offTip, globe, false}},
        {"both on", sharedA, true, true, Badge{"globe", liveTip, globe, true}},
        {"both absent", sharedA, std::nullopt, std::nullopt, Badge{"globe", offTip, globe, false}},
        {"not in the list", sharedOther, true, true, std::nullopt},
        {"empty text", std::string(), true, true, std::nullopt},
        {"unreadable text", std::string("{not json"), true, true, std::nullopt},
        {"no list at all", std::nullopt, true, true, std::nullopt},
        // Never served, so never shown as shared: the share it kept waits until it is plain.
        {"a vault with a kept share", sharedA, true, true, std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The settings live on through the loop, so all three keys are cleared first; otherwise
        // "both absent" would inherit the values of "both on".
        settings.remove(std::string(ProjectHeaderRowModel::webSharedKey));
        settings.remove(std::string(ProjectHeaderRowModel::webEnabledKey));
        settings.remove(std::string(ProjectHeaderRowModel::serverEnabledKey));
        if (c.sharedText) settings.set(std::string(ProjectHeaderRowModel::webSharedKey), *c.sharedText);
        if (c.page) settings.set(std::string(ProjectHeaderRowModel::webEnabledKey), *c.page);
        if (c.server) settings.set(std::string(ProjectHeaderRowModel::serverEnabledKey), *c.server);
        EXPECT_EQ(model(project("A", c.vault))->shareBadge(), c.expected);
    }
}

TEST_F(HeaderRow, ASettingChangeIsAnnouncedAndReadAfresh) {
    auto row = model(project("A", false));
    int changes = 0;
    QObject::connect(row.get(), &ProjectHeaderRowModel::changed, [&changes] { ++changes; });
    EXPECT_FALSE(row->shareBadge().has_value());
    share({"A"});
    settings.set(std::string(ProjectHeaderRowModel::webEnabledKey), true);
    settings.set(std::string(ProjectHeaderRowModel::serverEnabledKey), true);
    MainExecutor::shared().drain();
    // One announcement for each of the three keys the badge depends on. The unrelated key below
    // adds none, so the count stays at 3.
    EXPECT_EQ(changes, 3);
    EXPECT_TRUE(row->shareBadge()->accent);
    settings.set("someOtherKey", true);
    MainExecutor::shared().drain();
    EXPECT_EQ(changes, 3);
}

TEST_F(HeaderRow, ParentNamesAreJoinedAsTheLocaleJoinsAList) {
    struct Case {
        std::vector<std::string> names;
        std::string locale;
        QString joined;
    };
    // The joining word and the comma before it come from the locale: for the same three names,
    // English puts a comma before "and", German none before "und".
    const Case cases[] = {
        {{"Taxes"}, "en_US", QStringLiteral("Taxes")},
        {{"A", "B"}, "en_US", QStringLiteral("A and B")},
        {{"A", "B", "C"}, "en_US", QStringLiteral("A, B, and C")},
        {{"A", "B", "C"}, "de_DE", QStringLiteral("A, B und C")},
    };
    for (const auto& c : cases) EXPECT_EQ(ProjectHeaderRowModel::joinedNames(c.names, c.locale), c.joined);
    EXPECT_FALSE(model(project("A", false))->parentBadge().has_value());
    const auto badge = model(project("A", false), {"Taxes"})->parentBadge();
    ASSERT_TRUE(badge.has_value());
    EXPECT_EQ(badge->identifier, QStringLiteral("sidebar-parent-link"));
    EXPECT_TRUE(badge->tooltip.startsWith(QStringLiteral("Also reads documents and Q&A pairs from: ")));
    EXPECT_TRUE(badge->tooltip.endsWith(QStringLiteral("Taxes")));
}

// A name longer than the sidebar's row ends in "…" inside the row, whole in its tooltip; a
// short one shows whole, without a tooltip.
TEST_F(HeaderRow, ALongNameEndsInAnEllipsisInsideTheRow) {
    struct Case {
        const char* name;
        int width;
        bool shortened;
    };
    for (const Case& c : {Case{"2026-118 Thalmann ./. Brandl Bau", 200, true}, Case{"Kanzlei-Grundlagen", 260, false},
                          Case{"2026-118 Thalmann ./. Brandl Bau", 400, false}}) {
        SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.width));
        KBProject p = project("A", false);
        p.name = c.name;
        ProjectHeaderRow row(model(p).release(), {}, nullptr);
        row.resize(c.width, 24);
        row.show();
        // Lets the layout run first: whether the name is shortened depends on the width the label
        // really gets.
        QApplication::processEvents();
        auto* name = row.findChild<QLabel*>(QStringLiteral("sidebar-project-name-A"));
        ASSERT_NE(name, nullptr);
        const QString shown = name->text();
        EXPECT_EQ(shown.endsWith(QChar(0x2026)), c.shortened) << shown.toStdString();
        // The tooltip repeats the name just when it is cut. The same long name has one at 200
        // pixels and none at 400.
        EXPECT_EQ(name->toolTip(), c.shortened ? QString::fromUtf8(c.name) : QString());
        // Nothing of it lies past the label or the row.
        EXPECT_LE(name->fontMetrics().horizontalAdvance(shown), name->contentsRect().width() + 1);
        // Holds while the button is still hidden, since nothing hovers here: the name keeps clear
        // of the place where the menu will appear.
        EXPECT_LE(name->geometry().right(), row.actionsButton()->geometry().left());
    }
}

TEST_F(HeaderRow, HoverShowsTheMenuWithoutMovingTheNameAndAClickSelects) {
    for (bool withSelect : {true, false}) {
        SCOPED_TRACE(withSelect);
        int selected = 0;
        std::function<void()> onSelect;
        if (withSelect) onSelect = [&selected] { ++selected; };
        ProjectHeaderRow row(model(project("A", false)).release(), onSelect, nullptr);
        row.resize(260, 24);
        row.show();
        auto* name = row.findChild<QLabel*>(QStringLiteral("sidebar-project-name-A"));
        ASSERT_NE(name, nullptr);
        EXPECT_FALSE(row.actionsButton()->isVisible());
        // Both places are noted before the hover. The hidden button must already have its room, or
        // showing it would push the name aside.
        const QRect before = name->geometry();
        const QRect menuBefore = row.actionsButton()->geometry();

        QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        QApplication::sendEvent(&row, &enter);
        QApplication::processEvents();
        EXPECT_TRUE(row.isHovered());
        EXPECT_TRUE(row.actionsButton()->isVisible());
        EXPECT_EQ(name->geometry(), before);
        EXPECT_EQ(row.actionsButton()->geometry(), menuBefore);
        EXPECT_EQ(row.actionsButton()->toolTip(), QStringLiteral("Knowledge Store actions"));

        // The empty middle of the row, between the name and the menu.
        QTest::mouseClick(&row, Qt::LeftButton, {}, QPoint((before.right() + menuBefore.left()) / 2, 12));
        // In the second round no callback was given, and the click must pass without effect;
        // calling an empty std::function would throw.
        EXPECT_EQ(selected, withSelect ? 1 : 0);
    }
}
