// A journey through "Remove website": a small site served on a high port of 127.0.0.1 is
// crawled into a store that is not bound to a folder; its host's info panel removes every
// document the crawl stored, the window says how many, and the store keeps its other files.
#include "tests/journeys/Journey.h"
#include "tests/journeys/Steps.h"
#include "tests/support/RoutedServer.h"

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

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvane::journeys {
namespace {

using kelvane::testing::RoutedServer;

QString labelsNamed(const QString& name) {
    QString all;
    for (auto* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible()) continue;
        for (auto* label : window->findChildren<QLabel*>(name))
            if (label->isVisible()) all += label->text() + QStringLiteral("\n");
    }
    return all;
}

// The documents of the store whose address has the crawled host.
int ofHost(const std::string& projectId, const std::string& host) {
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

TEST(Journeys, RemovingACrawledWebsiteRemovesEveryDocumentItStoredAndSaysHowMany) {
    Journey journey("remove-website");
    auto& settings = SettingsStore::standard();
    settings.set(SettingsKeys::hasCompletedOnboarding, true);
    settings.set(CrashReporter::askedKey, true);
    settings.set(SettingsKeys::crashReportsEnabled, false);
    journey.onXServer();
    if (::testing::Test::HasFailure()) return;

    RoutedServer server;
    const std::vector<std::pair<std::string, std::string>> pages = {
        {"/",
         "<h1>Harbour town</h1><p>Welcome to the harbour town guide of the old quay.</p>"
         "<a href=\"/ferry.html\">Ferry</a> <a href=\"/tides.html\">Tides</a>"},
        {"/ferry.html", "<h1>Ferry times</h1><p>The ferry to the island leaves at seven every morning.</p>"},
        {"/tides.html", "<h1>Tides</h1><p>Low tide uncovers the causeway to the chapel rock.</p>"},
    };
    const std::vector<std::pair<std::string, std::string>> type{{"Content-Type", "text/html; charset=utf-8"}};
    for (const auto& [path, body] : pages)
        server.route(path, RoutedServer::reply(200,
                                               "<!doctype html><html><head><title>" + path + "</title></head><body>" +
                                                   body + "</body></html>",
                                               type));
    server.route("/robots.txt", RoutedServer::reply(200, "User-agent: *\n"));

    journey.run([&] {
        // A store of an earlier version, kept without a folder of its own, with a file of its own.
        const std::string projectId = KnowledgeBaseStore::makeUUID();
        KnowledgeBaseStore::shared().createProject(projectId, "Harbour");
        const std::string own = KnowledgeBaseStore::makeUUID();
        KnowledgeBaseStore::shared().addDocument(own, projectId, "letter.txt", KBSourceType::document, 12, "",
                                                 std::nullopt, std::nullopt, std::chrono::system_clock::now());
        KnowledgeBaseManager::shared().refresh();
        journey.click(QStringLiteral("mode-knowledge"));
        pastTheIntroduction(journey);
        ASSERT_TRUE(Journey::waitFor(
            [&] { return clickStoreRow(journey, QStringLiteral("Harbour"), QStringLiteral("Document Store")); }, 10000))
            << "the sidebar shows no store Harbour";
        ASSERT_TRUE(journey.find(QStringLiteral("kb-add-menu"), 20000));

        journey.choose(QStringLiteral("kb-add-menu"), QStringLiteral("kb-add-website"));
        auto* address = journey.find<QLineEdit>(QStringLiteral("crawler-url"));
        ASSERT_TRUE(address) << "Add Website opened no sheet";
        journey.type(address, QString::fromStdString(server.url("/")));
        journey.click(QStringLiteral("crawler-start"));
        EXPECT_TRUE(Journey::waitFor([&] { return journey.visible(QStringLiteral("crawler-summary")); }, 40000))
            << "the crawl did not end";
        journey.click(journey.findText(QStringLiteral("Close")));
        EXPECT_TRUE(Journey::waitFor([&] { return !journey.visible(QStringLiteral("crawler")); }, 3000));
        EXPECT_TRUE(Journey::waitFor([&] { return ofHost(projectId, "127.0.0.1") == 3; }, 20000))
            << ofHost(projectId, "127.0.0.1") << " documents of the site";
        EXPECT_TRUE(Journey::waitFor([&] { return listRow(journey, QStringLiteral("127.0.0.1")) >= 0; }, 20000))
            << "the list shows no group of the site";
        journey.picture("crawled");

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
        journey.click(remove);
        ASSERT_TRUE(journey.find(QStringLiteral("kb-remove-website-alert"), 5000)) << "Remove asks nothing";
        journey.picture("remove-website");
        journey.click(QStringLiteral("kb-remove-website"));

        EXPECT_TRUE(Journey::waitFor([&] { return ofHost(projectId, "127.0.0.1") == 0; }, 20000))
            << ofHost(projectId, "127.0.0.1") << " documents of the site are left";
        EXPECT_TRUE(Journey::waitFor([&] { return listRow(journey, QStringLiteral("127.0.0.1")) < 0; }, 10000))
            << "the site's group is still listed";
        const QString said = QString::fromUtf8("Website \u201C127.0.0.1\u201D: 3 documents removed.");
        EXPECT_TRUE(
            Journey::waitFor([&] { return labelsNamed(QStringLiteral("kb-status-summary")).contains(said); }, 10000))
            << "the window says: " << labelsNamed(QStringLiteral("kb-status-summary")).toStdString();
        journey.picture("removed");
        EXPECT_TRUE(KnowledgeBaseStore::shared().documentInfo(own).has_value()) << "the store's own file went too";
    });
}

}  // namespace
}  // namespace kelvane::journeys
