// Steps several journeys take, each only through what a user can click or type.
#include "tests/journeys/Steps.h"

#include "Kelvane/ui/EllipsisLabel.h"
#include "Kelvane/window/ui/MainWindow.h"
#include "Kelvane/api/APIServer.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "tests/support/ProgramUnderTest.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPointer>
#include <QPushButton>
#include <QToolTip>
#include <QRegularExpression>
#include <QLocale>
#include <QHelpEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>

namespace kelvane::journeys {

namespace fs = std::filesystem;

// The title of the main window a user sees.
QString title(Journey& journey) {
    auto* window = journey.mainWindow();
    return window ? window->windowTitle() : QString();
}

// Types `text` into a file dialog's name field and presses its accept button, as a user does.
void answerFileDialog(Journey& journey, QWidget* dialog, const QString& text) {
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_TRUE(field) << "the file dialog has no name field";
    // The dialog lists its folder in the background and, when the listing arrives while a path
    // is being typed, writes the entry it selects into the field ("\"/\" \"tmp/…\""); a user
    // sees that and types the name again.
    for (int attempt = 0; attempt < 3 && field->text() != text; ++attempt) {
        Journey::settle(attempt * 300);
        field->selectAll();
        journey.type(field, text);
        Journey::settle(100);
    }
    EXPECT_EQ(field->text(), text) << "typing into the file dialog's name field";
    auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    ASSERT_TRUE(buttons);
    QPushButton* accept = nullptr;
    for (auto* button : buttons->buttons())
        if (buttons->buttonRole(button) == QDialogButtonBox::AcceptRole) accept = qobject_cast<QPushButton*>(button);
    ASSERT_TRUE(accept);
    EXPECT_TRUE(accept->isEnabled()) << "the accept button \"" << accept->text().toStdString() << "\" is disabled for "
                                     << text.toStdString();
    journey.click(accept);
    EXPECT_TRUE(
        Journey::waitFor([dialog = QPointer<QWidget>(dialog)] { return !dialog || !dialog->isVisible(); }, 5000))
        << "the file dialog stayed open after " << accept->text().toStdString();
    if (dialog->isVisible()) journey.picture("file-dialog-stayed-open");
}

// The mode's content shows in the main window.
bool shows(Journey& journey, const QString& content) {
    return journey.visible(content) != nullptr;
}

// Past the one-time introduction of the stores, when it shows.
void pastTheIntroduction(Journey& journey) {
    if (Journey::waitFor([&] { return journey.visible(QStringLiteral("projects-intro-go")) != nullptr; }, 1500)) {
        journey.picture("introduction");
        journey.click(QStringLiteral("projects-intro-go"));
        Journey::waitFor([&] { return !journey.visible(QStringLiteral("projects-intro-go")); }, 3000);
    }
}

// A new store named `name` bound to `folder`, made through the empty library's button (the
// sidebar's New Knowledge Store once a store is there), the store editor and the folder chooser.
void createStore(Journey& journey, const QString& name, const fs::path& folder) {
    journey.click(QStringLiteral("mode-knowledge"));
    pastTheIntroduction(journey);
    bool anyStore = false;
    for (auto* window : QApplication::topLevelWidgets())
        for (auto* label : window->findChildren<QLabel*>())
            anyStore = anyStore ||
                       (label->isVisible() && label->objectName().startsWith(QStringLiteral("sidebar-project-name-")));
    journey.click(journey.find(anyStore ? QStringLiteral("sidebar-new-project") : QStringLiteral("no-projects-new")));
    auto* nameField = journey.find<QLineEdit>(QStringLiteral("project-editor-name"));
    ASSERT_TRUE(nameField);
    nameField->selectAll();
    journey.type(nameField, name);
    journey.picture("store-editor");
    journey.whenShown(QStringLiteral("folder-chooser"), [&journey, folder](QWidget* dialog) {
        journey.picture("folder-chooser");
        answerFileDialog(journey, dialog, QString::fromStdString(folder.string()));
    });
    journey.click(QStringLiteral("project-editor-save"));
    ASSERT_TRUE(journey.find(QStringLiteral("kb-add-menu"), 20000)) << "the new store's page did not open";
    // The page of the store before may still show: the new one's names it in the title.
    ASSERT_TRUE(Journey::waitFor(
        [&] {
            const QString shown = title(journey);
            return shown == name || shown.startsWith(name + QStringLiteral(" \u2014 "));
        },
        20000))
        << "the new store's page did not open; the title is " << title(journey).toStdString();
}

// Moves the pointer over `label` until it rests on a link, then clicks there.
void clickLink(Journey& journey, QLabel* label) {
    QString hovered;
    auto connection =
        QObject::connect(label, &QLabel::linkHovered, label, [&](const QString& link) { hovered = link; });
    QPoint at;
    for (int y = 2; y < label->height() && hovered.isEmpty(); y += 4)
        for (int x = 2; x < label->width() && hovered.isEmpty(); x += 6) {
            at = QPoint(x, y);
            QTest::mouseMove(label, at);
            QApplication::processEvents();
        }
    QObject::disconnect(connection);
    ASSERT_FALSE(hovered.isEmpty()) << "no link under the pointer anywhere in " << label->text().toStdString();
    journey.clickAt(label, at);
}

// The texts of every visible answer and question bubble, in one string.
QString chatTexts(Journey&) {
    QString all;
    for (auto* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible()) continue;
        for (auto* label : window->findChildren<QLabel*>(QStringLiteral("chat-text")))
            if (label->isVisible()) all += label->text() + QStringLiteral("\n");
    }
    // As the text reads: the break chances of long words are invisible.
    all.remove(QChar(0x200B));
    return all;
}

