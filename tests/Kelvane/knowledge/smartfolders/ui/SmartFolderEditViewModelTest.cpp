/*
 * Tests the logic behind the smart folder sheet without creating a widget. The fixture builds a
 * model over a shared tag list, records what its save callback receives and counts its close
 * requests. The tests then change the name or colour, save, and compare the records, or ask for
 * the tag choices and labels that a row would show.
 */
#include "Kelvane/knowledge/smartfolders/ui/SmartFolderEditViewModel.h"

#include "Kelvane/knowledge/KnowledgeBaseManager.h"

#include <gtest/gtest.h>

using namespace kelvane;
using smartfolder::RowKind;

namespace {

struct Saved {
    std::string name;
    std::string query;
    std::optional<std::string> colorHex;
    // Memberwise equality lets a test compare the whole list of saves, including its length and
    // order.
    bool operator==(const Saved&) const = default;
};

struct SmartFolderEditViewModelTest : ::testing::Test {
    Published<std::vector<KBTag>> tags;
    std::vector<Saved> saved;
    int closes = 0;

    // The callback and the connection write to the fixture, so the returned model must not outlive
    // it; the tests hold it in a local variable.
    std::unique_ptr<SmartFolderEditViewModel> open(const KBSmartSearch& search, bool isNew) {
        auto model = std::make_unique<SmartFolderEditViewModel>(
            search, isNew,
            [this](const std::string& n, const std::string& q, const std::optional<std::string>& c) {
                saved.push_back({n, q, c});
            },
            tags);
        QObject::connect(model.get(), &SmartFolderEditViewModel::closeRequested, [this] { ++closes; });
        return model;
    }
};

TEST_F(SmartFolderEditViewModelTest, ANewRecordAsTheStoreWindowPreparesItSavesTheTrimmedQuery) {
    auto model = open(KBSmartSearch{"new-id", "P", "", " invoice ", {}, std::nullopt}, true);
    EXPECT_EQ(model->title(), "New Smart Folder");
    EXPECT_EQ(model->confirmTitle(), "Create");
    EXPECT_TRUE(model->state().useBuilder());
    EXPECT_FALSE(model->canSave()) << "no name yet";
    // save checks for itself whether saving is allowed: without a name it neither calls the
    // callback nor asks to close.
    model->save();
    EXPECT_TRUE(saved.empty());
    EXPECT_EQ(closes, 0);
    model->setName("  Invoices ");
    model->save();
    // Both texts lose their outer spaces on saving: "  Invoices " and " invoice ".
    EXPECT_EQ(saved, (std::vector<Saved>{{"Invoices", "invoice", std::nullopt}}));
    EXPECT_EQ(closes, 1);
}

TEST_F(SmartFolderEditViewModelTest, SwatchClicksChooseAndClearTheColourByExactText) {
    auto model = open(KBSmartSearch{"S", "P", "Bills", "tag:Bill", {}, "#2563eb"}, false);
    EXPECT_EQ(model->title(), "Edit Smart Folder");
    EXPECT_FALSE(model->isSwatchSelected("#2563EB")) << "letter case counts";
    // The stored text differs in case, so this click chooses the swatch; the next finds equal text
    // and clears it.
    model->clickSwatch("#2563EB");
    EXPECT_EQ(model->colorHex(), "#2563EB");
    model->clickSwatch("#2563EB");
    EXPECT_EQ(model->colorHex(), std::nullopt);
    model->clickSwatch("#16A34A");
    model->save();
    EXPECT_EQ(saved, (std::vector<Saved>{{"Bills", "tag:Bill", "#16A34A"}}));
}

TEST_F(SmartFolderEditViewModelTest, TagChoicesTable) {
    tags.set({KBTag{"t1", "Bill", {}}, KBTag{"t2", "Tax", {}}});
    auto model = open(KBSmartSearch{"S", "P", "N", "", {}, {}}, false);
    struct Case {
        std::string value;
        std::vector<QString> texts;
    };
    // An empty value gets a prompt as its first entry, a known tag needs no extra entry, and an
    // unknown one is put in front so the row can still show it.
    const std::vector<Case> cases = {
        {"", {"Choose tag …", "Bill", "Tax"}},
        {"Tax", {"Bill", "Tax"}},
        {"Gone", {"Gone", "Bill", "Tax"}},
    };
    for (const auto& c : cases) {
        smartfolder::Condition condition{"id", RowKind::tag, false, c.value};
        std::vector<QString> texts;
        for (const auto& choice : model->tagChoices(condition)) texts.push_back(choice.text);
        EXPECT_EQ(texts, c.texts) << c.value;
    }
    int rebuilt = 0;
    // Connected after the table, so the count covers just the tag change that follows.
    QObject::connect(model.get(), &SmartFolderEditViewModel::rowsChanged, [&] { ++rebuilt; });
    tags.set({});
    EXPECT_EQ(rebuilt, 1);
    EXPECT_TRUE(model->tagChoices({"id", RowKind::tag, false, "Bill"}).empty()) << "no tags: a text field";
}

TEST_F(SmartFolderEditViewModelTest, NegationLabelsFollowTheKind) {
    EXPECT_EQ(SmartFolderEditViewModel::negationLabels(RowKind::tag), (QStringList{"has tag", "does not have tag"}));
    EXPECT_EQ(SmartFolderEditViewModel::negationLabels(RowKind::phrase), (QStringList{"contains", "does not contain"}));
}

}  // namespace
