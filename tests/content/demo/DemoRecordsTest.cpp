/*
 * Pins down the plain data records of the demo content: how raw strings become enumeration values
 * and back, and which values a record takes when its maker leaves fields out. Parsing goes through
 * fromRaw, which gives nullopt for unknown text, and the round trips feed rawValue back into it.
 * The field types are also carried over into the store's own enumeration, where the raw string is
 * the only link between the two.
 */
#include <gtest/gtest.h>

#include <thread>

#include "content/demo/DemoRecords.h"
#include "KelvaneCore/store/KBRecords.h"

namespace kelvane {
namespace {

// Matching is by the exact string: another case, a trailing blank or empty text gives nullopt, not
// a nearest match.
TEST(DemoRecords, EnumerationsParseExactlyTheirCaseNames) {
    EXPECT_EQ(DemoAudience::fromRaw("law"), DemoAudience(DemoAudience::law));
    EXPECT_EQ(DemoAudience::fromRaw("Law"), std::nullopt);
    EXPECT_EQ(DemoAudience::fromRaw(""), std::nullopt);
    EXPECT_EQ(DemoAudience::fromRaw("law "), std::nullopt);
    EXPECT_EQ(DemoPayment::NoticeTarget::fromRaw("monthEnd"),
              DemoPayment::NoticeTarget(DemoPayment::NoticeTarget::monthEnd));
    EXPECT_EQ(DemoPayment::NoticeTarget::fromRaw("monthend"), std::nullopt);
    EXPECT_EQ(DemoPayment::Rhythm::fromRaw("quarterly"), DemoPayment::Rhythm(DemoPayment::Rhythm::quarterly));
    EXPECT_EQ(DemoPayment::Rhythm::fromRaw("Yearly"), std::nullopt);
    EXPECT_EQ(DemoFieldType::fromRaw("currency"), DemoFieldType(DemoFieldType::currency));
    EXPECT_EQ(DemoFieldType::fromRaw("number"), std::nullopt);
}

TEST(DemoRecords, RawValuesRoundTripAndAudiencesListInOrder) {
    std::vector<std::string> names;
    for (DemoAudience audience : DemoAudience::allCases()) {
        names.emplace_back(audience.rawValue());
        EXPECT_EQ(DemoAudience::fromRaw(audience.rawValue()), audience);
    }
    // Comparing whole vectors fixes the order and the number of audiences too, so a new or moved
    // case fails here.
    EXPECT_EQ(names, (std::vector<std::string>{"family", "home", "business", "law"}));
    for (auto rhythm : {DemoPayment::Rhythm::monthly, DemoPayment::Rhythm::quarterly, DemoPayment::Rhythm::yearly}) {
        // The list holds bare enumerators, so each is wrapped in its class to reach rawValue().
        EXPECT_EQ(DemoPayment::Rhythm::fromRaw(DemoPayment::Rhythm(rhythm).rawValue()), rhythm);
    }
    for (auto target : {DemoPayment::NoticeTarget::anytime, DemoPayment::NoticeTarget::monthEnd,
                        DemoPayment::NoticeTarget::termEnd}) {
        EXPECT_EQ(DemoPayment::NoticeTarget::fromRaw(DemoPayment::NoticeTarget(target).rawValue()), target);
    }
}

TEST(DemoRecords, FieldTypesAreTheStoreFieldTypes) {
    EXPECT_EQ(kbFieldTypeFromRaw(DemoFieldType(DemoFieldType::string).rawValue()), KBFieldType::string);
    EXPECT_EQ(kbFieldTypeFromRaw(DemoFieldType(DemoFieldType::currency).rawValue()), KBFieldType::currency);
}

TEST(DemoRecords, DefaultsApplyWhenLeftOut) {
    const DemoPayment payment{.rhythm = DemoPayment::Rhythm::monthly, .firstPayment = Date{}, .amount = 5};
    EXPECT_EQ(payment.currency, "EUR");
    EXPECT_FALSE(payment.amountSince);
    EXPECT_FALSE(payment.noticeDays);

    // The two clock readings bracket the construction, so the default letter date can be checked
    // without knowing its exact value.
    const Date before = std::chrono::system_clock::now();
    const DemoDocument document{.filename = "a.pdf", .sender = "S", .title = "T", .lines = {"x"}};
    const Date after = std::chrono::system_clock::now();
    EXPECT_TRUE(document.fieldValues.empty());
    EXPECT_FALSE(document.deadline);
    EXPECT_FALSE(document.secondPage);
    EXPECT_GE(document.letterDate, before);
    EXPECT_LE(document.letterDate, after);

    // The default is read each time a record is made, not once.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const DemoDocument later{.filename = "b.pdf"};
    // The comparison is strict, so it needs the pause above: two readings in quick succession
    // could be equal.
    EXPECT_GT(later.letterDate, document.letterDate);

    const DemoProject project{.name = "P", .icon = "house.fill", .colorHex = "#0EA5E9"};
    EXPECT_FALSE(project.chat);
}

}  // namespace
}  // namespace kelvane
