// A document written with the model: started from a store's "+ New" menu, written through the
// assistant's field, exported as a PDF, and opened again from the sidebar inside the main
// window at its default size; one made from a template, whose title is typed while its
// opening questions are shown; and a new text applied after the user typed their own.
#include "tests/journeys/Journey.h"
#include "tests/journeys/Steps.h"

#include "Kelvane/window/ui/MainWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSplitter>
#include <QTest>
#include <QTimer>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>

namespace kelvane::journeys {
namespace {

namespace fs = std::filesystem;

// The text of the draft's page in any window.
QString pageText(Journey& journey) {
    auto* text = qobject_cast<QTextEdit*>(journey.visible(QStringLiteral("draft-text")));
    return text ? text->toPlainText() : QString();
}

// The sidebar's row of the draft whose title starts with `title` (its title and date lie over
// the row).
QWidget* draftRow(Journey& journey, const QString& title) {
    auto* main = journey.mainWindow();
    if (!main) return nullptr;
    for (auto* box : main->findChildren<QWidget*>()) {
        const QString name = box->objectName();
        if (!box->isVisible() || !name.startsWith(QStringLiteral("sidebar-draft-")) ||
            !name.endsWith(QStringLiteral("-label")))
            continue;
        for (auto* label : box->findChildren<QLabel*>())
            if (label->text().startsWith(title)) return box;
    }
    return nullptr;
}

// The visible panes of the draft's work area, left to right.
QStringList panes(QSplitter* work) {
    QStringList shown;
    for (int i = 0; i < work->count(); ++i)
        if (work->widget(i)->isVisible()) shown << work->widget(i)->objectName();
    return shown;
}

TEST(Journeys, ADraftIsWrittenWithTheModelExportedAsPdfAndOpenedAgainInTheWindow) {
    Journey journey("draft");
    journey.skipFirstRun();
    journey.run([&] {
        storeWithFiles(journey, journey.home() / "Office",
                       {{"hourly rates.txt", "Martin Obi charges an hourly rate of 95 euros for consulting."}});
        if (::testing::Test::HasFatalFailure()) return;

        // "+ New" → "+ New Document" (a blank one where the store has templates).
        journey.choose(QStringLiteral("kb-add-menu"), QStringLiteral("kb-new-document"));
        journey.chooseInOpenMenu(QStringLiteral("kb-new-document-blank"), 1000);
        auto* editor = journey.find(QStringLiteral("document-draft"), 15000);
        ASSERT_TRUE(editor) << "\"+ New Document\" opened no draft";
        journey.picture("new-draft");

        auto* input = journey.find<QPlainTextEdit>(QStringLiteral("draft-input"));
        ASSERT_TRUE(input) << "the draft has no assistant field";
        journey.click(input);
        journey.type(input, QStringLiteral("Write a note on Martin Obi's hourly rate for consulting"));
        journey.click(QStringLiteral("draft-change"));
        // The model's text comes as a proposal in the conversation; applied, it is the page's.
        auto* apply = journey.find(QStringLiteral("draft-apply"), 30000);
        ASSERT_TRUE(apply) << "the model's text came as no proposal";
        journey.picture("proposal");
        journey.click(apply);
        EXPECT_TRUE(Journey::waitFor([&] { return pageText(journey).contains(QStringLiteral("95 euros")); }, 30000))
            << "the page shows: " << pageText(journey).toStdString();
        journey.picture("written");
        // Still titled as made, the draft takes its name from its first line, in the editor too.
        auto* title = journey.find<QLineEdit>(QStringLiteral("draft-title"));
        ASSERT_TRUE(title);
        EXPECT_TRUE(
            Journey::waitFor([&] { return title->text().startsWith(QStringLiteral("Martin Obi charges")); }, 5000))
            << title->text().toStdString();

        // Export → PDF, saved where the user names it; the editor says where it went.
        const fs::path pdf = journey.home() / "Note on the hourly rate.pdf";
        journey.whenShown(QStringLiteral("file-chooser"), [&journey, pdf](QWidget* dialog) {
            auto* chooser = qobject_cast<QFileDialog*>(dialog);
            ASSERT_TRUE(chooser);
            chooser->setDirectory(QString::fromStdString(pdf.parent_path().string()));
            Journey::settle(200);
            answerFileDialog(journey, dialog, QString::fromStdString(pdf.filename().string()));
        });
        journey.choose(QStringLiteral("draft-export"), QStringLiteral("draft-export-pdf"));
        // An applied proposal is asked about once before the text leaves the program.
        if (auto* anyway = journey.find(QStringLiteral("draft-export-anyway"), 5000)) {
            journey.picture("export-question");
            journey.click(anyway);
        }
        EXPECT_TRUE(Journey::waitFor([&] { return fs::exists(pdf) && fs::file_size(pdf) > 0; }, 15000))
            << "no PDF at " << pdf;
        if (fs::exists(pdf)) {
            std::ifstream in(pdf, std::ios::binary);
            std::string head(4, '\0');
            in.read(head.data(), 4);
            EXPECT_EQ(head, "%PDF");
        }
        auto* notice = journey.find<QLabel>(QStringLiteral("draft-notice"), 5000);
        ASSERT_TRUE(notice) << "the export said nothing";
        EXPECT_TRUE(notice->text().contains(QStringLiteral("Note on the hourly rate.pdf")))
            << notice->text().toStdString();
        journey.picture("exported");

        // The draft's own window closed by Ctrl+W, the sidebar opens it inside the main window.
        journey.key(editor->window(), Qt::Key_W, Qt::ControlModifier);
        EXPECT_TRUE(Journey::waitFor([&] { return !journey.visible(QStringLiteral("document-draft")); }, 5000));
        auto* main = journey.mainWindow();
        ASSERT_TRUE(main);
        QWidget* row = nullptr;
        ASSERT_TRUE(
            Journey::waitFor([&] { return (row = draftRow(journey, QStringLiteral("Martin Obi charges"))); }, 10000))
            << "the sidebar shows no row for the draft";
        journey.clickAt(row->parentWidget(), row->geometry().center());
        auto* embedded = journey.find(QStringLiteral("document-draft"), 10000);
        ASSERT_TRUE(embedded) << "the sidebar's draft opened nothing";
        EXPECT_EQ(embedded->window(), static_cast<QWidget*>(main)) << "the draft opened in a window of its own";
        EXPECT_TRUE(Journey::waitFor([&] { return pageText(journey).contains(QStringLiteral("95 euros")); }, 10000))
            << "the text written before is gone: " << pageText(journey).toStdString();
        // The conversation moves in from the edge.
        Journey::settle(400);
        journey.picture("in-the-window");

        // At the window's default size the settings and the conversation take turns beside the
        // page, and the editor stays inside the window.
        auto* work = journey.find<QSplitter>(QStringLiteral("draft-work-area"));
        ASSERT_TRUE(work);
        const auto right = [&] { return embedded->mapTo(main, QPoint(embedded->width(), 0)).x(); };
        EXPECT_LE(right(), main->width()) << "the editor reaches past the window";
        EXPECT_EQ(panes(work), (QStringList{"draft-document-page", "draft-history-page"}))
            << panes(work).join(u' ').toStdString();
        journey.click(QStringLiteral("draft-toggle-settings"));
        EXPECT_TRUE(Journey::waitFor(
            [&] {
                return panes(work) == QStringList{"draft-settings-column", "draft-document-page"};
            },
            2000))
            << panes(work).join(u' ').toStdString();
        EXPECT_LE(right(), main->width()) << "the editor reaches past the window";
        journey.picture("settings-instead");
    });
}

// The values the draft's key facts show, by their names.
std::map<QString, QString> keyFacts(QWidget* editor) {
    std::map<QString, QString> facts;
    for (auto* row : editor->findChildren<QWidget*>(QStringLiteral("draft-field-row"))) {
        auto* name = row->findChild<QLineEdit*>(QStringLiteral("draft-field-name"));
        auto* value = row->findChild<QLineEdit*>(QStringLiteral("draft-field-value"));
        if (name && value) facts[name->text()] = value->text();
    }
    return facts;
}

// Keys as a user types them: each to whatever has the focus in the window in front, with the
// moment between two keys in which the program answers the last one.
void typeIntoFocus(QWidget* window, const QString& text) {
    for (const QChar c : text) {
        QTest::keyClick(window->windowHandle(), c.toLatin1());
        Journey::settle(40);
    }
}

TEST(Journeys, ADraftsTitleKeepsWhatIsTypedWhileItsOpeningQuestionsAreShown) {
    Journey journey("draft-title-during-questions");
    journey.skipFirstRun();
    journey.run([&] {
        storeWithFiles(journey, journey.home() / "Accounts",
                       {{"open invoice.txt", "Invoice 2024-118 to Acme GmbH over 250 euros is still open."}});
        if (::testing::Test::HasFatalFailure()) return;

        // A ready-made template with opening questions, taken over from the templates page.
        journey.choose(QStringLiteral("kb-add-menu"), QStringLiteral("kb-document-templates"));
        // Found anew for the click: the page may draw its tiles again meanwhile.
        const auto offer = []() -> QAbstractButton* {
            for (auto* window : QApplication::topLevelWidgets())
                for (auto* tile : window->findChildren<QAbstractButton*>(QStringLiteral("template-proposal")))
                    if (tile->isVisible() && tile->accessibleName() == QStringLiteral("Payment reminder")) return tile;
            return nullptr;
        };
        ASSERT_TRUE(Journey::waitFor([&] { return offer() != nullptr; }, 15000))
            << "the templates page offers no payment reminder";
        journey.picture("templates");
        ASSERT_TRUE(Journey::waitFor([&] { return offer() != nullptr; }, 5000)) << "the payment reminder went away";
        journey.click(offer());
        // Taken over, it stands in the page's table of templates.
        EXPECT_TRUE(Journey::waitFor(
            [&] {
                for (auto* window : QApplication::topLevelWidgets())
                    for (auto* row : window->findChildren<QWidget*>())
                        if (row->isVisible() && row->objectName().startsWith(QStringLiteral("template-row-")))
                            return true;
                return false;
            },
            10000))
            << "the payment reminder was not taken over";
        journey.picture("template-taken-over");
        ASSERT_TRUE(clickStoreRow(journey, QStringLiteral("Accounts"), QStringLiteral("Document Store")));
        ASSERT_TRUE(journey.find(QStringLiteral("kb-add-menu"), 10000));

        // "+ New" → "+ New Document" → the template: its first question shows, and takes the keys.
        // The pointer rests on "+ New Document" until its templates open beside it; the menu
        // holds the click that opened it until it closes, so the pointer moves meanwhile.
        ASSERT_TRUE(Journey::waitFor(
            [&] {
                auto* add = journey.visible(QStringLiteral("kb-add-menu"));
                return add && add->isEnabled();
            },
            15000));
        // The template taken over reaches the store's menu a moment later (much later under
        // the sanitizers): the menu is opened again until it offers it.
        auto chosen = std::make_shared<bool>(false);
        for (int attempt = 0; attempt < 6 && !*chosen; ++attempt) {
            auto* pointer = new QTimer(qApp);
            QObject::connect(pointer, &QTimer::timeout, pointer, [&journey, pointer, chosen] {
                for (auto* window : QApplication::topLevelWidgets()) {
                    auto* menu = qobject_cast<QMenu*>(window);
                    if (!menu || !menu->isVisible()) continue;
                    for (auto* action : menu->actions()) {
                        QMenu* templates = action->menu();
                        if (action->objectName() != QStringLiteral("kb-new-document") || !templates) continue;
                        if (!templates->isVisible()) {
                            journey.pointAt(menu, menu->actionGeometry(action).center());
                            return;
                        }
                        pointer->stop();
                        pointer->deleteLater();
                        // The picture and the choice run the event loop, which may delete the
                        // timer and with it this closure, and the menu (the store's header is
                        // rebuilt as its documents change): only what is on the stack or
                        // guarded is used after them.
                        Journey* const walk = &journey;
                        const auto found = chosen;
                        const QPointer<QMenu> open(menu);
                        walk->picture("new-document-menu");
                        const bool taken = open && walk->chooseInOpenMenu(QStringLiteral("Payment reminder"), 3000);
                        *found = taken;
                        if (!taken && open) open->close();
                        return;
                    }
                }
            });
            // The timer deletes itself once it found the templates; it may be gone by now.
            QPointer<QTimer> guard(pointer);
            pointer->start(50);
            journey.choose(QStringLiteral("kb-add-menu"), QStringLiteral("kb-new-document"));
            // A timer gone without a choice found no reminder or lost its menu: it is opened again.
            Journey::waitFor([&] { return *chosen || !guard; }, 8000);
            if (!*chosen) {
                if (guard) {
                    guard->stop();
                    guard->deleteLater();
                }
                for (auto* window : QApplication::topLevelWidgets())
                    if (auto* menu = qobject_cast<QMenu*>(window); menu && menu->isVisible()) menu->close();
                Journey::waitFor([] { return false; }, 1000);
            }
        }
        ASSERT_TRUE(*chosen) << "\"+ New Document\" offers no payment reminder";
        auto* editor = journey.find(QStringLiteral("document-draft"), 15000);
        ASSERT_TRUE(editor) << "the template opened no draft";
        auto* question = journey.find<QLabel>(QStringLiteral("draft-question-text"), 10000);
        ASSERT_TRUE(question) << "the draft asks no opening question";
        EXPECT_EQ(question->text().toStdString(), "Who is being reminded?");
        QPointer<QLineEdit> answer = journey.find<QLineEdit>(QStringLiteral("draft-question-answer"));
        QPointer<QLineEdit> title = journey.find<QLineEdit>(QStringLiteral("draft-title"));
        ASSERT_TRUE(answer && title);
        EXPECT_TRUE(Journey::waitFor([&] { return answer->hasFocus(); }, 3000)) << "the first question has no focus";
        journey.picture("questions");

        // The title clicked, its text selected and typed over while the question stays open.
        const QString typed = QStringLiteral("Reminder to Acme GmbH");
        ASSERT_TRUE(title) << "the title field was drawn anew";
        journey.click(title);
        ASSERT_TRUE(title) << "the title field was drawn anew";
        journey.key(title, Qt::Key_A, Qt::ControlModifier);
        typeIntoFocus(editor->window(), typed);
        Journey::settle(300);
        journey.picture("title-typed");
        EXPECT_EQ(title->text().toStdString(), typed.toStdString()) << "the title lost what was typed";
        EXPECT_EQ(answer->text().toStdString(), "") << "the answer took keys typed into the title";
        EXPECT_TRUE(journey.visible(QStringLiteral("draft-question-area"))) << "the questions went away";
        EXPECT_EQ(question->text().toStdString(), "Who is being reminded?");

        // Back in the answer box the answer goes to its question, and the next one comes.
        ASSERT_TRUE(answer) << "the answer box was drawn anew";
        journey.click(answer);
        ASSERT_TRUE(answer) << "the answer box was drawn anew";
        typeIntoFocus(editor->window(), QStringLiteral("Acme GmbH"));
        journey.key(answer, Qt::Key_Return);
        EXPECT_TRUE(Journey::waitFor(
            [&] {
                auto* shown = qobject_cast<QLabel*>(journey.visible(QStringLiteral("draft-question-text")));
                return shown && shown->text() == QStringLiteral("Which invoice is open?");
            },
            5000))
            << "the answer did not lead to the next question";
        EXPECT_EQ(answer->text().toStdString(), "") << "the next question's box is not empty";
        EXPECT_EQ(title->text().toStdString(), typed.toStdString()) << "answering changed the title";
        // The answer is the recipient's key fact; no fact took any of the title's keys.
        EXPECT_TRUE(Journey::waitFor(
            [&] { return keyFacts(editor)[QStringLiteral("Recipient")] == QStringLiteral("Acme GmbH"); }, 5000))
            << "the recipient is " << keyFacts(editor)[QStringLiteral("Recipient")].toStdString();
        for (const auto& [name, value] : keyFacts(editor))
            EXPECT_FALSE(value.contains(QStringLiteral("eminder")))
                << name.toStdString() << ": " << value.toStdString();
        journey.picture("answered");
    });
}

// A template taken over from the templates page and started from the store's "+ New" ▸
// "+ New Document" menu, as a user does it; the draft's editor, or none (a failure recorded).
QWidget* draftFromTemplate(Journey& journey, const QString& store, const QString& name) {
    journey.choose(QStringLiteral("kb-add-menu"), QStringLiteral("kb-document-templates"));
    const auto offer = [&name]() -> QAbstractButton* {
        for (auto* window : QApplication::topLevelWidgets())
            for (auto* tile : window->findChildren<QAbstractButton*>(QStringLiteral("template-proposal")))
                if (tile->isVisible() && tile->accessibleName() == name) return tile;
        return nullptr;
    };
    if (!Journey::waitFor([&] { return offer() != nullptr; }, 15000)) {
        ADD_FAILURE() << "the templates page offers no " << name.toStdString();
        return nullptr;
    }
    journey.click(offer());
    const bool taken = Journey::waitFor(
        [&] {
            for (auto* window : QApplication::topLevelWidgets())
                for (auto* row : window->findChildren<QWidget*>())
                    if (row->isVisible() && row->objectName().startsWith(QStringLiteral("template-row-"))) return true;
            return false;
        },
        10000);
    if (!taken) {
        ADD_FAILURE() << name.toStdString() << " was not taken over";
        return nullptr;
    }
    if (!clickStoreRow(journey, store, QStringLiteral("Document Store"))) {
        ADD_FAILURE() << "no Document Store row for " << store.toStdString();
        return nullptr;
    }
    Journey::waitFor(
        [&] {
            auto* add = journey.visible(QStringLiteral("kb-add-menu"));
            return add && add->isEnabled();
        },
        15000);
    // The pointer rests on "+ New Document" until its templates open beside it.
    auto chosen = std::make_shared<bool>(false);
    for (int attempt = 0; attempt < 6 && !*chosen; ++attempt) {
        auto* pointer = new QTimer(qApp);
        QObject::connect(pointer, &QTimer::timeout, pointer, [&journey, pointer, chosen, name] {
            for (auto* window : QApplication::topLevelWidgets()) {
                auto* menu = qobject_cast<QMenu*>(window);
                if (!menu || !menu->isVisible()) continue;
                for (auto* action : menu->actions()) {
                    QMenu* templates = action->menu();
                    if (action->objectName() != QStringLiteral("kb-new-document") || !templates) continue;
                    if (!templates->isVisible()) {
                        journey.pointAt(menu, menu->actionGeometry(action).center());
                        return;
                    }
                    pointer->stop();
                    pointer->deleteLater();
                    Journey* const walk = &journey;
                    const auto found = chosen;
                    const QString wanted = name;
                    const QPointer<QMenu> open(menu);
                    const bool picked = open && walk->chooseInOpenMenu(wanted, 3000);
                    *found = picked;
                    if (!picked && open) open->close();
                    return;
                }
            }
        });
        QPointer<QTimer> guard(pointer);
        pointer->start(50);
        journey.choose(QStringLiteral("kb-add-menu"), QStringLiteral("kb-new-document"));
        Journey::waitFor([&] { return *chosen || !guard; }, 8000);
        if (!*chosen) {
            if (guard) {
                guard->stop();
                guard->deleteLater();
            }
            for (auto* window : QApplication::topLevelWidgets())
                if (auto* menu = qobject_cast<QMenu*>(window); menu && menu->isVisible()) menu->close();
            Journey::waitFor([] { return false; }, 1000);
        }
    }
    if (!*chosen) {
        ADD_FAILURE() << "\"+ New Document\" offers no " << name.toStdString();
        return nullptr;
    }
    return journey.find(QStringLiteral("document-draft"), 15000);
}

// A draft made from a template is named by the heading its writer types first, once: the
// template's name gives way to it, in the editor and in the export.
TEST(Journeys, ADraftFromATemplateTakesTheHeadingTypedFirstAsItsTitle) {
    Journey journey("draft-template-title");
    journey.skipFirstRun();
    journey.run([&] {
        storeWithFiles(journey, journey.home() / "Home",
                       {{"electricity bill.txt", "The electricity bill for May counts the meter reading twice."}});
        if (::testing::Test::HasFatalFailure()) return;
        QWidget* editor = draftFromTemplate(journey, QStringLiteral("Home"), QStringLiteral("Letter"));
        ASSERT_TRUE(editor) << "the letter template opened no draft";
        QPointer<QLineEdit> title = journey.find<QLineEdit>(QStringLiteral("draft-title"));
        ASSERT_TRUE(title);
        EXPECT_EQ(title->text().toStdString(), "Letter") << "a template's draft starts with its name";
        // Its opening questions, once they show, skipped one by one.
        ASSERT_TRUE(journey.find(QStringLiteral("draft-question-text"), 10000)) << "the letter asks no question";
        for (int skipped = 0; skipped < 10 && journey.visible(QStringLiteral("draft-question-skip")); ++skipped) {
            journey.click(QStringLiteral("draft-question-skip"));
            Journey::settle(200);
        }
        ASSERT_FALSE(journey.visible(QStringLiteral("draft-question-area"))) << "the questions are still there";
        journey.picture("questions-skipped");

        auto* page = journey.find(QStringLiteral("draft-text"));
        ASSERT_TRUE(page);
        journey.click(page);
        typeIntoFocus(editor->window(), QStringLiteral("# Objection to the Electricity Bill"));
        journey.key(page, Qt::Key_Return);
        typeIntoFocus(editor->window(), QStringLiteral("The meter reading is counted twice."));
        const std::string heading = "Objection to the Electricity Bill";
        EXPECT_TRUE(Journey::waitFor([&] { return title && title->text().toStdString() == heading; }, 5000))
            << "the title is " << (title ? title->text().toStdString() : "gone");
        journey.picture("heading-typed");

        // The Markdown export holds the heading once and nothing of the template's name.
        const fs::path markdown = journey.home() / "Objection.md";
        journey.whenShown(QStringLiteral("file-chooser"), [&journey, markdown](QWidget* dialog) {
            auto* chooser = qobject_cast<QFileDialog*>(dialog);
            ASSERT_TRUE(chooser);
            chooser->setDirectory(QString::fromStdString(markdown.parent_path().string()));
            Journey::settle(200);
            answerFileDialog(journey, dialog, QString::fromStdString(markdown.filename().string()));
        });
        journey.choose(QStringLiteral("draft-export"), QStringLiteral("draft-export-markdown"));
        // A question before the text leaves the program comes only for applied proposals.
        QWidget* anyway = nullptr;
        Journey::waitFor(
            [&] { return fs::exists(markdown) || (anyway = journey.visible(QStringLiteral("draft-export-anyway"))); },
            5000);
        if (anyway) journey.click(anyway);
        ASSERT_TRUE(Journey::waitFor([&] { return fs::exists(markdown) && fs::file_size(markdown) > 0; }, 15000))
            << "no Markdown at " << markdown;
        std::ifstream in(markdown);
        const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_TRUE(written.starts_with("# " + heading)) << written;
        EXPECT_EQ(written.find("# Letter"), std::string::npos) << written;
        EXPECT_EQ(written.find(heading, 2 + heading.size()), std::string::npos) << "the heading is there twice:\n"
                                                                                << written;
        journey.picture("exported");
    });
}

// A new text the model wrote for the blank draft, applied after the user typed a line of their
// own: the line stays, the proposal says the text has changed, and nothing is lost.
TEST(Journeys, ANewTextAppliedAfterTheUserTypedKeepsWhatWasTyped) {
    Journey journey("draft-new-text-after-typing");
    journey.skipFirstRun();
    journey.run([&] {
        storeWithFiles(journey, journey.home() / "Office",
                       {{"hourly rates.txt", "Martin Obi charges an hourly rate of 95 euros for consulting."}});
        if (::testing::Test::HasFatalFailure()) return;
        journey.choose(QStringLiteral("kb-add-menu"), QStringLiteral("kb-new-document"));
        journey.chooseInOpenMenu(QStringLiteral("kb-new-document-blank"), 1000);
        ASSERT_TRUE(journey.find(QStringLiteral("document-draft"), 15000)) << "\"+ New Document\" opened no draft";
        auto* input = journey.find<QPlainTextEdit>(QStringLiteral("draft-input"));
        ASSERT_TRUE(input);
        journey.click(input);
        journey.type(input, QStringLiteral("Write a note on Martin Obi's hourly rate for consulting"));
        journey.click(QStringLiteral("draft-change"));
        auto* apply = journey.find(QStringLiteral("draft-apply"), 30000);
        ASSERT_TRUE(apply) << "the model's text came as no proposal";

        // The user writes a line of their own instead, then applies the proposal after all.
        auto* page = journey.find(QStringLiteral("draft-text"));
        ASSERT_TRUE(page);
        journey.click(page);
        journey.type(page, QStringLiteral("My own opening line."));
        ASSERT_TRUE(Journey::waitFor([&] { return pageText(journey) == QStringLiteral("My own opening line."); }, 5000))
            << pageText(journey).toStdString();
        journey.click(apply);
        EXPECT_TRUE(journey.find(QStringLiteral("draft-proposal-moved"), 5000))
            << "the proposal does not say that the text has changed";
        journey.picture("applied-after-typing");
        EXPECT_EQ(pageText(journey), QStringLiteral("My own opening line."))
            << "what the user typed was replaced by the model's text";
    });
}

}  // namespace
}  // namespace kelvane::journeys