// A store bound to a folder holding `files` (name, text), imported through "+ New" and
// "Import Files…" in the real file dialog; waits for their rows.
void storeWithFiles(Journey& journey, const fs::path& folder,
                    const std::vector<std::pair<std::string, std::string>>& files) {
    const fs::path picked = journey.home() / "picked";
    fs::create_directories(picked);
    std::vector<std::string> names;
    for (const auto& [name, text] : files) {
        std::ofstream(picked / name) << text << "\n";
        names.push_back(name);
    }
    storeWithPickedFiles(journey, folder, picked, names);
}

void storeWithPickedFiles(Journey& journey, const fs::path& folder, const fs::path& picked,
                          const std::vector<std::string>& names) {
    fs::create_directories(folder);
    QString typed;
    for (const auto& name : names) typed += QStringLiteral("\"%1\" ").arg(QString::fromStdString(name));
    createStore(journey, QString::fromStdString(folder.filename().string()), folder);
    if (::testing::Test::HasFatalFailure()) return;
    journey.picture("new-store");
    auto answered = std::make_shared<bool>(false);
    journey.whenShown(QStringLiteral("file-chooser"), [&journey, picked, typed, answered](QWidget* dialog) {
        auto* chooser = qobject_cast<QFileDialog*>(dialog);
        ASSERT_TRUE(chooser);
        chooser->setDirectory(QString::fromStdString(picked.string()));
        Journey::settle(300);
        journey.picture("file-chooser");
        answerFileDialog(journey, dialog, typed.trimmed());
        *answered = true;
    });
    journey.choose(QStringLiteral("kb-add-menu"), QStringLiteral("kb-import-files"));
    // The import starts once the dialog is answered; its rows come as it reads the files, which
    // takes as long as the machine makes it (a busy one under the sanitizers many times longer).
    ASSERT_TRUE(Journey::waitFor([answered] { return *answered; }, 60000)) << "the file dialog was not answered";
    for (const auto& name : names) EXPECT_TRUE(journey.findText(QString::fromStdString(name), 120000)) << name;
}

void laterForTheFolderOffer(Journey& journey) {
    // It comes once the stores are loaded, which a busy machine under the sanitizers takes long for.
    QWidget* sheet = journey.find(QStringLiteral("folder-migration-sheet"), 60000);
    if (!sheet) return;
    QPushButton* later = nullptr;
    for (auto* button : sheet->findChildren<QPushButton*>())
        if (button->isVisible() && shownText(button) == QStringLiteral("Later")) later = button;
    ASSERT_TRUE(later) << "the folder offer has no Later";
    journey.click(later);
    EXPECT_TRUE(Journey::waitFor([&] { return !journey.visible(QStringLiteral("folder-migration-sheet")); }, 10000))
        << "Later left the folder offer open";
}

WindowAPI turnOnTheWindowsAPI() {
    WindowAPI api{kelvane::testing::freePort(), APIServer::generateAdminAPIKey()};
    auto& settings = SettingsStore::standard();
    settings.set(SettingsKeys::apiServerEnabled, true);
    settings.set(SettingsKeys::apiServerPort, static_cast<int>(api.port));
    EXPECT_TRUE(settings.setSecret(SettingsKeys::apiServerKey, APIServer::generateAPIKey()));
    EXPECT_TRUE(settings.setSecret(SettingsKeys::apiServerAdminKey, api.adminKey));
    return api;
}

int curlOnceListening(const QStringList& arguments, int milliseconds) {
    int status = 7;
    Journey::waitFor(
        [&] {
            QProcess process;
            process.start(QStringLiteral("curl"), arguments);
            // curl may end while the events are processed: an ended process is never
            // waited for again.
            while (process.state() != QProcess::NotRunning && !process.waitForFinished(50)) Journey::settle(10);
            status = process.error() == QProcess::FailedToStart ? 7 : process.exitCode();
            return status != 7;
        },
        milliseconds);
    return status;
}

