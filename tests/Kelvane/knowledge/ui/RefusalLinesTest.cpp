// Every sheet that takes a name, with the table of names: a refused name shows the verdict's
// sentence under the field, a name that is kept, or a blank field, shows none.
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/knowledge/smartfolders/ui/SmartFolderEditSheet.h"
#include "Kelvane/knowledge/ui/sheets/FolderNameSheet.h"
#include "Kelvane/knowledge/ui/sheets/NewTagSheet.h"
#include "Kelvane/knowledge/ui/sheets/QAEditorSheet.h"
#include "Kelvane/knowledge/ui/sheets/SmartSearchNameSheet.h"
#include "Kelvane/ui/ProjectEditorSheet.h"
#include "Kelvane/window/ui/NameEditorSheet.h"
#include "KelvaneCore/services/GivenName.h"
#include "tests/support/NameInputs.h"

#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace kelvane::testing {
namespace {

TEST(RefusalLines, EveryNameSheetShowsTheSentenceThatRefusesTheName) {
    // Declared ahead of the table because the smart folder's row captures it by reference and
    // hands it to its sheet; it has to outlive every dialog made below.
    Published<std::vector<KBTag>> tags;
    // A row says how to build a sheet, which object names its field and its refusal label have,
    // and with which member and kind its names are judged. A new sheet that takes a name needs
    // just a row.
    struct Sheet {
        std::string name;
        std::function<QDialog*()> make;
        QString field;
        QString line;
        std::string member;
        givenname::NameKind kind;
    };
    const std::vector<Sheet> sheets = {
        {"New Folder", [] { return new FolderNameSheet("", std::nullopt, std::nullopt, {}); }, "kb-folder-name",
         "kb-folder-name-refusal", "name", givenname::NameKind::folder},
        {"Rename Folder", [] { return new FolderNameSheet("Start", std::nullopt, std::nullopt, {}); }, "kb-folder-name",
         "kb-folder-name-refusal", "name", givenname::NameKind::folder},
        {"New Tag", [] { return new NewTagSheet({}); }, "new-tag-name", "new-tag-refusal", "name",
         givenname::NameKind::tag},
        {"Q&A", [] { return new QAEditorSheet({}); }, "qa-editor-question", "qa-editor-refusal", "question",
         givenname::NameKind::question},
        {"Smart Search Name", [] { return new SmartSearchNameSheet("", {}); }, "kb-smart-search-name",
         "kb-smart-search-refusal", "name", givenname::NameKind::smartFolder},
        {"Smart Folder",
         [&] {
             KBSmartSearch search;
             search.query = "invoice";
             return new SmartFolderEditSheet(search, true, {}, tags);
         },
         "smart-folder-name", "smart-folder-refusal", "name", givenname::NameKind::smartFolder},
        {"New Knowledge Store", [] { return new ProjectEditorSheet(std::nullopt, {}); }, "project-editor-name",
         "project-editor-refusal", "name", givenname::NameKind::store},
        {"Rename Chat", [] { return new NameEditorSheet("Rename Chat", "Chat", {}); }, "name-editor-field",
         "name-editor-refusal", "title", givenname::NameKind::chat},
    };
    for (const auto& sheet : sheets) {
        // Each sheet is built when its turn comes and deleted at the end of the round, so no two
        // of them are open together.
        std::unique_ptr<QDialog> dialog(sheet.make());
        dialog->show();
        auto* field = dialog->findChild<QLineEdit*>(sheet.field);
        auto* line = dialog->findChild<QLabel*>(sheet.line);
        ASSERT_TRUE(field && line) << sheet.name;
        int refused = 0;
        for (const auto& input : nameInputs()) {
            SCOPED_TRACE(sheet.name + " \xC2\xB7 " + input.label);
            const QString typed = QString::fromStdString(input.given);
            field->setText(typed);
            // setText() does not emit textEdited, the signal of an edit by hand, so it is sent
            // here for the sheet to judge the new text.
            Q_EMIT field->textEdited(typed);
            // What the field holds is what is judged (a byte that is not UTF-8 does not survive it).
            const std::string held = field->text().toStdString();
            const auto verdict = givenname::judge(held, sheet.member, sheet.kind);
            // A blank name may be refused by the verdict as well, but a person who has typed
            // nothing yet should not be told off. Hence both conditions: refused, and not blank.
            const bool shown = verdict.refused() && !givenname::isBlank(held);
            // Adds 1 for each sentence shown. The total is checked after the loop, because a table
            // without a single refused name would let every comparison pass with an empty label.
            refused += shown;
            // isVisibleTo() asks whether the label would show inside this dialog, whatever the
            // state of the window on screen.
            EXPECT_EQ(line->isVisibleTo(dialog.get()), shown);
            // A hidden label must be empty too, so that an old sentence cannot come back with it.
            EXPECT_EQ(line->text().toStdString(),
                      shown ? givenname::refusalShown(held, sheet.member, sheet.kind) : std::string());
            // A person reads words, not the request's member.
            if (shown) {
                EXPECT_EQ(line->text().toStdString().find("\"" + std::string(sheet.member) + "\""), std::string::npos)
                    << line->text().toStdString();
            }
        }
        EXPECT_GT(refused, 0) << sheet.name << ": no name of the table was refused";
        // Whatever sentence the last input left under the field has to go once the field is
        // emptied.
        field->setText(QString());
        Q_EMIT field->textEdited(QString());
        EXPECT_FALSE(line->isVisibleTo(dialog.get())) << sheet.name << ": a blank field";
    }
}

}  // namespace
}  // namespace kelvane::testing
