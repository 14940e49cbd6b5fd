#include "Kelvane/knowledge/ui/KnowledgeBaseState.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvane::testing {
namespace {

std::string docId(int i) {
    return "doc-" + std::to_string(i);
}

// The selection's answer for one document agrees with its set, for a few and for many
// selected, after each kind of change.
TEST(KnowledgeBaseStateTest, SelectedDocumentAgreesWithTheSelection) {
    struct Case {
        const char* name;
        int selected;  // doc-0 … doc-(n-1)
    };
    const std::vector<Case> cases = {{"none", 0}, {"a few", 3}, {"many", 500}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KnowledgeBaseState state({});
        state.updateSelection([&](auto& s) {
            for (int i = 0; i < c.selected; ++i) s.selectedDocIds.insert(docId(i));
        });
        for (int i = 0; i < c.selected + 5; ++i) EXPECT_EQ(state.isSelectedDocument(docId(i)), i < c.selected) << i;
        EXPECT_FALSE(state.isSelectedDocument(""));
        EXPECT_FALSE(state.isSelectedDocument("doc-"));
        if (c.selected == 0) continue;
        // One taken out, one added: asked again after the change, not from before it.
        state.updateSelection([&](auto& s) {
            s.selectedDocIds.erase(docId(0));
            s.selectedDocIds.insert("other");
        });
        EXPECT_FALSE(state.isSelectedDocument(docId(0)));
        EXPECT_TRUE(state.isSelectedDocument("other"));
        EXPECT_TRUE(state.isSelectedDocument(docId(c.selected - 1)));
        state.reset({});
        EXPECT_FALSE(state.isSelectedDocument(docId(c.selected - 1)));
        EXPECT_FALSE(state.isSelectedDocument("other"));
    }
}

}  // namespace
}  // namespace kelvane::testing
