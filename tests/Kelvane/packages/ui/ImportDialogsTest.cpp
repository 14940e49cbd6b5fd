// The import's dialogs offscreen: the mode dialog's model, the dialogs driven through their
// buttons and fields, and the questions an import asks from a worker thread.
#include "Kelvane/packages/ui/ImportDialogs.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <future>
#include <memory>

namespace kelvane {
namespace {

using Button = ImportModeModel::Button;
using ProjectArchive::ImportMode;
using ProjectArchive::ModeDialog;

// The two flags pick the answers: nothing existing gives new and cancel, an existing store puts
// merge between them, and an existing encrypted one leaves merge out although the id and name of
// the existing store are still filled in.
ModeDialog dialogFor(bool existing, bool encrypted = false) {
    ModeDialog d;
    d.message = "Import Knowledge Store";
    d.informativeText = existing ? "A knowledge store named \"Invoices\" already exists. …"
                                 : "Import as a new knowledge store with this name:";
    d.suggestedName = existing ? "Invoices (1)" : "Invoices";
    d.buttons = {Button::importAsNew};
    if (existing && !encrypted) d.buttons.push_back(Button::merge);
    d.buttons.push_back(Button::cancel);
    if (existing) {
        d.existingProjectId = "ID0";
        d.existingProjectName = "Invoices";
    }
    return d;
}

//! Runs `act` on the dialog once its modal loop runs.
template <typename D, typename F>
int execWith(D& dialog, F act) {
    // A timer of zero waits for an event loop, so `act` runs inside exec(), when the dialog is
    // modal; called directly it would run before that. `act` has to end the dialog, by a button or
    // Escape, or exec() never returns.
    QTimer::singleShot(0, &dialog, [&] { act(); });
    return dialog.exec();
}

//! The texts and the field stand in one column with the buttons: the same left edge, the same
//! right edge as the last button; the field one line high and at least 260 wide.
void expectOneColumn(QDialog& dialog, const std::vector<const char*>& names) {
    // Positions are only final after layout and show events, so the dialog is sized, shown and its
    // events processed before anything is measured.
    dialog.adjustSize();
    dialog.show();
    QCoreApplication::processEvents();
    // -1 means not measured yet: the left edge comes from the first named widget, the right edge
    // from the button reaching furthest right.
    int left = -1;
    int right = -1;
    for (auto* b : dialog.findChildren<QPushButton*>()) {
        // mapTo turns the position inside nested parents into dialog coordinates, so widgets of
        // different parents can be compared.
        const QRect r(b->mapTo(&dialog, QPoint()), b->size());
        right = std::max(right, r.right());
    }
    for (const char* name : names) {
        auto* w = dialog.findChild<QWidget*>(name);
        ASSERT_NE(w, nullptr) << name;
        const QRect r(w->mapTo(&dialog, QPoint()), w->size());
        if (left < 0) left = r.left();
        EXPECT_EQ(r.left(), left) << name;
        EXPECT_EQ(r.right(), right) << name;
        EXPECT_TRUE(dialog.rect().contains(r)) << name;
    }
    // The field is taken from the end of `names`, so callers list the texts first and the line
    // edit last, and the list must not be empty.
    auto* field = dialog.findChild<QLineEdit*>(names.back());
    EXPECT_EQ(field->height(), 24);
    EXPECT_GE(field->width(), 260);
    // Hidden again because the mode dialog's test goes on to run the same dialog with exec().
    dialog.hide();
}

TEST(ImportModeModelTest, HoldsTheTextsTheNameAndTheAnswer) {
    ImportModeModel model(dialogFor(true));
    EXPECT_EQ(model.message(), "Import Knowledge Store");
    EXPECT_EQ(model.name(), "Invoices (1)");
    EXPECT_EQ(model.buttonTitles(), (QStringList{"Import as New Knowledge Store", "Merge into Existing", "Cancel"}));
    EXPECT_EQ(model.mode(), std::nullopt);
    int changes = 0;
    QObject::connect(&model, &ImportModeModel::nameChanged, [&] { ++changes; });
    // The second call sets the text that is already there and must not signal again, so the count
    // stays at 1.
    model.setName("\t Mine ");
    model.setName("\t Mine ");
    EXPECT_EQ(changes, 1);
    // The answer trims the name, "\t Mine " to "Mine", while the field text keeps its tab and
    // blanks as typed.
    model.press(Button::importAsNew);
    EXPECT_EQ(model.mode(), ImportMode::newStore("Mine"));
    EXPECT_EQ(model.answer().fieldText, "\t Mine ");
    // A later press replaces the earlier answer, and merge takes its target from the existing
    // store's id, not from the name in the field.
    model.press(Button::merge);
    EXPECT_EQ(model.mode(), ImportMode::merge("ID0"));
}

TEST(ImportModeDialogTest, ShowsTheModelsButtonsAndAnswersThroughThem) {
    struct Case {
        std::string label;
        bool existing;
        bool encrypted;
        const char* press;  // none: Escape
        std::string typed;
        std::optional<ImportMode> expected;
        std::vector<std::string> buttons;
    };
    const std::vector<Case> cases = {
        {"new under an edited name",
         false,
         false,
         "import-mode-new",
         "  Receipts ",
         ImportMode::newStore("Receipts"),
         {"import-mode-new", "import-mode-cancel"}},
        {"merge",
         true,
         false,
         "import-mode-merge",
         "",
         ImportMode::merge("ID0"),
         {"import-mode-new", "import-mode-merge", "import-mode-cancel"}},
        {"encrypted", true, true, "import-mode-cancel", "", std::nullopt, {"import-mode-new", "import-mode-cancel"}},
        {"escape",
         true,
         false,
         nullptr,
         "",
         std::nullopt,
         {"import-mode-new", "import-mode-merge", "import-mode-cancel"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The answer is read from the model after the dialog has ended. Declared first, the model
        // is also destroyed after the dialog that was made from it.
        ImportModeModel model(dialogFor(c.existing, c.encrypted));
        std::unique_ptr<QDialog> dialog(makeModeDialog(model));
        auto* field = dialog->findChild<QLineEdit*>("import-mode-name");
        ASSERT_NE(field, nullptr);
        expectOneColumn(*dialog, {"import-mode-message", "import-mode-informative", "import-mode-name"});
        EXPECT_EQ(field->text(), model.name());
        EXPECT_EQ(dialog->findChild<QLabel*>("import-mode-message")->text(), "Import Knowledge Store");
        std::vector<std::string> present;
        // The names are looked up in a fixed order, so the result tells which buttons exist, not
        // how they are arranged. A merge button offered for an encrypted package would show up
        // here as an extra entry.
        for (const char* name : {"import-mode-new", "import-mode-merge", "import-mode-cancel"})
            if (dialog->findChild<QPushButton*>(name)) present.push_back(name);
        EXPECT_EQ(present, c.buttons);
        execWith(*dialog, [&] {
            if (!c.typed.empty()) {
                // The field starts with the suggested name; without clearing it the typed text
                // would be added to "Invoices" instead of replacing it.
                field->clear();
                QTest::keyClicks(field, QString::fromStdString(c.typed));
            }
            if (c.press)
                dialog->findChild<QPushButton*>(c.press)->click();
            else
                QTest::keyClick(dialog.get(), Qt::Key_Escape);
        });
        // Cancel and Escape both have to leave the model without a mode, the same state as before
        // any press.
        EXPECT_EQ(model.mode(), c.expected);
    }
}

TEST(ImportSecretPromptTest, MasksTheFieldAndAnswersFromAWorker) {
    const auto request = ProjectArchive::secretRequest();
    {
        // This prompt is only shown for measuring and never run; the worker cases below go through
        // a prompt that askSecret brings up itself.
        std::unique_ptr<QDialog> prompt(makeSecretPrompt(request));
        auto* field = prompt->findChild<QLineEdit*>("import-secret-field");
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->echoMode(), QLineEdit::Password);
        expectOneColumn(*prompt, {"import-secret-message", "import-secret-informative", "import-secret-field"});
        EXPECT_EQ(prompt->findChild<QPushButton*>("import-secret-unlock")->text(), "Unlock");
        EXPECT_EQ(prompt->findChild<QPushButton*>("import-secret-cancel")->text(), "Cancel");
    }
    // The import waits on a worker; the prompt runs on this, the GUI thread.
    struct Case {
        const char* button;
        std::optional<std::string> expected;
    };
    // The same text is typed in both cases, so the cancel case proves that a typed secret is
    // dropped: its `{}` is an empty optional, not an empty string.
    for (const auto& c : std::vector<Case>{{"import-secret-unlock", "pass word"}, {"import-secret-cancel", {}}}) {
        QtImportDialogs dialogs;
        // The worker uses `dialogs` and `request` by reference. Both outlive it, since the future
        // is declared later and its destructor waits for the task.
        auto answer = std::async(std::launch::async, [&] { return dialogs.askSecret(request); });
        bool answered = false;
        QTimer driver;
        // When the prompt appears is not known here, so the timer keeps looking for an active
        // modal dialog. It also fires inside the prompt's own event loop, which is where the
        // typing and the click happen.
        QObject::connect(&driver, &QTimer::timeout, [&] {
            auto* prompt = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            // `answered` keeps a later tick from typing and clicking a second time while the
            // prompt is still closing.
            if (!prompt || answered) return;
            answered = true;
            QTest::keyClicks(prompt->findChild<QLineEdit*>("import-secret-field"), "pass word");
            prompt->findChild<QPushButton*>(c.button)->click();
        });
        driver.start(5);
        // Calling get() at once would block the GUI thread the prompt needs, and worker and test
        // would wait for each other. Polling with a zero wait keeps events flowing until the
        // answer is there.
        while (answer.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_EQ(answer.get(), c.expected);
    }
}

TEST(ImportAlertTest, CarriesMessageAndInformativeText) {
    std::unique_ptr<QMessageBox> alert(makeImportAlert("Kelvane", "Import failed: Document store error: x"));
    EXPECT_EQ(alert->text(), "Kelvane");
    EXPECT_EQ(alert->informativeText(), "Import failed: Document store error: x");
    // One button means the alert can only be acknowledged, it asks nothing.
    EXPECT_EQ(alert->buttons().size(), 1);
}

}  // namespace
}  // namespace kelvane
