// A journey over a large library made before the program starts, as `POST /admin/documents`
// leaves one: a store without a folder holding 4,000 documents. All Knowledge Stores says it is
// loading until its list is there, never that it holds nothing, and then lists every document;
// Select All there selects every one, as the info panel counts; the store's own page names its
// documents beside the choice of its folder.
#include "tests/journeys/Journey.h"
#include "tests/support/StoredNames.h"
#include "tests/journeys/Steps.h"

#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "Kelvane/window/ui/MainWindow.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace kelvane::journeys {
namespace {

constexpr int documents = 4000;

void fillLibrary() {
    KnowledgeBaseStore store(KnowledgeBaseStore::resolvedDataDirectory());
    store.openIfNeeded();
    const std::string projectId = KnowledgeBaseStore::makeUUID();
    store.createProject(projectId, kelvane::testing::storeName("Archive"));
    const Date added = std::chrono::system_clock::now();
    for (int i = 0; i < documents; ++i) {
        const std::string id = KnowledgeBaseStore::makeUUID();
        const std::string name = "Letter " + std::to_string(i) + ".txt";
        store.addDocument(id, projectId, kelvane::testing::storedName(name), KBSourceType::document, 2000 + i, "",
                          std::nullopt, std::nullopt, added - std::chrono::seconds(i));
        store.insertChunks(id, projectId, {{0, std::nullopt, name + " about the delivery of week 3.", {}}}, {});
    }
}

//! The visible labels' texts of the program's windows.
QStringList shownTexts() {
    QStringList out;
    for (auto* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible()) continue;
        for (auto* label : window->findChildren<QLabel*>())
            if (label->isVisible()) out << label->text();
    }
    return out;
}

//! Clicks "Document Store" under All Knowledge Stores in the sidebar.
bool openAllStores(Journey& journey) {
    for (auto* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible()) continue;
        for (auto* view : window->findChildren<QAbstractItemView*>()) {
            if (!view->isVisible() || !view->model()) continue;
            auto* model = view->model();
            for (int row = 0; row < model->rowCount(); ++row) {
                const QModelIndex section = model->index(row, 0);
                for (int child = 0; child < model->rowCount(section); ++child) {
                    const QModelIndex entry = model->index(child, 0, section);
                    if (entry.data(Qt::DisplayRole).toString() != QStringLiteral("Document Store")) continue;
                    if (section.data(Qt::DisplayRole).toString() != QStringLiteral("All Knowledge Stores")) {
                        QWidget* shown = view->indexWidget(section);
                        if (!shown || !shown->objectName().contains(QStringLiteral("all"))) continue;
                    }
                    view->scrollTo(entry);
                    journey.clickAt(view->viewport(), view->visualRect(entry).center());
                    return true;
                }
            }
        }
    }
    return false;
}

TEST(Journeys, ALargeStoreSaysItIsLoadingAndThenListsEveryDocument) {
    Journey journey("large-store");
    fillLibrary();
    journey.skipFirstRun();
    // On an X server with a window manager, so that the maximised window fills a real screen.
    journey.onXServer(true);
    if (::testing::Test::HasFailure()) return;
    journey.run([&] {
        journey.click(QStringLiteral("mode-knowledge"));
        pastTheIntroduction(journey);
        // A store without a folder is offered the move into one; not now.
        laterForTheFolderOffer(journey);
        if (::testing::Test::HasFatalFailure()) return;
        ASSERT_TRUE(journey.findText(QStringLiteral("Archive"), 15000)) << "the sidebar does not list the store";
        // Until the list holds every document, the view says it is loading, never that it is
        // empty or holds no file: a watch looks at every turn of the event loop from the click
        // on, as the read may be over within the click's own settling.
        bool sawLoading = false;
        bool pictured = false;
        QStringList wrong;
        const auto listed = [&] {
            auto* list = journey.visible(QStringLiteral("kb-flat-list"));
            auto* view = qobject_cast<QAbstractItemView*>(list);
            return view && view->model() && view->model()->rowCount() >= documents;
        };
        QTimer watch;
        watch.setInterval(0);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (listed()) return;
            for (const QString& text : shownTexts()) {
                if (text.startsWith(QStringLiteral("Loading documents"))) sawLoading = true;
                if (text == QStringLiteral("Drop documents here") || text.startsWith(QStringLiteral("0 files")))
                    wrong << text;
            }
            if (sawLoading && !pictured) {
                pictured = true;
                journey.picture("loading");
            }
        });
        watch.start();
        ASSERT_TRUE(openAllStores(journey)) << "the sidebar has no Document Store under All Knowledge Stores";
        const bool done = Journey::waitFor(listed, 60000);
        watch.stop();
        if (!done) journey.picture("not-listed");
        ASSERT_TRUE(done) << "All Knowledge Stores did not list the store's documents within a minute";
        EXPECT_TRUE(sawLoading) << "the view never said it was loading";
        EXPECT_TRUE(wrong.isEmpty()) << "while loading it said: " << wrong.join(QStringLiteral(" | ")).toStdString();
        Journey::settle(500);
        journey.picture("listed");
        auto* window = journey.mainWindow();
        ASSERT_TRUE(window);
        window->resize(940, 620);
        Journey::settle(500);
        journey.picture("listed-940x620");
        window->showMaximized();
        Journey::settle(500);
        journey.picture("listed-maximised");
        window->showNormal();
        Journey::settle(300);
        const QString count = QStringLiteral("%1 files").arg(documents);
        bool counted = false;
        for (const QString& text : shownTexts()) counted = counted || text.startsWith(count);
        EXPECT_TRUE(counted) << "no line counts the " << documents
                             << " files: " << shownTexts().join(QStringLiteral(" | ")).toStdString();

        // Select All in the files area: the info panel sums the selection up with its count.
        journey.key(journey.find(QStringLiteral("kb-drop-container")), Qt::Key_A, Qt::ControlModifier);
        const QString selected = QStringLiteral("%1 files selected").arg(documents);
        const auto panelSaysSo = [&] {
            auto* title = qobject_cast<QLabel*>(journey.visible(QStringLiteral("kb-panel-multi-title")));
            return title && title->text() == selected;
        };
        EXPECT_TRUE(Journey::waitFor(panelSaysSo, 15000))
            << "the info panel does not say " << selected.toStdString() << ": "
            << shownTexts().join(QStringLiteral(" | ")).toStdString();
        EXPECT_TRUE(journey.visible(QStringLiteral("kb-panel-delete-selection")))
            << "the panel offers no deletion of the selection";
        journey.picture("all-selected-940x620");
        window->showMaximized();
        Journey::settle(500);
        EXPECT_TRUE(panelSaysSo()) << "maximised, the info panel no longer counts the selection";
        journey.picture("all-selected-maximised");
        window->showNormal();
        Journey::settle(300);

        // The store's own page: no folder yet, but its documents are named.
        ASSERT_TRUE(clickStoreRow(journey, QStringLiteral("Archive"), QStringLiteral("Document Store")));
        EXPECT_TRUE(journey.findText(QStringLiteral("This knowledge store has no folder yet"), 15000));
        EXPECT_TRUE(Journey::waitFor(
            [&] {
                for (const QString& text : shownTexts())
                    if (text.contains(QStringLiteral("4,000 documents")) ||
                        text.contains(QStringLiteral("4000 documents")))
                        return true;
                return false;
            },
            15000))
            << "the page does not name the store's documents: "
            << shownTexts().join(QStringLiteral(" | ")).toStdString();
        journey.picture("store-without-folder");
    });
}

}  // namespace
}  // namespace kelvane::journeys
