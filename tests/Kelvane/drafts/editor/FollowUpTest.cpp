// The follow-up of a changed key fact on a real store: the request turn, one open proposal per
// place found now, the sentence rewritten through the chat hook, and what a running request
// or a failing model leaves.
#include "KelvaneCore/services/CoreServices.h"
#include "tests/Kelvane/drafts/editor/EditorFixture.h"
#include "tests/support/ReplyTable.h"

#include <iostream>

#include <stdexcept>

namespace kelvane::testing {
namespace {

using Zug = DocumentDraftViewModel::Zug;

// Swaps the chat hook for one that records every user prompt and answers with a numbered sentence,
// so a test can tie a proposal's new text to the model call behind it. Set failAt and reply before
// the follow-up starts, because the hook reads them on each call.
struct FollowUp : EditorFixture {
    std::mutex mutex;
    std::vector<std::string> users;
    //! Throws at this call (1-based); 0: never.
    int failAt = 0;
    //! What the model answers instead of a rewrite; none: "Rewritten <n>.".
    std::optional<std::string> reply;

    void SetUp() override {
        EditorFixture::SetUp();
        CoreServices::chatHandler = [this](const std::optional<std::string>&, const std::string& user,
                                           const std::optional<Data>&, const std::string&, const TokenCallback&) {
            // The number is taken under the same lock as the push, so two calls can't share one.
            // The prompt is recorded before the hook may throw, so a failing call counts in users
            // too.
            std::size_t n = 0;
            {
                std::lock_guard lock(mutex);
                users.push_back(user);
                n = users.size();
            }
            // n is at least 1 here, which is why the default 0 never matches.
            if (static_cast<int>(n) == failAt) throw std::runtime_error("The model is not reachable.");
            if (reply) return *reply;
            return std::string("Rewritten ") + std::to_string(n) + ".";
        };
    }
    void TearDown() override {
        // The hook captures this fixture, so the services are reset before the fixture itself is
        // taken down.
        CoreServices::reset();
        EditorFixture::TearDown();
    }
    std::unique_ptr<VM> draftWith(const std::string& text) {
        auto vm = opened(newDraft(storeA, "Letter"));
        vm->setText(text);
        return vm;
    }
    // stellen is only the count the offer claims. A test may pass a number that differs from the
    // places in its text.
    static VM::Nachzug offer(std::int64_t stellen) { return VM::Nachzug{"offer-1", "Client", "Acme", "Bolt", stellen}; }
    // The pointers lead into the view model's own history: use them only while vm lives and before
    // another turn is added or the history is cleared.
    static std::vector<const Zug::Vorschlag*> proposals(const VM& vm) {
        std::vector<const Zug::Vorschlag*> out;
        for (const auto& z : vm.verlauf())
            if (const auto* p = std::get_if<Zug::Vorschlag>(&z.art)) out.push_back(p);
        return out;
    }
};

TEST_F(FollowUp, EveryPlaceBecomesAnOpenProposalInTextOrder) {
    const std::string text = "Acme writes. We answer Acme.\n\nAcme pays.";
    auto vm = draftWith(text);
    vm->nachziehenStarten(offer(3));
    // Checked before settleAll: when the call returns, no offer is open and the run is already
    // marked as running.
    EXPECT_FALSE(vm->nachziehen().has_value());
    EXPECT_TRUE(vm->laeuft());
    settleAll();
    EXPECT_FALSE(vm->laeuft());
    // One question turn plus three proposals.
    ASSERT_EQ(vm->verlauf().size(), 4u);
    EXPECT_TRUE(std::holds_alternative<Zug::Frage>(vm->verlauf()[0].art));
    EXPECT_EQ(vm->verlauf()[0].text, "Acme → Bolt in 3 passages");
    const auto found = proposals(*vm);
    ASSERT_EQ(found.size(), 3u);
    const std::vector<std::string> sentences{"Acme writes.", "We answer Acme.", "Acme pays."};
    // Starting at -1 lets a proposal at location 0 pass; after that each location must be greater
    // than the one before.
    std::int64_t last = -1;
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(found[i]->vorher, sentences[i]);
        // The hook numbers its answers by call, so "Rewritten 3." on the third proposal shows that
        // the places were sent to the model in text order.
        EXPECT_EQ(found[i]->nachher, "Rewritten " + std::to_string(i + 1) + ".");
        EXPECT_FALSE(found[i]->erledigt.has_value());
        EXPECT_GT(found[i]->location, last);
        last = found[i]->location;
        EXPECT_EQ(vm->verlauf()[i + 1].text,
                  "Replace Acme with Bolt. Adjust inflection and sentence structure; change nothing else.");
    }
    // Open proposals leave the document as it was, while all four turns are already in the store.
    EXPECT_EQ(vm->text(), text);
    EXPECT_EQ(store.listDraftTurns(vm->target().draftId).size(), 4u);
    ASSERT_EQ(users.size(), 3u);
    EXPECT_NE(users[1].find("We answer Acme."), std::string::npos);
}

TEST_F(FollowUp, TheTextAsItIsNowDecidesTheCount) {
    auto vm = draftWith("Acme writes. Acme pays.");
    // The offer says 3, but the text holds Acme twice. The question turn and the proposals both
    // follow the text.
    vm->nachziehenStarten(offer(3));
    settleAll();
    EXPECT_EQ(vm->verlauf().front().text, "Acme → Bolt in 2 passages");
    EXPECT_EQ(proposals(*vm).size(), 2u);
}

TEST_F(FollowUp, TwoPlacesInOneSentenceAreTwoProposals) {
    // Both proposals carry the same whole sentence as their old text, so the count goes by
    // occurrence and not by sentence.
    auto vm = draftWith("Acme thanks Acme.");
    vm->nachziehenStarten(offer(2));
    settleAll();
    const auto found = proposals(*vm);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0]->vorher, "Acme thanks Acme.");
    EXPECT_EQ(found[1]->vorher, "Acme thanks Acme.");
}

