// The document type editor: its view-model's keyword following, validity, templates and
// Save, and the sheet offscreen with its pill editors, tabs, confirmation and keys.
#include "Kelvane/editors/doctypes/ui/DocumentTypeEditorSheet.h"
#include "Kelvane/editors/doctypes/ui/PromptfeldEditorView.h"
#include "Kelvane/ui/Pill.h"
#include "Kelvane/ui/PillEditorView.h"
#include "Kelvane/ui/Style.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace kelvane;

namespace {

using VM = DocumentTypeEditorViewModel;

// Fills a TagRule by position and leaves its tags empty. A test that needs tags sets them on the
// result.
TagRule regel(std::string id, std::string name, std::vector<std::string> keywords = {}, bool fallback = false,
              std::optional<std::string> prompt = std::nullopt) {
    return TagRule{std::move(id), std::move(name), std::move(keywords), {}, std::move(prompt), fallback};
}

// Collects each rule that is saved. The callback holds the address of this object, so it must stay
// in place and outlive the view-model or sheet that was given the callback.
struct Saved {
    std::vector<TagRule> rules;
    std::function<void(const TagRule&)> callback() {
        return [this](const TagRule& r) { rules.push_back(r); };
    }
};

// Builds the view-model with andere as the list searched for another fallback type. The language
// is fixed to English because the tests compare headings and warnings word for word.
std::unique_ptr<VM> model(Saved& saved, DocumentTypeEditTarget target, std::vector<TagRule> andere = {}) {
    return std::make_unique<VM>(std::move(target), andere, saved.callback(), nullptr,
                                [] { return AppLanguage(AppLanguage::en); });
}

TEST(DocumentTypeEditorViewModel, ANewTypeTakesItsNameAsKeywordUntilTheListIsChanged) {
    Saved saved;
    auto target = DocumentTypeEditTarget::neu();
    // 36 characters is the length of a UUID written with hyphens. The next check, that the id
    // equals its own upper case, rules out small letters.
    EXPECT_EQ(target.typ.id.size(), 36u);
    EXPECT_EQ(QString::fromStdString(target.typ.id), QString::fromStdString(target.typ.id).toUpper());
    auto vm = model(saved, target);
    EXPECT_EQ(vm->ueberschrift(), "New Document Type");
    EXPECT_FALSE(vm->istGueltig());

    vm->setName("  Invoice ");
    // The keyword is the trimmed name. The next setName replaces it instead of adding to it, so
    // "Invoice" is gone once the name is "Invoices".
    EXPECT_EQ(vm->keywords(), (QStringList{"Invoice"}));
    vm->setName("  Invoices ");
    EXPECT_EQ(vm->keywords(), (QStringList{"Invoices"}));
    EXPECT_TRUE(vm->istGueltig());
    vm->speichern();
    ASSERT_EQ(saved.rules.size(), 1u);
    EXPECT_EQ(saved.rules[0].displayName, "Invoices");
    EXPECT_EQ(saved.rules[0].keywords, (std::vector<std::string>{"Invoices"}));
    // The id made by neu() must reach the saved rule unchanged, and a prompt that was never set is
    // saved as no value.
    EXPECT_EQ(saved.rules[0].id, target.typ.id);
    EXPECT_EQ(saved.rules[0].extractionPrompt, std::nullopt);

    // Removing that keyword ends the following for good.
    vm->setKeywords({});
    vm->setName("Bill");
    EXPECT_TRUE(vm->keywords().isEmpty());
    // A name alone is not enough: a type needs a keyword unless it is the fallback. Setting the
    // fallback below makes the same state valid.
    EXPECT_FALSE(vm->istGueltig());
    vm->setIstAuffangtyp(true);
    EXPECT_TRUE(vm->istGueltig());
}

TEST(DocumentTypeEditorViewModel, AnExistingTypeFollowsOnlyWithoutKeywords) {
    Saved saved;
    auto mit = model(saved, {regel("a", "Invoice", {"invoice"}), false});
    EXPECT_EQ(mit->ueberschrift(), "Edit Document Type");
    mit->setName("Bill");
    // The keyword list was not empty at the start, so it belongs to the user and a new name leaves
    // it alone.
    EXPECT_EQ(mit->keywords(), (QStringList{"invoice"}));

    auto without = model(saved, {regel("b", "Letter"), false});
    without->setName(" Letters");
    EXPECT_EQ(without->keywords(), (QStringList{"Letters"}));
    // An uncommitted draft does not end the following.
    without->setKeywordDraft("x");
    without->setName("Mail");
    // The draft "x" is kept apart from the list, which still holds just the followed name. Only a
    // change to the list itself stops the following.
    EXPECT_EQ(without->keywords(), (QStringList{"Mail"}));
}

TEST(DocumentTypeEditorViewModel, ValidityAndTheSavedType) {
    // One row of input with the rule expected from it. The two drafts are text typed into a pill
    // editor but not yet committed; typ() has to count them in.
    struct Case {
        const char* titel;
        QString name;
        QStringList keywords;
        QString keywordDraft;
        QString tagDraft;
        bool fallback;
        QString prompt;
        bool valid;
        std::vector<std::string> savedKeywords;
        std::vector<std::string> savedTags;
        std::optional<std::string> savedPrompt;
    };
    // Drafts are split at commas and semicolons, and repeats are dropped: "k" with the draft "a,
    // b; a" gives k, a, b. The comparison is by exact letters, so "Rechnung" and "rechnung" both
    // stay. The draft " ; " yields no piece at all and so does not make a type valid.
    const std::vector<Case> cases = {
        {"uncommitted pieces count once", "T", {"k"}, "a, b; a", "", false, "", true, {"k", "a", "b"}, {"t"}, {}},
        {"letter case counts", "T", {"Rechnung"}, "rechnung", "", false, "", true, {"Rechnung", "rechnung"}, {"t"}, {}},
        {"a blank name", "   ", {"k"}, "", "", false, "", false, {"k"}, {"t"}, {}},
        {"fallback without keyword", "T", {}, "", "", true, "", true, {}, {"t"}, {}},
        {"no keyword, no fallback", "T", {}, " ; ", "", false, "", false, {}, {"t"}, {}},
        {"tag draft appended", "T", {"k"}, "", "x; y, x", false, "", true, {"k"}, {"t", "x", "y"}, {}},
        {"a blank prompt saves none", "T", {"k"}, "", "", false, " \n ", true, {"k"}, {"t"}, {}},
        {"the prompt trimmed",
         "T",
         {"k"},
         "",
         "",
         false,
         "\n Read {{DOKUMENTTEXT}} \n",
         true,
         {"k"},
         {"t"},
         "Read {{DOKUMENTTEXT}}"},
    };
    for (const auto& c : cases) {
        Saved saved;
        TagRule r = regel("id", "Old", {"old"});
        // This tag is never touched by the setters below, so it leads the expected tags of every
        // row, as in t, x, y.
        r.tags = {"t"};
        auto vm = model(saved, {r, false});
        vm->setName(c.name);
        // Replaces "old" from the rule above, so the row's own list is what counts in the checks.
        vm->setKeywords(c.keywords);
        vm->setKeywordDraft(c.keywordDraft);
        vm->setTagDraft(c.tagDraft);
        vm->setIstAuffangtyp(c.fallback);
        vm->setPrompt(c.prompt);
        EXPECT_EQ(vm->istGueltig(), c.valid) << c.titel;
        // typ() is called for invalid rows too: it builds the rule from the current state whether
        // or not that state may be saved.
        const TagRule typ = vm->typ();
        EXPECT_EQ(typ.keywords, c.savedKeywords) << c.titel;
        EXPECT_EQ(typ.tags, c.savedTags) << c.titel;
        // A prompt of blanks alone becomes no value, not an empty string; any other prompt loses
        // its outer white space.
        EXPECT_EQ(typ.extractionPrompt, c.savedPrompt) << c.titel;
        EXPECT_EQ(typ.isFallback, c.fallback) << c.titel;
    }
}

TEST(DocumentTypeEditorViewModel, TheFallbackWarning) {
    Saved saved;
    // The list contains the edited type as well, so the view-model has to tell it from the others.
    const std::vector<TagRule> list = {regel("a", "Invoice", {"i"}), regel("o", "Other", {}, true)};
    auto vm = model(saved, {list[0], false}, list);
    EXPECT_EQ(vm->fallbackWarning(), "");
    vm->setIstAuffangtyp(true);
    // The warning needs both an edited type marked as fallback and another type that holds the
    // role. Taking the mark away clears it.
    EXPECT_EQ(vm->fallbackWarning(), "\"Other\" is currently the fallback and will lose that role.");
    vm->setIstAuffangtyp(false);
    EXPECT_EQ(vm->fallbackWarning(), "");

    auto self = model(saved, {list[1], false}, list);
    EXPECT_TRUE(self->istAuffangtyp());
    EXPECT_EQ(self->fallbackWarning(), "") << "the fallback itself is not among the others";
}

TEST(DocumentTypeEditorViewModel, TemplatesAndTheirConfirmation) {
    Saved saved;
    auto vm = model(saved, {regel("a", "A", {"a"}), false});
    const auto vorlagen = vm->vorlagen();
    // There must be the generic template, which comes last, and at least one other. It also guards
    // the call to back().
    ASSERT_GE(vorlagen.size(), 2u);
    EXPECT_EQ(vorlagen.back().name, "Generic Template");
    QStringList texte;
    // Leaves out the last entry. The templates before it must differ from one another and carry no
    // outer white space.
    for (std::size_t i = 0; i + 1 < vorlagen.size(); ++i) {
        EXPECT_FALSE(texte.contains(vorlagen[i].text)) << vorlagen[i].name.toStdString();
        EXPECT_EQ(vorlagen[i].text, vorlagen[i].text.trimmed());
        texte.push_back(vorlagen[i].text);
    }

    vm->vorlageAnwenden("first");
    EXPECT_EQ(vm->prompt(), "first") << "a blank prompt takes it at once";
    vm->vorlageAnwenden("second");
    // The prompt is no longer blank, so the second template is set aside until it is confirmed or
    // cancelled.
    EXPECT_EQ(vm->prompt(), "first");
    ASSERT_TRUE(vm->vorlageZumErsetzen());
    vm->cancelReplace();
    EXPECT_EQ(vm->prompt(), "first");
    EXPECT_FALSE(vm->vorlageZumErsetzen());
    vm->vorlageAnwenden("third");
    vm->confirmReplace();
    // Confirming puts the waiting template in place and clears it. A cancel before this does not
    // stop a later template from waiting.
    EXPECT_EQ(vm->prompt(), "third");
    EXPECT_FALSE(vm->vorlageZumErsetzen());
}

TEST(DocumentTypeEditorViewModel, TheFieldCount) {
    Saved saved;
    auto vm = model(saved, {regel("a", "A", {"a"}), false});
    EXPECT_EQ(vm->fieldsTabTitle(), "Fields (0)");
    vm->setPrompt(R"(Read {"a": 1, "g": {"b": 1, "c": 2}, "l": [{"r": 1}, {"s": 2}]})");
    // The text has seven keys but the count is 6, so it is not simply the number of keys. The word
    // before the JSON does not disturb it.
    EXPECT_EQ(vm->feldAnzahl(), 6);
}

// Owns a shown sheet together with what it saves. saved comes before sheet because the sheet's
// callback points to it, so it has to be built first and destroyed last.
struct SheetWindow {
    Saved saved;
    DocumentTypeEditorSheet sheet;
    explicit SheetWindow(DocumentTypeEditTarget target, std::vector<TagRule> list = {})
        : sheet(std::move(target), list, saved.callback()) {
        sheet.show();
        // Makes the sheet the active window so that the keyboard focus the tests rely on can work
        // offscreen.
        QApplication::setActiveWindow(&sheet);
        QApplication::processEvents();
    }
    QStringList pills(PillEditorView* editor) const {
        QStringList out;
        for (Pill* p : editor->pills()) out.push_back(p->text());
        return out;
    }
};

TEST(DocumentTypeEditorSheetTest, ANewTypeFromTheKeyboard) {
    SheetWindow w(DocumentTypeEditTarget::neu());
    EXPECT_EQ(w.sheet.ueberschrift()->text(), "New Document Type");
    for (const char* id : {"doctype-name", "doctype-keywords", "doctype-extraction-tabs", "doctype-template-menu",
                           "doctype-prompt", "doctype-tags", "doctype-fallback", "doctype-save"})
        EXPECT_NE(w.sheet.findChild<QWidget*>(id), nullptr) << id;
    EXPECT_FALSE(w.sheet.saveButton()->isEnabled());
    QTest::keyClicks(w.sheet.nameFeld(), " Invoice ");
    // The keys arrive one by one, so the name changes with each letter. The single pill shows that
    // every step replaced the one before instead of leaving "I", "In" and so on.
    EXPECT_EQ(w.pills(w.sheet.keywordEditor()), (QStringList{"Invoice"}));
    EXPECT_TRUE(w.sheet.saveButton()->isEnabled());
    QTest::mouseClick(w.sheet.saveButton(), Qt::LeftButton);
    ASSERT_EQ(w.saved.rules.size(), 1u);
    EXPECT_EQ(w.saved.rules[0].displayName, "Invoice");
    EXPECT_EQ(w.sheet.result(), QDialog::Accepted);
}

TEST(DocumentTypeEditorSheetTest, ReturnInAPillEditorCommitsWithoutSaving) {
    SheetWindow w({regel("a", "Invoice", {"invoice"}), false});
    auto* field = w.sheet.keywordEditor()->field();
    field->setFocus();
    QTest::keyClicks(field, "bill");
    // Return in a dialog normally triggers its default button. Here the pill editor has to keep
    // the key for itself, so that "bill" becomes a pill while nothing is saved and the sheet stays
    // open.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(w.pills(w.sheet.keywordEditor()), (QStringList{"invoice", "bill"}));
    EXPECT_TRUE(w.saved.rules.empty());
    EXPECT_TRUE(w.sheet.isVisible());
    // Return in the name field saves.
    QTest::keyClick(w.sheet.nameFeld(), Qt::Key_Return);
    ASSERT_EQ(w.saved.rules.size(), 1u);
    EXPECT_EQ(w.saved.rules[0].keywords, (std::vector<std::string>{"invoice", "bill"}));
}

TEST(DocumentTypeEditorSheetTest, RemovingTheFollowingPillDisablesSave) {
    SheetWindow w(DocumentTypeEditTarget::neu());
    QTest::keyClicks(w.sheet.nameFeld(), "Bill");
    // Guards the call to front() below.
    ASSERT_EQ(w.sheet.keywordEditor()->pills().size(), 1);
    QTest::mouseClick(w.sheet.keywordEditor()->pills().front()->removeButton(), Qt::LeftButton);
    QApplication::processEvents();
    QTest::keyClicks(w.sheet.nameFeld(), "s");
    // The name is now "Bills", yet no pill returns: removing the followed keyword by hand ended
    // the following, and Save stays off until the fallback box is ticked.
    EXPECT_TRUE(w.pills(w.sheet.keywordEditor()).isEmpty());
    EXPECT_FALSE(w.sheet.saveButton()->isEnabled());
    QTest::mouseClick(w.sheet.fallbackBox(), Qt::LeftButton);
    EXPECT_TRUE(w.sheet.saveButton()->isEnabled());
}

TEST(DocumentTypeEditorSheetTest, FallbackWarningAndKeywordHelpColour) {
    SheetWindow w({regel("a", "Invoice"), false}, {regel("a", "Invoice"), regel("o", "Other", {}, true)});
    const QColor orange = Style::color(SemanticColor::systemOrange);
    // The type has a name but no keyword and is not the fallback, so the help text is orange to
    // mark what is missing.
    EXPECT_EQ(w.sheet.keywordHelp()->palette().color(QPalette::WindowText), orange);
    EXPECT_FALSE(w.sheet.fallbackWarning()->isVisible());
    w.sheet.fallbackBox()->setChecked(true);
    EXPECT_TRUE(w.sheet.fallbackWarning()->isVisible());
    EXPECT_TRUE(w.sheet.fallbackWarning()->text().contains("\"Other\""));
    // A fallback needs no keyword, so the help loses its orange at the moment the warning about
    // "Other" appears.
    EXPECT_NE(w.sheet.keywordHelp()->palette().color(QPalette::WindowText), orange);
    w.sheet.fallbackBox()->setChecked(false);
    EXPECT_FALSE(w.sheet.fallbackWarning()->isVisible());
}

TEST(DocumentTypeEditorSheetTest, TabsShareOnePrompt) {
    SheetWindow w({regel("a", "A", {"a"}, false, "Read {\"x\": 1}")});
    EXPECT_EQ(w.sheet.tabs()->tabText(1), "Fields (1)");
    w.sheet.promptEditor()->setPlainText("Read {\"x\": 1, \"y\": 2}");
    // Changing the prompt text updates the count in the tab title at once, before the Fields tab
    // has been opened.
    EXPECT_EQ(w.sheet.tabs()->tabText(1), "Fields (2)");
    w.sheet.tabs()->setCurrentIndex(1);
    QApplication::processEvents();
    EXPECT_EQ(w.sheet.felderEditor()->zeilen().size(), 2);
    QTest::mouseClick(w.sheet.felderEditor()->addButton(), Qt::LeftButton);
    QApplication::processEvents();
    // The path back: a field added in the Fields tab is written into the prompt text under the
    // name field1, and the count follows from 2 to 3.
    EXPECT_TRUE(w.sheet.promptEditor()->toPlainText().contains("\"field1\""));
    EXPECT_EQ(w.sheet.tabs()->tabText(1), "Fields (3)");

    w.sheet.tabs()->setCurrentIndex(2);
    // The template menu and the prompt help belong to the prompt, so they are hidden on the tag
    // tab.
    EXPECT_FALSE(w.sheet.templatesMenu()->isVisible());
    EXPECT_FALSE(w.sheet.promptHelp()->isVisible());
    EXPECT_EQ(w.sheet.tabs()->tabText(2), "File Tags");
}

TEST(DocumentTypeEditorSheetTest, CancelInTheConfirmationKeepsThePrompt) {
    SheetWindow w({regel("a", "A", {"a"}, false, "mine")});
    // Goes straight to the model. Since the prompt "mine" is not blank, the template has to wait
    // and the sheet must open its question, which is looked for after events have run.
    w.sheet.model().vorlageAnwenden("theirs");
    QApplication::processEvents();
    ASSERT_NE(w.sheet.confirmationBox(), nullptr);
    EXPECT_EQ(w.sheet.confirmationBox()->text(), "Replace the current extraction prompt with this template?");
    QTest::mouseClick(w.sheet.confirmationBox()->findChild<QPushButton*>("doctype-template-cancel"), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(w.sheet.promptEditor()->toPlainText(), "mine");
    // Cancel must also clear the waiting template, not just close the box. The second round below
    // then needs a question of its own.
    EXPECT_FALSE(w.sheet.model().vorlageZumErsetzen());

    w.sheet.model().vorlageAnwenden("theirs");
    QApplication::processEvents();
    ASSERT_NE(w.sheet.confirmationBox(), nullptr);
    QTest::mouseClick(w.sheet.confirmationBox()->findChild<QPushButton*>("doctype-template-replace"), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(w.sheet.promptEditor()->toPlainText(), "theirs");
}

TEST(DocumentTypeEditorSheetTest, EscapeNeverSavesAndTheSizeHasAFloor) {
    SheetWindow w({regel("a", "A", {"a"}), false});
    EXPECT_GE(w.sheet.minimumSize().width(), 580);
    EXPECT_GE(w.sheet.minimumSize().height(), 620);
    // Qt keeps a widget at its minimum size when a smaller one is asked for, so the width stays at
    // 580 or more.
    w.sheet.resize(100, 100);
    EXPECT_GE(w.sheet.width(), 580);
    QTest::keyClick(&w.sheet, Qt::Key_Escape);
    EXPECT_TRUE(w.saved.rules.empty());
    EXPECT_EQ(w.sheet.result(), QDialog::Rejected);
}

TEST(DocumentTypeEditorSheetTest, FieldTitlesAreUpperCaseSemibold) {
    // The header comes back without a parent, so the test owns it and has to delete it.
    std::unique_ptr<QLabel> label(tagsColumnHeader("Recognition Keywords"));
    EXPECT_EQ(label->text(), "RECOGNITION KEYWORDS");
    // pixelSize is -1 for a font sized in points, so this also checks that the size is set in
    // pixels.
    EXPECT_EQ(label->font().pixelSize(), 10);
    EXPECT_EQ(label->font().weight(), QFont::DemiBold);
}

}  // namespace