// A step the program cannot take yet, until the issue named beside it lands: it fails the
// journey once it passes, so the mark goes with the mend.
void expectedToFail(bool passes, const char* what) {
    EXPECT_FALSE(passes) << what << " works now: drop its expected-to-fail mark";
}

// ---- The sidebar ----

// Clicks the sidebar row that shows `text` below the header of the store named `store`.
bool readFieldsFromTheFooter(Journey& journey, int count, const char* questionPicture) {
    journey.whenShown(QStringLiteral("kb-beleg-frage"), [&journey, questionPicture](QWidget*) {
        if (questionPicture) journey.picture(questionPicture);
        journey.click(QStringLiteral("kb-beleg-frage-nur-jetzt"));
    });
    const QString offer = QStringLiteral("Read Fields (%1)").arg(count);
    if (!Journey::waitFor(
            [&] {
                auto* read = journey.visible(QStringLiteral("kb-beleg-lesen"));
                return read && shownText(read) == offer;
            },
            60000))
        return false;
    journey.click(QStringLiteral("kb-beleg-lesen"));
    return true;
}

bool clickStoreRow(Journey& journey, const QString& store, const QString& text) {
    for (auto* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible()) continue;
        for (auto* view : window->findChildren<QAbstractItemView*>()) {
            if (!view->isVisible() || !view->model()) continue;
            auto* model = view->model();
            for (int row = 0; row < model->rowCount(); ++row) {
                const QModelIndex header = model->index(row, 0);
                // The header is a widget of its own while the pointer rests on it, else a plain row.
                QWidget* shown = view->indexWidget(header);
                bool named = !shown && header.data(Qt::DisplayRole).toString() == store;
                if (shown && shown->objectName().startsWith(QStringLiteral("sidebar-project-")))
                    for (auto* label : shown->findChildren<QLabel*>()) named = named || label->text() == store;
                if (!named) continue;
                for (int child = 0; child < model->rowCount(header); ++child) {
                    const QModelIndex entry = model->index(child, 0, header);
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

// The id of the store a sidebar header shows by `name`, from the header's object name.
QString storeId(const QString& name) {
    QString id;
    Journey::waitFor(
        [&] {
            for (auto* window : QApplication::topLevelWidgets())
                for (auto* label : window->findChildren<QLabel*>())
                    if (label->isVisible() && label->objectName().startsWith(QStringLiteral("sidebar-project-name-")) &&
                        label->text() == name)
                        id = label->objectName().mid(int(qstrlen("sidebar-project-name-")));
            return !id.isEmpty();
        },
        10000);
    if (id.isEmpty()) ADD_FAILURE() << "the sidebar has no header for " << name.toStdString();
    return id;
}

// The entry `entry` of the store's actions menu, whose button shows while the pointer is on the
// store's header. The sidebar may draw the header anew meanwhile: the pointer then moves again.
void storeAction(Journey& journey, const QString& id, const QString& entry) {
    const QString button = QStringLiteral("sidebar-project-actions-") + id;
    for (int attempt = 0; attempt < 20; ++attempt) {
        // Shown, and still the same button a moment later: the sidebar has settled.
        if (QPointer<QWidget> shown = journey.visible(button)) {
            Journey::settle(300);
            if (shown && journey.visible(button) == shown) break;
            continue;
        }
        if (QWidget* header = journey.find(QStringLiteral("sidebar-project-") + id, 3000)) journey.hover(header);
    }
    journey.choose(button, entry);
}

QString turnIntoVault(Journey& journey, const QString& id, const QString& password) {
    QString code;
    [&] {
        storeAction(journey, id, QStringLiteral("Turn into Vault…"));
        ASSERT_TRUE(journey.find(QStringLiteral("vault-setup-sheet"))) << "\"Turn into Vault…\" opened no setup sheet";
        journey.type(journey.find(QStringLiteral("vault-setup-password")), password);
        journey.type(journey.find(QStringLiteral("vault-setup-password-repeat")), password);
        journey.click(QStringLiteral("vault-setup-encrypt"));
        auto* shown = journey.find<QLineEdit>(QStringLiteral("vault-setup-recovery-code"), 30000);
        ASSERT_TRUE(shown) << "no recovery code after \"Encrypt …\"";
        code = shown->text();
        journey.click(QStringLiteral("vault-setup-confirmed"));
        journey.click(QStringLiteral("vault-setup-done"));
        ASSERT_TRUE(Journey::waitFor([&] { return !journey.visible(QStringLiteral("vault-setup-sheet")); }, 5000))
            << "the setup sheet stayed open";
    }();
    return code;
}

// ---- The document list ----

QStringList listRows(Journey& journey) {
    QStringList names;
    auto* list = qobject_cast<QAbstractItemView*>(journey.visible(QStringLiteral("kb-flat-list")));
    if (!list || !list->model()) return names;
    for (int row = 0; row < list->model()->rowCount(); ++row)
        names << list->model()->index(row, 0).data(Qt::DisplayRole).toString();
    return names;
}

QAbstractItemView* documentList(Journey& journey) {
    return journey.find<QAbstractItemView>(QStringLiteral("kb-flat-list"));
}

// The row of the list that shows `name`.
QModelIndex rowOf(QAbstractItemView* list, const QString& name) {
    if (!list || !list->model()) return {};
    auto* model = list->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        if (index.data(Qt::DisplayRole).toString() == name) return index;
    }
    return {};
}

int rowsNamed(QAbstractItemView* list, const QString& name) {
    int count = 0;
    if (!list || !list->model()) return 0;
    for (int row = 0; row < list->model()->rowCount(); ++row)
        count += list->model()->index(row, 0).data(Qt::DisplayRole).toString() == name;
    return count;
}

// A right click on a row where it shows: the rows are wider than the list when columns are shown.
void rightClickRow(Journey& journey, QAbstractItemView* list, const QModelIndex& index) {
    list->scrollTo(index);
    const QRect rect = list->visualRect(index);
    journey.rightClickAt(list->viewport(),
                         QPoint(std::min(rect.center().x(), list->viewport()->width() / 2), rect.center().y()));
}

// A right click on the row showing `name`, then a click on `entry` of its context menu.
bool chooseFromRowMenu(Journey& journey, const QString& name, const QString& entry) {
    // The list fills as the store's documents load, after the view that shows it is open; the
    // view may be built anew meanwhile, so it is looked up each time.
    QAbstractItemView* list = nullptr;
    QModelIndex index;
    Journey::waitFor(
        [&] {
            list = qobject_cast<QAbstractItemView*>(journey.visible(QStringLiteral("kb-flat-list")));
            return list && (index = rowOf(list, name)).isValid();
        },
        30000);
    if (!index.isValid()) {
        ADD_FAILURE() << "no row shows " << name.toStdString();
        return false;
    }
    rightClickRow(journey, list, index);
    const QStringList entries = journey.openMenuEntries();
    if (!journey.chooseInOpenMenu(entry)) {
        ADD_FAILURE() << "the row's menu offers no " << entry.toStdString()
                      << "; it offers: " << entries.join(QStringLiteral(" | ")).toStdString();
        if (auto* popup = QApplication::activePopupWidget()) popup->close();
        return false;
    }
    return true;
}

// The date a pointer resting along the name line of a row shows as a tooltip (the deadline
// indicator's): the first spot that shows one. The window system sends a tooltip request
// where the pointer rests; this moves along the line as a user's pointer does.
std::optional<Tip> tipBesideName(QAbstractItemView* list, const QModelIndex& index) {
    if (!list || !index.isValid()) return std::nullopt;
    QToolTip::hideText();
    Journey::settle(30);
    const QRect rect = list->visualRect(index);
    // The name line and its indicators stand a little above the row's middle.
    for (int y : {rect.center().y() - 4, rect.center().y() + 2}) {
        for (int x = std::max(rect.left(), 0) + 24; x < std::min(rect.right(), list->viewport()->width()); x += 3) {
            const QPoint at(x, y);
            QHelpEvent event(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
            QApplication::sendEvent(list->viewport(), &event);
            // Other tooltips of the row (a column's cell) name no year.
            static const QRegularExpression year(QStringLiteral("\\b(19|20)\\d\\d\\b"));
            if (QToolTip::isVisible() && year.match(QToolTip::text()).hasMatch()) {
                Tip tip{at, QToolTip::text()};
                QToolTip::hideText();
                return tip;
            }
        }
    }
    return std::nullopt;
}

// Whether `tip` names `day` as the row's date form writes it (day, short month, year).
bool namesDay(const QString& tip, QDate day) {
    const QLocale english(QLocale::English);
    return tip.contains(QString::number(day.day())) &&
           tip.contains(english.monthName(day.month(), QLocale::ShortFormat)) &&
           tip.contains(QString::number(day.year()));
}

QWidget* chatRow(const QString& start) {
    for (auto* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible()) continue;
        for (auto* label : window->findChildren<EllipsisLabel*>())
            for (QWidget* up = label; up; up = up->parentWidget())
                if (up->objectName().startsWith(QStringLiteral("sidebar-chat-"))) {
                    if (label->isVisible() && label->fullText().startsWith(start)) return up;
                    break;
                }
    }
    return nullptr;
}

}  // namespace kelvane::journeys
