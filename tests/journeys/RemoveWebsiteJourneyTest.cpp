// A journey through "Remove website": the pages and the picture a crawl stored from a site into
// a store without a folder are grouped under the site; its info panel removes every one of
// them, the window says how many, and the store keeps its other files.
#include "tests/journeys/Journey.h"
#include "tests/support/StoredNames.h"
#include "tests/journeys/Steps.h"

#include "Kelvane/knowledge/CrawledHost.h"
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/shelllib/CrashReporter.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvane::journeys {
namespace {

QString labelsNamed(const QString& name) {
    QString all;
    for (auto* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible()) continue;
        for (auto* label : window->findChildren<QLabel*>(name))
            if (label->isVisible()) all += label->text() + QStringLiteral("\n");
    }
    return all;
}

// The documents of the store (of every store: none) whose address has the crawled host.
int ofHost(const std::optional<std::string>& projectId, const std::string& host) {
    int n = 0;
    for (const auto& d : KnowledgeBaseStore::shared().listDocuments(projectId, KBSourceType::document))
        n += d.sourceURL && crawledHostGroup(*d.sourceURL) == host;
    return n;
}

// The row of the document list that shows `text`; -1 when none does.
int listRow(Journey& journey, const QString& text) {
    auto* list = qobject_cast<QAbstractItemView*>(journey.visible(QStringLiteral("kb-flat-list")));
    if (!list || !list->model()) return -1;
    for (int row = 0; row < list->model()->rowCount(); ++row)
        if (list->model()->index(row, 0).data(Qt::DisplayRole).toString() == text) return row;
    return -1;
}

// Clicks the entry `text` under the sidebar's header `header` (a store or "All Knowledge Stores").
bool clickUnder(Journey& journey, const QString& header, const QString& text) {
    for (auto* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible()) continue;
        for (auto* view : window->findChildren<QAbstractItemView*>()) {
            if (!view->isVisible() || !view->model()) continue;
            auto* model = view->model();
            for (int row = 0; row < model->rowCount(); ++row) {
                const QModelIndex top = model->index(row, 0);
                bool named = top.data(Qt::DisplayRole).toString() == header;
                if (QWidget* shown = view->indexWidget(top))
                    for (auto* label : shown->findChildren<QLabel*>()) named = named || label->text() == header;
                if (!named) continue;
                for (int child = 0; child < model->rowCount(top); ++child) {
                    const QModelIndex entry = model->index(child, 0, top);
                    if (entry.data(Qt::DisplayRole).toString() != text) continue;
                    view->scrollTo(entry);
                    journey.clickAt(view->viewport(), view->visualRect(entry).center());
                    return true;
                }
            }
        }
    }
    return false;
}