TEST_F(FollowUp, WhileARequestRunsOrWithoutPlacesOnlyTheDialogCloses) {
    auto vm = draftWith("Acme writes.");
    // Stands in for a request in progress. The start must then add no turn and call no model,
    // though the text does hold a place.
    vm->setLaeuft(true);
    vm->nachziehenStarten(offer(1));
    settleAll();
    EXPECT_TRUE(vm->verlauf().empty());
    EXPECT_FALSE(vm->nachziehen().has_value());
    // The running mark is lifted first, so that the second start ends early only because "Bolt
    // writes." has no Acme left.
    vm->setLaeuft(false);
    vm->setText("Bolt writes.");
    vm->nachziehenStarten(offer(1));
    settleAll();
    EXPECT_TRUE(vm->verlauf().empty());
    EXPECT_FALSE(vm->laeuft());
    EXPECT_TRUE(users.empty());
}

TEST_F(FollowUp, AnErrorStopsTheLoop) {
    failAt = 2;
    auto vm = draftWith("Acme one. Acme two. Acme three.");
    vm->nachziehenStarten(offer(3));
    settleAll();
    // The first call gives a proposal and the second throws, so the history holds the question and
    // one proposal.
    EXPECT_EQ(proposals(*vm).size(), 1u);
    EXPECT_EQ(vm->verlauf().size(), 2u);
    EXPECT_FALSE(vm->laeuft());
    ASSERT_TRUE(vm->fehler().has_value());
    EXPECT_NE(vm->fehler()->find("not reachable"), std::string::npos);
    // The failing call is the second prompt recorded; the third sentence was never sent.
    EXPECT_EQ(users.size(), 2u);
}

// A rewrite offered for Apply is a text the judge let through: a refusal, a hedge or a stand-in
// in any language is said as the step's failure, never offered as the new sentence.
TEST_F(FollowUp, ARefusalIsSaidAndNotOfferedAsTheNewSentence) {
    std::size_t keptOut = 0;
    for (const auto& bad : badReplies()) {
        reply = bad.text;
        // A new draft for each reply keeps an earlier round's error or proposal out of this
        // round's check.
        auto vm = draftWith("Acme writes.");
        vm->nachziehenStarten(offer(1));
        settleAll();
        EXPECT_FALSE(vm->laeuft());
        // Both halves are needed: a reply dropped without an error fails as well. ADD_FAILURE
        // doesn't end the test, so the loop goes on and names each bad reply that got through.
        if (proposals(*vm).empty() && vm->fehler().has_value())
            ++keptOut;
        else
            ADD_FAILURE() << "offered " << bad.language << " " << bad.kind << ": " << bad.text;
    }
    std::cout << "key fact follow-up: bad kept out " << keptOut << "/" << badReplies().size() << "\n";
}

TEST(FollowUpWording, DialogTexts) {
    // Both texts are built from this value alone, so the test needs neither the fixture nor a
    // store.
    const DocumentDraftViewModel::Nachzug n{"x", "City", "Bern", "Basel", 3};
    EXPECT_EQ(DocumentDraftViewModel::nachzugText(n).toStdString(),
              "Bern is now Basel, but the old value still stands in 3 passages. Each one comes as a proposal with "
              "before and after – nothing is replaced silently.");
    EXPECT_EQ(DocumentDraftViewModel::nachzugButton(n).toStdString(), "Update 3 passages");
}

}  // namespace
}  // namespace kelvane::testing
