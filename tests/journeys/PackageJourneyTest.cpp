// A journey through a store's package: exported with its documents, imported as a new store
// onto the folder the first store is bound to. The folder is refused with a sentence that says
// why, another is asked for, and leaving that question leaves no empty store behind.
#include "tests/journeys/Journey.h"
#include "tests/journeys/Steps.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace kelvane::journeys {
namespace {

namespace fs = std::filesystem;

// Runs `act` once when a visible window `matches` (a modal dialog the next click opens).
void whenDialog(std::function<bool(QWidget*)> matches, std::function<void(QWidget*)> act, const char* what) {
    auto* timer = new QTimer(qApp);
    auto waited = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, matches, act, waited, what] {
        for (auto* window : QApplication::topLevelWidgets())
            if (window->isVisible() && matches(window)) {
                timer->stop();
                timer->deleteLater();
                act(window);
                return;
            }
        if ((*waited += 25) > 60000) {
            timer->deleteLater();
            ADD_FAILURE() << "no " << what << " showed";
        }
    });
    timer->start(25);
}

bool isFileDialog(QWidget* window) {
    return qobject_cast<QFileDialog*>(window) != nullptr;
}

// The button of a message box or dialog button box showing `text`.
QAbstractButton* buttonShowing(QWidget* box, const QString& text) {
    for (auto* button : box->findChildren<QAbstractButton*>())
        if (button->isVisible() && shownText(button) == text) return button;
    return nullptr;
}

void pressButton(Journey& journey, QWidget* box, const QString& text) {
    QAbstractButton* button = buttonShowing(box, text);
    ASSERT_TRUE(button) << "no button " << text.toStdString();
    journey.click(button);
}

// Types `text` into a file dialog's name field and presses Return; the list of completions
// the typing opened is closed first, as a user's Esc does.
void answer(Journey& journey, QWidget* dialog, const QString& text) {
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_TRUE(field);
    field->selectAll();
    journey.type(field, text);
    Journey::settle(200);
    if (auto* popup = QApplication::activePopupWidget()) popup->close();
    Journey::settle(100);
    journey.key(field, Qt::Key_Return);
    EXPECT_TRUE(
        Journey::waitFor([dialog = QPointer<QWidget>(dialog)] { return !dialog || !dialog->isVisible(); }, 5000))
        << "the file dialog stayed open after " << text.toStdString();
}

void cancelFileDialog(Journey& journey, QWidget* dialog) {
    auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    ASSERT_TRUE(buttons);
    for (auto* button : buttons->buttons())
        if (buttons->buttonRole(button) == QDialogButtonBox::RejectRole) journey.click(static_cast<QWidget*>(button));
}

QStringList storeNames() {
    QStringList names;
    for (auto* window : QApplication::topLevelWidgets())
        for (auto* label : window->findChildren<QLabel*>())
            if (label->isVisible() && label->objectName().startsWith(QStringLiteral("sidebar-project-name-")))
                names << label->text();
    return names;
}

