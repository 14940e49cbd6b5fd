// The send sheet on a real sync front end with a scripted cloud database, real deliveries on
// disk and a real log.
#include "tests/Kelvane/sync/SyncFixture.h"

#include "Kelvane/knowledge/ui/sheets/SendDocumentSheet.h"
#include "Kelvane/sync/DeliveryStore.h"
#include "KelvaneCore/services/LogManager.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace kelvane::testing {
namespace {

using P = CloudShareParticipant;

// Builds one share participant with read and write permission. The defaults leave name and mail
// empty, so a test can take away one source of the displayed name at a time; a record of nullopt
// stands for a participant without a user record.
P participant(P::Role role, P::Acceptance acceptance, std::optional<std::string> record, std::string name = "",
              std::optional<std::string> mail = std::nullopt) {
    P p;
    p.role = role;
    p.permission = P::Permission::readWrite;
    p.userRecordName = std::move(record);
    p.acceptance = acceptance;
    p.formattedName = std::move(name);
    p.emailAddress = std::move(mail);
    return p;
}

// Fixture for the sheet tests. A test calls open() first, since the delivery store does not exist
// and the document is blank until then, and afterwards builds a model or sheet on sync, deliveries
// and log.
struct SendSheet : SyncFixture {
    LogManager log{home.path() / "logs", "com.oskadel.kelvane.test.sendlog"};
    std::unique_ptr<DeliveryStore> deliveries;
    KBDocument doc;

    // Sets up one scenario. With an identity in me, the state file is written before start(), so
    // that the front end comes up already knowing its own user record. With nullopt no file is
    // written here and the user stays unknown.
    void open(const std::optional<std::string>& me, std::vector<P> participants) {
        if (me)
            writeState(R"({"zoneTokens":{},"systemFields":{},"pending":[],"subscribed":false,"knownZones":[],)"
                       R"("myUserRecordName":")" +
                       *me + R"("})");
        start();
        // The list is captured by value because the parameter is gone once open() returns, while
        // the fetch happens later. Whatever record is asked for, the reply is a share carrying
        // that same id.
        if (!participants.empty())
            privateDB.onFetch = [participants](const CloudRecordID& id) -> CloudDatabase::Fetched {
                CloudShare share;
                share.record.id = id;
                share.participants = participants;
                return share;
            };
        DeliveryStore::Environment e;
        // The store gets a bare pointer to the sync front end, so the store has to be destroyed
        // first.
        e.sync = sync.get();
        e.settings = &settings;
        e.senderName = [] { return std::string("Ada"); };
        deliveries = std::make_unique<DeliveryStore>(std::move(e));
        doc.id = "D1";
        doc.projectId = synced;
        doc.filename = "Offer.pdf";
    }
    // Pending work is drained while the store still exists, then the store goes, and only then
    // does the base fixture take down what the store points to.
    void TearDown() override {
        drain();
        deliveries.reset();
        SyncFixture::TearDown();
    }
    // Returns the messages of success entries only, so entries of other levels do not disturb the
    // exact comparisons.
    std::vector<std::string> logged() {
        std::vector<std::string> out;
        for (const auto& entry : log.entries())
            if (entry.level == LogLevel::success) out.push_back(entry.message);
        return out;
    }
};

