// Copy and paste with the keys in the list of a store bound to a folder: a document copied with
// Ctrl+C and pasted with Ctrl+V beside itself becomes its copy, one from a subfolder lands at the
// store's top level (where the list pastes) under its own name, and a file another program put on
// the clipboard is imported with Ctrl+V; all of them land in the store and in its folder.
#include "tests/journeys/Journey.h"
#include "tests/journeys/Steps.h"

#include "KelvaneCore/store/KnowledgeBaseStore.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace kelvane::journeys {
namespace {

namespace fs = std::filesystem;

bool storeHolds(const std::string& filename, bool atTheTopLevel = false) {
    const auto documents = KnowledgeBaseStore::shared().listDocuments(std::nullopt, KBSourceType::document);
    return std::any_of(documents.begin(), documents.end(),
                       [&](const KBDocument& d) { return d.filename == filename && (!atTheTopLevel || !d.folderId); });
}

// A left click on the row showing `name`, where its name is.
void clickRow(Journey& journey, QAbstractItemView* list, const QString& name) {
    const QRect rect = list->visualRect(rowOf(list, name));
    journey.clickAt(list->viewport(),
                    QPoint(std::min(rect.center().x(), list->viewport()->width() / 2), rect.center().y()));
}

// Ctrl+C where the click left the focus; returns once this copy is on the clipboard. An
// earlier copy is still there, so only a change of the clipboard tells that this one landed.
void copyWithTheKeys(Journey& journey) {
    ASSERT_TRUE(Journey::waitFor([] { return QApplication::focusWidget() != nullptr; }, 5000));
    int changes = 0;
    const auto counting =
        QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, [&changes] { ++changes; });
    journey.key(QApplication::focusWidget(), Qt::Key_C, Qt::ControlModifier);
    const bool copied = Journey::waitFor(
        [&changes] {
            const QMimeData* data = QGuiApplication::clipboard()->mimeData();
            return changes > 0 && data && !data->formats().isEmpty();
        },
        5000);
    QObject::disconnect(counting);
    ASSERT_TRUE(copied) << "Ctrl+C put nothing new on the clipboard";
}

TEST(Journeys, CtrlCAndCtrlVInTheListCopyADocumentAndImportACopiedFile) {
    Journey journey("copy-paste");
    journey.skipFirstRun();
    journey.onXServer();
    if (::testing::Test::HasFailure()) return;
    journey.run([&] {
        const fs::path folder = journey.home() / "Papers";
        // A subfolder the store finds in its folder when it is made.
        fs::create_directories(folder / "Letters");
        std::ofstream(folder / "Letters" / "letter.txt") << "The letter asks for a new gate.\n";
        storeWithFiles(journey, folder, {{"lease.txt", "The lease runs until March."}});
        if (::testing::Test::HasFatalFailure()) return;
        auto* list = documentList(journey);
        ASSERT_TRUE(list);
        ASSERT_TRUE(rowOf(list, QStringLiteral("lease.txt")).isValid());
        clickRow(journey, list, QStringLiteral("lease.txt"));
        copyWithTheKeys(journey);
        if (::testing::Test::HasFatalFailure()) return;
        journey.key(QApplication::focusWidget(), Qt::Key_V, Qt::ControlModifier);
        EXPECT_TRUE(Journey::waitFor(
            [&] { return storeHolds("lease copy.txt") && fs::exists(folder / "lease copy.txt"); }, 30000))
            << "Ctrl+V made no copy of the document copied with Ctrl+C";
        EXPECT_TRUE(Journey::waitFor([&] { return rowOf(list, QStringLiteral("lease copy.txt")).isValid(); }, 10000));
        journey.picture("pasted-copy");

        // From a subfolder: the list pastes at the store's top level, so the copy is there, on
        // disk too, under its own name.
        ASSERT_TRUE(Journey::waitFor(
            [&] { return storeHolds("letter.txt") && rowOf(list, QStringLiteral("Letters")).isValid(); }, 60000))
            << "the store did not show the folder it found";
        clickRow(journey, list, QStringLiteral("Letters"));
        ASSERT_TRUE(Journey::waitFor([] { return QApplication::focusWidget() != nullptr; }, 5000));
        journey.key(QApplication::focusWidget(), Qt::Key_Right);
        ASSERT_TRUE(Journey::waitFor([&] { return rowOf(list, QStringLiteral("letter.txt")).isValid(); }, 10000))
            << "the folder did not open";
        clickRow(journey, list, QStringLiteral("letter.txt"));
        copyWithTheKeys(journey);
        if (::testing::Test::HasFatalFailure()) return;
        journey.key(QApplication::focusWidget(), Qt::Key_V, Qt::ControlModifier);
        EXPECT_TRUE(Journey::waitFor(
            [&] { return storeHolds("letter.txt", true) && fs::exists(folder / "letter.txt"); }, 30000))
            << "the copy is not at the top level, in the store and on disk";
        EXPECT_EQ(std::distance(fs::directory_iterator(folder / "Letters"), fs::directory_iterator()), 1)
            << "a copy landed beside the original";
        journey.picture("pasted-from-a-folder");

        // A file copied in a file manager: its place on the clipboard, as such a program puts it.
        const fs::path elsewhere = journey.home() / "Elsewhere";
        fs::create_directories(elsewhere);
        std::ofstream(elsewhere / "offer.txt") << "The offer stands for a week.\n";
        auto* data = new QMimeData;
        data->setUrls({QUrl::fromLocalFile(QString::fromStdString((elsewhere / "offer.txt").string()))});
        QGuiApplication::clipboard()->setMimeData(data);
        journey.key(QApplication::focusWidget(), Qt::Key_V, Qt::ControlModifier);
        EXPECT_TRUE(
            Journey::waitFor([&] { return storeHolds("offer.txt") && fs::exists(folder / "offer.txt"); }, 60000))
            << "Ctrl+V did not import the file on the clipboard";
        EXPECT_TRUE(fs::exists(elsewhere / "offer.txt")) << "the pasted file left its own folder";
        journey.picture("pasted-file");
    });
}

}  // namespace
}  // namespace kelvane::journeys