TEST(Journeys, RemovingACrawledWebsiteRemovesEveryDocumentItStoredAndSaysHowMany) {
    Journey journey("remove-website");
    auto& settings = SettingsStore::standard();
    settings.set(SettingsKeys::hasCompletedOnboarding, true);
    settings.set(CrashReporter::askedKey, true);
    settings.set(SettingsKeys::crashReportsEnabled, false);
    journey.onXServer();
    if (::testing::Test::HasFailure()) return;

    journey.run([&] {
        // A store filled through the API, without a folder of its own: two pages and a picture
        // of a site, and a letter of its own.
        const std::string projectId = KnowledgeBaseStore::makeUUID();
        auto& store = KnowledgeBaseStore::shared();
        store.createProject(projectId, kelvane::testing::storeName("Harbour"));
        const auto add = [&](const std::string& name, const std::optional<std::string>& address) {
            const std::string id = KnowledgeBaseStore::makeUUID();
            store.addDocument(id, projectId, kelvane::testing::storedName(name), KBSourceType::document, 120, "",
                              std::nullopt, address, std::chrono::system_clock::now());
            return id;
        };
        add("Ferry times.md", "http://127.0.0.1:18431/ferry.html");
        add("Tides.md", "http://127.0.0.1:18431/tides.html");
        add("harbour.png", "http://127.0.0.1:18431/harbour.png");
        const std::string own = add("letter.txt", std::nullopt);
        KnowledgeBaseManager::shared().refresh();
        journey.click(QStringLiteral("mode-knowledge"));
        pastTheIntroduction(journey);
        // A store without a folder is offered the move into one; not now.
        if (Journey::waitFor([&] { return journey.visible(QStringLiteral("folder-migration-sheet")) != nullptr; },
                             5000)) {
            QPushButton* later = nullptr;
            for (auto* button : journey.visible(QStringLiteral("folder-migration-sheet"))->findChildren<QPushButton*>())
                if (button->text() == QStringLiteral("Later")) later = button;
            ASSERT_TRUE(later) << "the folder sheet has no Later";
            journey.click(later);
            Journey::waitFor([&] { return !journey.visible(QStringLiteral("folder-migration-sheet")); }, 3000);
        }
        // All stores' documents list what a store without folder holds, its sites grouped.
        ASSERT_TRUE(Journey::waitFor(
            [&] {
                return clickUnder(journey, QStringLiteral("All Knowledge Stores"), QStringLiteral("Document Store"));
            },
            10000))
            << "the sidebar shows no documents of all stores";
        EXPECT_TRUE(Journey::waitFor([&] { return listRow(journey, QStringLiteral("127.0.0.1")) >= 0; }, 20000))
            << "the list shows no group of the site";
        EXPECT_EQ(ofHost(projectId, "127.0.0.1"), 3);
        journey.picture("listed");

        // The host's row, then its panel's removal, confirmed.
        auto* list = qobject_cast<QAbstractItemView*>(journey.visible(QStringLiteral("kb-flat-list")));
        ASSERT_TRUE(list);
        const int row = listRow(journey, QStringLiteral("127.0.0.1"));
        ASSERT_GE(row, 0);
        const QRect rect = list->visualRect(list->model()->index(row, 0));
        journey.clickAt(list->viewport(), QPoint(rect.left() + rect.width() / 3, rect.center().y()));
        auto* remove = journey.find<QAbstractButton>(QStringLiteral("kb-host-delete"), 10000);
        ASSERT_TRUE(remove) << "the site's panel offers no removal";
        journey.picture("host-panel");
        // The window of all stores lists the site's documents of every store (an earlier
        // journey's crawl among them) and removes them all.
        const int listed = ofHost(std::nullopt, "127.0.0.1");
        journey.click(remove);
        ASSERT_TRUE(journey.find(QStringLiteral("kb-remove-website-alert"), 5000)) << "Remove asks nothing";
        journey.picture("remove-website");
        journey.click(QStringLiteral("kb-remove-website"));

        EXPECT_TRUE(Journey::waitFor([&] { return ofHost(std::nullopt, "127.0.0.1") == 0; }, 20000))
            << ofHost(std::nullopt, "127.0.0.1") << " documents of the site are left";
        EXPECT_TRUE(Journey::waitFor([&] { return listRow(journey, QStringLiteral("127.0.0.1")) < 0; }, 10000))
            << "the site's group is still listed";
        // Nor does its panel stay behind, counting no pages.
        EXPECT_TRUE(Journey::waitFor([&] { return !journey.visible(QStringLiteral("kb-panel-host")); }, 10000))
            << "the removed site's panel still shows";
        const QString said = QString::fromUtf8("Website \u201C127.0.0.1\u201D: %1 documents removed.").arg(listed);
        EXPECT_TRUE(
            Journey::waitFor([&] { return labelsNamed(QStringLiteral("kb-status-summary")).contains(said); }, 10000))
            << "the window says: " << labelsNamed(QStringLiteral("kb-status-summary")).toStdString();
        journey.picture("removed");
        EXPECT_TRUE(KnowledgeBaseStore::shared().documentInfo(own).has_value()) << "the store's own file went too";
    });
}

}  // namespace
}  // namespace kelvane::journeys
