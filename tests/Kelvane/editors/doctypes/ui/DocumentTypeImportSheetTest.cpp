// The import sheet on entries from the real comparison: the difference labels, the boxes
// over the caller's set, and OK and Cancel with the caller's merge.
#include "Kelvane/editors/doctypes/ui/DocumentTypeImportSheet.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace kelvane;

namespace {

// Fills a TagRule by position, without a prompt, so no entry in these tests differs in its
// extraction prompt.
TagRule typ(std::string id, std::string name, std::vector<std::string> keywords, std::vector<std::string> tags = {},
            bool fallback = false) {
    return TagRule{std::move(id), std::move(name), std::move(keywords), std::move(tags), std::nullopt, fallback};
}

// The user's own types. Incoming types are paired with them by id, from a to d.
const std::vector<TagRule> mine = {typ("a", "Invoice", {"invoice", "bill"}), typ("b", "Letter", {"letter"}, {"post"}),
                                   typ("c", "Other", {}, {}, false), typ("d", "Receipt", {"Receipt"})};

// Runs the real comparison against mine and keeps the entries that differ; identical and new types
// are dropped, as the sheet asks about neither.
std::vector<DocumentTypeMerge::Eintrag> abweichend(const std::vector<TagRule>& incoming) {
    std::vector<DocumentTypeMerge::Eintrag> out;
    for (auto& e : DocumentTypeMerge::vergleiche(incoming, mine))
        if (e.status == DocumentTypeMerge::Status::abweichend) out.push_back(e);
    return out;
}

TEST(DocumentTypeImportSheetTest, DifferenceLabels) {
    const std::vector<TagRule> incoming = {
        typ("a", "Invoice", {"invoice", "receipt"}),  // another keyword set
        typ("b", "Letters", {"letter"}, {"mail"}),    // name and tags
        typ("c", "Other", {}, {}, true),              // only the fallback
        typ("d", " receipt ", {"RECEIPT"}),           // case and spaces only: same
    };
    const auto entries = abweichend(incoming);
    // Four types come in but three differ: " receipt " with the keyword "RECEIPT" matches
    // "Receipt" once case and outer spaces are ignored. The assertion also guards the indexes
    // below.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(DocumentTypeImportSheet::differenceText(entries[0]), "Differs in: Recognition Keywords");
    EXPECT_EQ(DocumentTypeImportSheet::differenceText(entries[1]), "Differs in: Document Type, File Tags");
    EXPECT_EQ(DocumentTypeImportSheet::differenceText(entries[2]), "Differs in: isFallback");
    EXPECT_EQ(DocumentTypeImportSheet::feldname("extractionPrompt"), "Extraction");
}

// Plays the caller of the sheet. The boxes work on this overwrite set and the callback reads it
// along with incoming, so both are declared before the sheet and outlive it.
struct ImportWindow {
    std::vector<TagRule> incoming = {typ("a", "Invoice", {"receipt"}), typ("b", "Letters", {"letter"}),
                                     typ("c", "Other", {}, {}, true), typ("n", "New", {"new"})};
    std::set<std::string> overwrite;
    std::vector<TagRule> merged;
    int done = 0;
    DocumentTypeImportSheet sheet;
    ImportWindow()
        : sheet(abweichend(incoming), overwrite, [this] {
              ++done;
              // Merges at the moment of OK with the set as it then stands. It compares the full
              // incoming list again, because the sheet's entries leave out the new type "n".
              merged = DocumentTypeMerge::anwenden(DocumentTypeMerge::vergleiche(incoming, mine), mine, overwrite);
          }) {
        sheet.show();
        QApplication::processEvents();
    }
    QPushButton* button(const char* name) { return sheet.findChild<QPushButton*>(name); }
    std::string nameOf(const std::string& id) const {
        for (const auto& r : merged)
            if (r.id == id) return r.displayName;
        return "";
    }
};

TEST(DocumentTypeImportSheetTest, SelectAllOneOffThenOK) {
    ImportWindow w;
    // Four types come in, but "n" is new and has nothing to overwrite, so it gets no box.
    ASSERT_EQ(w.sheet.boxes().size(), 3);
    EXPECT_EQ(w.sheet.width(), 520);
    for (auto* box : w.sheet.boxes()) EXPECT_FALSE(box->isChecked());
    QTest::mouseClick(w.button("doctype-import-select-all"), Qt::LeftButton);
    EXPECT_EQ(w.overwrite, (std::set<std::string>{"a", "b", "c"}));
    auto* b = w.sheet.findChild<QCheckBox*>("doctype-overwrite-b");
    ASSERT_NE(b, nullptr);
    QTest::mouseClick(b, Qt::LeftButton);
    // Each click changes the caller's set at once; turning one box off takes out its id and leaves
    // the rest.
    EXPECT_EQ(w.overwrite, (std::set<std::string>{"a", "c"}));
    QTest::mouseClick(w.sheet.okButton(), Qt::LeftButton);
    EXPECT_EQ(w.done, 1);
    EXPECT_FALSE(w.sheet.isVisible());
    EXPECT_EQ(w.nameOf("b"), "Letter") << "the box turned off keeps the user's type";
    EXPECT_EQ(w.nameOf("n"), "New");
    auto a = std::find_if(w.merged.begin(), w.merged.end(), [](const TagRule& r) { return r.id == "a"; });
    ASSERT_NE(a, w.merged.end());
    // An overwritten type takes the incoming keywords in place of its own; "invoice" and "bill"
    // are not kept beside "receipt".
    EXPECT_EQ(a->keywords, (std::vector<std::string>{"receipt"}));
}

TEST(DocumentTypeImportSheetTest, OKWithNoneAndCancel) {
    {
        ImportWindow w;
        QTest::mouseClick(w.button("doctype-import-select-all"), Qt::LeftButton);
        QTest::mouseClick(w.button("doctype-import-deselect-all"), Qt::LeftButton);
        for (auto* box : w.sheet.boxes()) EXPECT_FALSE(box->isChecked());
        QTest::mouseClick(w.sheet.okButton(), Qt::LeftButton);
        // OK with an empty set is still an import: the callback runs, existing types stay and new
        // ones are added.
        EXPECT_EQ(w.done, 1);
        EXPECT_EQ(w.nameOf("b"), "Letter");
        EXPECT_EQ(w.nameOf("n"), "New") << "new types are still added";
    }
    {
        ImportWindow w;
        QTest::mouseClick(w.sheet.findChild<QCheckBox*>("doctype-overwrite-a"), Qt::LeftButton);
        QTest::keyClick(&w.sheet, Qt::Key_Escape);
        // Escape closes the sheet without the callback, so nothing is merged, though the box has
        // already put "a" into the set.
        EXPECT_EQ(w.done, 0);
        EXPECT_FALSE(w.sheet.isVisible());
        EXPECT_EQ(w.overwrite, (std::set<std::string>{"a"})) << "the set keeps its value";
    }
}

TEST(DocumentTypeImportSheetTest, BoxesReadTheCallersSet) {
    // Starts with an id in the set, so the boxes must take their first state from the caller and
    // not begin empty.
    std::set<std::string> overwrite{"b"};
    const std::vector<TagRule> incoming = {typ("a", "Invoice", {"x"}), typ("b", "Letters", {"letter"})};
    DocumentTypeImportSheet sheet(abweichend(incoming), overwrite, [] {});
    EXPECT_FALSE(sheet.findChild<QCheckBox*>("doctype-overwrite-a")->isChecked());
    EXPECT_TRUE(sheet.findChild<QCheckBox*>("doctype-overwrite-b")->isChecked());
    EXPECT_EQ(sheet.findChildren<QLabel*>("doctype-import-name").front()->text(), "Invoice");
}

}  // namespace