TEST(Journeys, APackageImportedOntoAnotherStoresFolderSaysSoAndLeavesNoEmptyStore) {
    Journey journey("package-refused-folder");
    journey.skipFirstRun();
    journey.run([&] {
        const fs::path alpha = journey.home() / "Alpha";
        storeWithFiles(journey, alpha,
                       {{"lease.txt", "The lease of the flat ends in May."},
                        {"offer.txt", "The painter's offer stands until June."}});
        if (::testing::Test::HasFatalFailure()) return;
        const QString id = storeId(QStringLiteral("Alpha"));
        ASSERT_FALSE(id.isEmpty());

        // Exported with its documents.
        const fs::path package = journey.home() / "Alpha.kelvane";
        bool saved = false;
        whenDialog([](QWidget* w) { return w->objectName() == QStringLiteral("export-choice-alert"); },
                   [&](QWidget* box) {
                       journey.picture("export-choice");
                       pressButton(journey, box, QStringLiteral("With Documents"));
                   },
                   "export choice");
        whenDialog(
            isFileDialog,
            [&](QWidget* dialog) {
                qobject_cast<QFileDialog*>(dialog)->setDirectory(QString::fromStdString(journey.home().string()));
                Journey::settle(300);
                answer(journey, dialog, QString::fromStdString(package.filename().string()));
                saved = true;
            },
            "save dialog");
        bool reported = false;
        whenDialog(
            [](QWidget* w) {
                auto* box = qobject_cast<QMessageBox*>(w);
                return box && box->informativeText().contains(QStringLiteral("exported"));
            },
            [&](QWidget* box) {
                journey.picture("exported");
                pressButton(journey, box, QStringLiteral("OK"));
                reported = true;
            },
            "export report");
        storeAction(journey, id, QStringLiteral("Export Knowledge Store…"));
        ASSERT_TRUE(Journey::waitFor([&] { return saved; }, 20000)) << "the package was not saved";
        // The export's report, answered once it shows.
        EXPECT_TRUE(Journey::waitFor([&] { return reported; }, 30000)) << "the export said nothing";
        ASSERT_TRUE(fs::exists(package)) << "no package was written";

        // Imported as a new store, onto Alpha's folder: refused, said why, asked again; the
        // second question is left with Cancel.
        const QStringList before = storeNames();
        QString refusal;
        int folderQuestions = 0;
        whenDialog(
            isFileDialog,
            [&](QWidget* dialog) {
                qobject_cast<QFileDialog*>(dialog)->setDirectory(QString::fromStdString(journey.home().string()));
                Journey::settle(300);
                answer(journey, dialog, QString::fromStdString(package.filename().string()));
            },
            "open dialog");
        whenDialog([](QWidget* w) { return w->objectName() == QStringLiteral("import-mode-dialog"); },
                   [&](QWidget* box) {
                       journey.picture("import-mode");
                       pressButton(journey, box, QStringLiteral("Import as New Knowledge Store"));
                       whenDialog(
                           isFileDialog,
                           [&](QWidget* dialog) {
                               ++folderQuestions;
                               journey.picture("folder-question");
                               answer(journey, dialog, QString::fromStdString(alpha.string()));
                               whenDialog(
                                   [](QWidget* w) {
                                       auto* box = qobject_cast<QMessageBox*>(w);
                                       return box && box->text() == QStringLiteral("This folder cannot be used");
                                   },
                                   [&](QWidget* w) {
                                       refusal = qobject_cast<QMessageBox*>(w)->informativeText();
                                       journey.picture("folder-refused");
                                       pressButton(journey, w, QStringLiteral("OK"));
                                       whenDialog(
                                           isFileDialog,
                                           [&](QWidget* again) {
                                               ++folderQuestions;
                                               journey.picture("folder-asked-again");
                                               cancelFileDialog(journey, again);
                                           },
                                           "second folder question");
                                   },
                                   "refusal");
                           },
                           "folder question");
                   },
                   "import mode question");
        journey.click(QStringLiteral("sidebar-import-project"));
        ASSERT_TRUE(Journey::waitFor([&] { return folderQuestions == 2; }, 60000))
            << "folder questions: " << folderQuestions << ", refusal: " << refusal.toStdString();
        EXPECT_TRUE(refusal.contains(QStringLiteral("already belongs to the knowledge store")))
            << refusal.toStdString();
        EXPECT_TRUE(refusal.contains(QStringLiteral("Alpha"))) << refusal.toStdString();
        Journey::settle(2000);
        journey.picture("after-import");
        // Nothing claims success, and no store came of it.
        for (auto* window : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(window); box && box->isVisible())
                ADD_FAILURE() << "a message stayed open: " << box->text().toStdString() << " – "
                              << box->informativeText().toStdString();
        EXPECT_EQ(storeNames(), before) << "the import left a store behind";
        EXPECT_EQ(fs::exists(alpha / "lease.txt"), true);
    });
}

}  // namespace
}  // namespace kelvane::journeys
