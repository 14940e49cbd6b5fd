// The templates tab's state on a real store: the open starter proposals, taking them over,
// a new template, the table's hints, the name handed in by the window and deleting.
#include "Kelvane/drafts/ui/DocumentTemplatesTabModel.h"

#include "KelvaneCore/drafts/BuiltInTemplates.h"
#include "tests/Kelvane/drafts/DraftStoreFixture.h"

#include <gtest/gtest.h>

namespace kelvane::testing {
namespace {

// Exercises DocumentTemplatesTabModel on a real DraftStore: which starters are still proposed,
// where new templates are placed, and when one is opened or deleted. `saved` writes a template and
// settles, and `tab` builds a model, loads it and settles, so each test begins with a complete
// list. Actions on the model finish in the background; tests settle before reading the outcome,
// except where they check the state in between. The structure hints are static functions and are
// tested on plain values without the store.
struct TabModelTest : DraftStoreFixture {
    KBDocTemplate saved(const std::string& name, std::int64_t position) {
        KBDocTemplate t = makeTemplate(storeA, name);
        t.position = position;
        drafts->saveTemplate(t);
        settle();
        return t;
    }
    std::unique_ptr<DocumentTemplatesTabModel> tab(std::optional<std::string> fresh = std::nullopt) {
        auto model = std::make_unique<DocumentTemplatesTabModel>(*drafts, storeA, std::move(fresh));
        model->laden();
        settle();
        return model;
    }
    // The order of the list is kept, so comparing two name lists checks their order as well.
    static std::vector<std::string> names(const std::vector<KBDocTemplate>& list) {
        std::vector<std::string> out;
        for (const auto& t : list) out.push_back(t.name);
        return out;
    }
};

TEST_F(TabModelTest, OpenProposalsCompareWholeNames) {
    const auto starters = names(StarterTemplates::all(storeA));
    ASSERT_EQ(starters.size(), 5u);
    {
        auto model = tab();
        EXPECT_EQ(names(model->offeneVorschlaege()), starters) << "an empty store gets all five";
    }
    // Upper-casing goes through QString so that letters outside ASCII change too.
    const std::string upper = QString::fromStdString(starters[0]).toUpper().toStdString();
    saved(upper, 0);
    saved(starters[1] + " ", 1);
    saved(starters[3], 2);
    auto model = tab();
    // Only starters[3] was saved under its exact name, so only that one is gone. The upper-case
    // spelling of the first and the trailing space on the second make them different names.
    EXPECT_EQ(names(model->offeneVorschlaege()),
              (std::vector<std::string>{starters[0], starters[1], starters[2], starters[4]}));
    for (std::size_t i : {0u, 1u, 2u, 4u}) saved(starters[i], 3 + static_cast<std::int64_t>(i));
    // The same model is asked again without another laden(), so it has to pick up changes in the
    // store on its own.
    EXPECT_TRUE(model->offeneVorschlaege().empty());
}

TEST_F(TabModelTest, TakingOverPositionsFromTheCountAtTheStart) {
    struct Case {
        const char* what;
        std::vector<std::int64_t> existing;
        std::size_t taken;
        std::int64_t first;
    };
    // The next position is the number of templates, not the highest position plus one. With
    // positions 0, 2 and 3 there are three templates, so the new one gets 3 even though that
    // position is already taken.
    for (const Case& c : {Case{"all five beside three", {0, 1, 2}, 5, 3}, Case{"one tile beside two", {0, 1}, 1, 2},
                          Case{"positions are counts", {0, 2, 3}, 1, 3}}) {
        SCOPED_TRACE(c.what);
        for (const auto& t : store.listDocTemplates(storeA)) store.deleteDocTemplate(t.id);
        for (std::size_t i = 0; i < c.existing.size(); ++i) saved("Own " + std::to_string(i), c.existing[i]);
        auto model = tab();
        auto proposals = model->offeneVorschlaege();
        // None of the "Own" names matches a starter, so all five are proposed and the list is cut
        // to the number this case takes.
        proposals.resize(c.taken);
        model->hinzufuegen(proposals);
        settle();
        for (std::size_t i = 0; i < c.taken; ++i) {
            const auto listed = drafts->docTemplate(proposals[i].id, storeA);
            ASSERT_TRUE(listed) << i;
            EXPECT_EQ(listed->position, c.first + static_cast<std::int64_t>(i));
        }
        EXPECT_EQ(model->vorlagen().size(), c.existing.size() + c.taken);
        EXPECT_FALSE(model->bearbeiten()) << "nothing is opened";
    }
}

TEST_F(TabModelTest, NewTemplateGoesLastAndOpens) {
    saved("A", 0);
    saved("B", 1);
    auto model = tab();
    int opened = 0;
    // Counting the signal shows that the editor is opened exactly once, not again when the list
    // reloads after the save.
    QObject::connect(model.get(), &DocumentTemplatesTabModel::bearbeitenChanged, model.get(), [&] { ++opened; });
    model->anlegen();
    settle();
    ASSERT_TRUE(model->bearbeiten());
    EXPECT_EQ(opened, 1);
    const auto neu = drafts->docTemplate(model->bearbeiten(), storeA);
    ASSERT_TRUE(neu);
    EXPECT_EQ(neu->name, "New Template");
    EXPECT_EQ(neu->position, 2);
    EXPECT_EQ(neu->tone, DraftTone::sachlich);
    EXPECT_TRUE(neu->fields.empty() && neu->checklist.empty() && neu->kind.empty() && neu->structure.empty());
}

TEST_F(TabModelTest, StructureHintCountsUntrimmedHeadings) {
    struct Case {
        std::string structure;
        int count;
        QString hint;
    };
    // A line counts when its very first character is "#". The indented "  ## C" is therefore left
    // out and the first case gives 2, while "#Word" without a space and a bare "###" each count as
    // a section.
    for (const Case& c : {Case{"# A\n\n## B\ntext\n  ## C", 2, "2 sections"}, Case{"#Word\nplain", 1, "1 section"},
                          Case{"", 0, "no structure yet"}, Case{"plain\n text", 0, "no structure yet"},
                          Case{"\n\n###\n", 1, "1 section"}}) {
        KBDocTemplate t;
        t.structure = c.structure;
        EXPECT_EQ(DocumentTemplatesTabModel::abschnitte(c.structure), c.count) << c.structure;
        EXPECT_EQ(DocumentTemplatesTabModel::aufbauHinweis(t), c.hint) << c.structure;
    }
    KBDocTemplate t;
    t.fields = {KBTemplateField::named(""), KBTemplateField::named("Amount"), KBTemplateField::named(" ")};
    // Only the field with an empty name is dropped; a name of one space is kept untrimmed.
    EXPECT_EQ(DocumentTemplatesTabModel::plaettchen(t), (std::vector<std::string>{"Amount", " "}));
}

TEST_F(TabModelTest, FreshNameOpensTheFirstOfItsNameOncePerTab) {
    const auto first = saved("From letter", 0);
    saved("From letter", 1);
    {
        auto model = tab(std::string("nothing by that name"));
        EXPECT_FALSE(model->bearbeiten());
    }
    auto model = tab(std::string("From letter"));
    // Two templates share the name, and the one at position 0 is opened.
    EXPECT_EQ(model->bearbeiten(), first.id);
    model->zurueck();
    // Loading again after going back must not reopen the editor, so the name handed in is used up
    // by the first opening.
    model->laden();
    settle();
    EXPECT_FALSE(model->bearbeiten()) << "after the editor the table stays";
}

TEST_F(TabModelTest, DeleteOnlyAfterConfirmation) {
    const auto a = saved("A", 0);
    saved("B", 1);
    auto model = tab();
    model->requestDelete(a);
    model->cancelDelete();
    settle();
    EXPECT_EQ(model->vorlagen().size(), 2u);
    model->requestDelete(a);
    model->confirmDelete();
    EXPECT_FALSE(model->zuLoeschen()) << "cleared before the deletion ends";
    // Confirming clears the question at once, but the table keeps both rows until the deletion has
    // gone through the store.
    EXPECT_EQ(model->vorlagen().size(), 2u);
    settle();
    EXPECT_EQ(names(model->vorlagen()), (std::vector<std::string>{"B"}));
}

}  // namespace
}  // namespace kelvane::testing
