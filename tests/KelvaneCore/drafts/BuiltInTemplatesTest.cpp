/*
 * Pins the content of the ready-made draft templates and what becomes of their fields when they
 * are turned into facts. The project id is passed in when a template is built, and each call
 * creates fresh ids and times, so comparisons between calls have to even those out first. The
 * combined list is the starter templates followed by the household ones, numbered straight
 * through.
 */
#include "KelvaneCore/drafts/BuiltInTemplates.h"
#include "KelvaneCore/drafts/DraftFacts.h"

#include <gtest/gtest.h>

#include <set>

namespace kelvane {
namespace {

TEST(BuiltInTemplates, InvoiceStructureIsItsTenLines) {
    auto invoice = StarterTemplates::invoice("p");
    // Five headings, each followed by one line of explanation. The whole string is compared, so a
    // changed line break fails too.
    EXPECT_EQ(invoice.structure,
              "## Sender and recipient\nWho is invoicing whom, with address.\n## Invoice number and date\n"
              "Number, invoice date, service period.\n## Items\n"
              "One line per item: description, quantity, unit price, total.\n## Total\nNet, VAT, gross.\n"
              "## Payment\nPayment term, account, reference.");
    EXPECT_EQ(invoice.name, "Invoice");
    EXPECT_EQ(invoice.kind, "Invoice");
    EXPECT_EQ(invoice.projectId, "p");
    EXPECT_EQ(invoice.tone, DraftTone::sachlich);
    // Both times must be equal on a new template, which two separate clock readings could not
    // guarantee.
    EXPECT_EQ(invoice.createdAt, invoice.modifiedAt);
    ASSERT_EQ(invoice.fields.size(), 5u);
    // Compares the complete field, so a change to the example or the question is caught along with
    // the name and type.
    EXPECT_EQ(invoice.fields[2], (KBTemplateField{"Amount", KBFieldType::currency, "e.g. 1,200 € net",
                                                  "What amount is being invoiced?", std::nullopt}));
}

TEST(BuiltInTemplates, ListsInOrderWithTheirPositions) {
    auto all = HouseholdTemplates::angebot("p");
    const std::vector<std::string> names = {"Invoice",         "Quote",        "Payment reminder", "Letter",
                                            "Blog post",       "Cancellation", "Objection",        "Defect report",
                                            "Note for school", "Application"};
    ASSERT_EQ(all.size(), names.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].name, names[i]);
        // The position counts through the combined list. Numbering each half from 0 would give
        // "Cancellation" 0 where 5 is expected.
        EXPECT_EQ(all[i].position, static_cast<std::int64_t>(i));
    }
    auto starters = StarterTemplates::all("p");
    auto household = HouseholdTemplates::alle("p");
    ASSERT_EQ(starters.size(), 5u);
    ASSERT_EQ(household.size(), 5u);
    EXPECT_EQ(starters[4].name, "Blog post");
    EXPECT_TRUE(starters[4].citeSources);
    EXPECT_EQ(household[0].name, "Cancellation");
    EXPECT_EQ(HouseholdTemplates::kuendigung("p").structure.find(
                  "The date it should end \xE2\x80\x93 and the fallback \"at the next possible date\".\n"),
              HouseholdTemplates::kuendigung("p").structure.find("The date"));
}

TEST(BuiltInTemplates, TwoCallsDifferOnlyInIdsAndTimes) {
    auto first = StarterTemplates::all("p");
    auto second = StarterTemplates::all("p");
    std::set<std::string> ids;
    for (std::size_t i = 0; i < first.size(); ++i) {
        EXPECT_NE(first[i].id, second[i].id);
        ASSERT_EQ(first[i].checklist.size(), second[i].checklist.size());
        // Works on copies, so the originals keep their times for the comparison at the end of the
        // loop.
        auto a = first[i];
        auto b = second[i];
        for (std::size_t k = 0; k < a.checklist.size(); ++k) {
            EXPECT_NE(a.checklist[k].id, b.checklist[k].id);
            ids.insert(a.checklist[k].id);
            // After the ids and times are overwritten with those of the first call, the full
            // comparison below catches a difference in any other compared member.
            b.checklist[k].id = a.checklist[k].id;
        }
        b.id = a.id;
        b.createdAt = a.createdAt;
        b.modifiedAt = a.modifiedAt;
        EXPECT_EQ(a, b) << a.name;
        // Less than or equal, because both calls can fall within the same clock tick.
        EXPECT_LE(first[i].createdAt, second[i].createdAt);
    }
    // The set drops duplicates, so 21 entries mean that many different ids across the checklists
    // of the first call.
    EXPECT_EQ(ids.size(), 21u);
}

// Counts over the combined list first, then shows which item it is: the blog post's first point,
// which names a text the draft must contain.
TEST(BuiltInTemplates, OnlyTheBlogPostsFirstPointIsMechanical) {
    int mechanical = 0;
    for (const auto& t : HouseholdTemplates::angebot("p"))
        for (const auto& item : t.checklist)
            if (item.isMechanical()) ++mechanical;
    EXPECT_EQ(mechanical, 1);
    auto blog = StarterTemplates::blogPost("p");
    EXPECT_EQ(blog.checklist[0].text, "Is there a heading?");
    EXPECT_EQ(blog.checklist[0].mustContain, "##");
}

TEST(BuiltInTemplates, KeyFactsOfTheBuiltInFields) {
    auto invoiceFacts = DraftFacts::fields(StarterTemplates::invoice("p").fields, "d", 0);
    EXPECT_EQ(invoiceFacts[3].name, "Invoice number");
    EXPECT_EQ(invoiceFacts[3].type, KBFieldType::number);
    EXPECT_EQ(invoiceFacts[0].type, KBFieldType::string);
    auto blogFacts = DraftFacts::fields(StarterTemplates::blogPost("p").fields, "d", 0);
    EXPECT_EQ(blogFacts[2].name, "Word count");
    // The template offers no starting value here, so the fact stays empty and is not marked as
    // suggested. The reminder's "in 14 days" below is taken over as a value and is marked as
    // suggested, which keeps it apart from an entry somebody made.
    EXPECT_EQ(blogFacts[2].value, "");
    EXPECT_FALSE(blogFacts[2].suggested);
    auto reminderFacts = DraftFacts::fields(StarterTemplates::reminder("p").fields, "d", 0);
    EXPECT_EQ(reminderFacts[4].name, "New deadline");
    EXPECT_EQ(reminderFacts[4].value, "in 14 days");
    EXPECT_TRUE(reminderFacts[4].suggested);
}

}  // namespace
}  // namespace kelvane
