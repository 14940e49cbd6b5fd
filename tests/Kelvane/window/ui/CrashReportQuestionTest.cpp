/*
 * Checks the question box that asks whether crash reports may be sent. One test pins its wording,
 * modality and button roles. The other answers it by click and by key, then reads back the choice
 * once the box has closed.
 */
#include "Kelvane/window/ui/CrashReportQuestion.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace kelvane;

namespace {

TEST(CrashReportQuestionTest, ShowsTheQuestionWithSendAsTheDefault) {
    CrashReportQuestion question;
    EXPECT_EQ(question.objectName(), "crash-report-question");
    EXPECT_EQ(question.windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(question.text(), "Send crash reports to Oskadel?");
    EXPECT_EQ(question.informativeText(),
              "If the app crashes or hangs, a technical diagnostic report (call stacks and system information – "
              "never document contents) is sent to Oskadel on the next launch. This helps us fix problems "
              "faster.\n\nYou can change this at any time under Settings › Advanced.");
    auto* box = question.findChild<QDialogButtonBox*>();
    ASSERT_NE(box, nullptr);
    // An extra button without an object name would slip past the lookups below, so the count is
    // checked too.
    ASSERT_EQ(box->buttons().size(), 2);
    auto* send = question.findChild<QPushButton*>("crash-report-send");
    auto* dontSend = question.findChild<QPushButton*>("crash-report-dont-send");
    ASSERT_NE(send, nullptr);
    ASSERT_NE(dontSend, nullptr);
    EXPECT_EQ(send->text(), "Send");
    EXPECT_EQ(dontSend->text(), "Don't send");
    // Roles, not positions: the desktop's style decides the order.
    EXPECT_EQ(box->buttonRole(send), QDialogButtonBox::AcceptRole);
    EXPECT_EQ(box->buttonRole(dontSend), QDialogButtonBox::RejectRole);
    // Return presses the default button and Escape the escape button; the key cases in the next
    // test rest on these two.
    EXPECT_EQ(question.defaultButton(), send);
    EXPECT_EQ(question.escapeButton(), dontSend);
}

TEST(CrashReportQuestionTest, TellsWhichAnswerWasChosen) {
    struct Case {
        const char* name;
        // Takes the question as an argument because the loop builds a fresh one for each case, so
        // no answer carries over.
        std::function<void(CrashReportQuestion&)> answer;
        bool send;
    };
    const Case cases[] = {
        {"Send", [](CrashReportQuestion& q) { q.sendButton()->click(); }, true},
        {"Don't send", [](CrashReportQuestion& q) { q.dontSendButton()->click(); }, false},
        {"Return", [](CrashReportQuestion& q) { QTest::keyClick(&q, Qt::Key_Return); }, true},
        {"Escape", [](CrashReportQuestion& q) { QTest::keyClick(&q, Qt::Key_Escape); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CrashReportQuestion question;
        // open() returns at once, where exec() would block in its own event loop and the answer
        // below would never be given.
        question.open();
        c.answer(question);
        EXPECT_FALSE(question.isVisible());
        EXPECT_EQ(question.sendChosen(), c.send);
    }
}

}  // namespace