// Of the eight participants, the owner, the pending one, the removed one and the one without a
// record are never expected. The label is the formatted name, else the mail address, else "Invited
// person"; Bo has both a name and an address and appears by name.
TEST_F(SendSheet, OnlyAcceptedOtherParticipantsAreListedUnderTheirBestName) {
    const std::vector<P> share = {
        participant(P::Role::owner, P::Acceptance::accepted, "_owner", "Olga Owner"),
        participant(P::Role::privateUser, P::Acceptance::accepted, "_me", "Me Myself"),
        participant(P::Role::privateUser, P::Acceptance::pending, "_pending", "Pat Pending"),
        participant(P::Role::privateUser, P::Acceptance::removed, "_gone", "Gone"),
        participant(P::Role::privateUser, P::Acceptance::accepted, std::nullopt, "No Record"),
        participant(P::Role::privateUser, P::Acceptance::accepted, "_bo", "Bo Berger", "bo@example.org"),
        participant(P::Role::privateUser, P::Acceptance::accepted, "_mail", "", "cy@example.org"),
        participant(P::Role::publicUser, P::Acceptance::accepted, "_anon"),
    };
    using R = SendDocumentSheetModel::Recipient;
    struct Case {
        std::optional<std::string> me;
        std::vector<R> expected;
    };
    // With an unknown identity the user's own entry cannot be told apart from the others, so "Me
    // Myself" is listed in the second case.
    const Case cases[] = {
        {"_me", {{"_bo", "Bo Berger"}, {"_mail", "cy@example.org"}, {"_anon", "Invited person"}}},
        {std::nullopt,
         {{"_me", "Me Myself"}, {"_bo", "Bo Berger"}, {"_mail", "cy@example.org"}, {"_anon", "Invited person"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.me.value_or("unknown"));
        open(c.me, share);
        SendDocumentSheetModel model(doc, *sync, *deliveries, log);
        // Nothing is chosen or loaded yet, so sending must be off.
        EXPECT_TRUE(model.canSend() == false);
        model.load();
        EXPECT_TRUE(model.loaded());
        EXPECT_EQ(model.recipients(), c.expected);
        EXPECT_FALSE(model.showsNoParticipants());
        drain();
        deliveries.reset();
        sync.reset();
        // The second case writes no state file of its own. If this one stayed, the next start
        // would find the "_me" of the first case and the identity would not be unknown.
        std::filesystem::remove(stateFile());
    }
}

TEST_F(SendSheet, APendingOnlyShareShowsTheHintAndOwnDevicesAloneCanSend) {
    open("_me", {participant(P::Role::owner, P::Acceptance::accepted, "_owner", "Olga"),
                 participant(P::Role::privateUser, P::Acceptance::pending, "_pat", "Pat")});
    SendDocumentSheet sheet(doc, *sync, *deliveries, log);
    sheet.show();
    // Before loading, an empty list does not yet mean that nobody can receive the document, so the
    // hint has to wait for load().
    EXPECT_FALSE(sheet.noParticipantsHint()->isVisibleTo(&sheet)) << "hidden while loading";
    EXPECT_FALSE(sheet.sendButton()->isEnabled());
    sheet.model().load();
    EXPECT_TRUE(sheet.recipientToggles().isEmpty());
    EXPECT_TRUE(sheet.noParticipantsHint()->isVisibleTo(&sheet));
    // The user's own devices are a separate choice and enough on their own to enable sending, even
    // while the hint is shown.
    sheet.selfToggle()->click();
    EXPECT_TRUE(sheet.sendButton()->isEnabled());
    sheet.messageField()->setText("   ");
    // QLineEdit::setText does not emit textEdited, so the signal is raised by hand to imitate
    // typing.
    Q_EMIT sheet.messageField()->textEdited("   ");
    sheet.sendButton()->click();
    drain();
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    ASSERT_EQ(deliveries->deliveries().size(), 1u);
    // A delivery to the user's own devices is addressed to the user's own record.
    EXPECT_EQ(deliveries->deliveries()[0].toUser, "_me");
    EXPECT_FALSE(deliveries->deliveries()[0].message.has_value()) << "spaces only: no message";
    EXPECT_EQ(logged(), (std::vector<std::string>{"Sent: \"Offer.pdf\" to My other devices."}));
}

TEST_F(SendSheet, ChosenParticipantsThenTheUsersOwnRecordReceiveTheDocument) {
    open("_me", {participant(P::Role::privateUser, P::Acceptance::accepted, "_zed", "Zed Zimmer"),
                 participant(P::Role::privateUser, P::Acceptance::accepted, "_amy", "Amy Adler"),
                 participant(P::Role::privateUser, P::Acceptance::accepted, "_kai", "Kai Kern")});
    SendDocumentSheet sheet(doc, *sync, *deliveries, log);
    sheet.show();
    sheet.model().load();
    ASSERT_EQ(sheet.recipientToggles().size(), 3);
    // The toggles keep the order of the share; sorting by name would put Amy first.
    EXPECT_EQ(sheet.recipientToggles()[0]->text(), "Zed Zimmer");
    // Amy is clicked before Zed on purpose, so the result below shows that click order has no
    // influence.
    sheet.recipientToggles()[1]->click();
    sheet.recipientToggles()[0]->click();
    sheet.selfToggle()->click();
    sheet.messageField()->setText(" Please sign. ");
    Q_EMIT sheet.messageField()->textEdited(" Please sign. ");
    sheet.sendButton()->click();
    drain();
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    std::vector<std::string> to;
    for (const auto& d : deliveries->deliveries()) to.push_back(d.toUser);
    EXPECT_EQ(to, (std::vector<std::string>{"_zed", "_amy", "_me"})) << "list order, the user last";
    // The message is trimmed at both ends before it is stored.
    EXPECT_EQ(deliveries->deliveries()[0].message, "Please sign.");
    EXPECT_EQ(logged(), (std::vector<std::string>{"Sent: \"Offer.pdf\" to Zed Zimmer, Amy Adler, My other devices."}));
}

TEST_F(SendSheet, AFailedSendStaysShownWhileTheChoiceChanges) {
    // The user's cloud identity is unknown: the delivery store refuses a participant.
    open(std::nullopt, {participant(P::Role::privateUser, P::Acceptance::accepted, "_bo", "Bo")});
    SendDocumentSheet sheet(doc, *sync, *deliveries, log);
    sheet.show();
    sheet.model().load();
    // First attempt: the toggle can be switched on, but without a known identity it yields no
    // target. The sheet stays open and shows no error.
    sheet.selfToggle()->click();
    sheet.sendButton()->click();
    EXPECT_FALSE(sheet.errorLabel()->isVisibleTo(&sheet)) << "own devices without an identity: nothing to send";
    EXPECT_TRUE(sheet.isVisible());
    ASSERT_EQ(sheet.recipientToggles().size(), 1);
    // Second attempt: Bo is a real target, so the store is asked and refuses. The sheet stays open
    // and shows the reason.
    sheet.recipientToggles()[0]->click();
    sheet.sendButton()->click();
    EXPECT_TRUE(sheet.isVisible());
    ASSERT_TRUE(sheet.errorLabel()->isVisibleTo(&sheet));
    // The text is kept so that the later check compares against exactly this message.
    const QString error = sheet.errorLabel()->text();
    EXPECT_TRUE(error.contains("try again in a moment")) << error.toStdString();
    // Neither changing a toggle nor editing the message may clear or replace the error.
    sheet.selfToggle()->click();
    sheet.messageField()->setText("x");
    Q_EMIT sheet.messageField()->textEdited("x");
    EXPECT_EQ(sheet.errorLabel()->text(), error);
    EXPECT_TRUE(sheet.errorLabel()->isVisibleTo(&sheet));
    // A refused send leaves no trace: no delivery is stored and no success is logged.
    EXPECT_TRUE(deliveries->deliveries().empty());
    EXPECT_TRUE(logged().empty());
}

}  // namespace
}  // namespace kelvane::testing
