// A chat answer as a user meets it with a slow or limited model: a streamed answer stopped
// by the Stop button and by Esc, an answer cut off at the model's length limit or stopped in
// a repetition loop marked as such, and a dropped file without readable text refused with
// its name.
#include "tests/journeys/DragFromOutside.h"
#include "tests/journeys/Journey.h"
#include "tests/journeys/Steps.h"

#include "Kelvane/window/ui/MainWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace kelvane::journeys {
namespace {

namespace fs = std::filesystem;

int traceButtons() {
    int count = 0;
    for (auto* window : QApplication::topLevelWidgets())
        for (auto* trace : window->findChildren<QWidget*>(QStringLiteral("chat-trace")))
            count += trace->isVisible() ? 1 : 0;
    return count;
}

// The lines under the answers that say why they end where they do, in the chat's order.
QStringList cutOffLines() {
    QStringList lines;
    for (auto* window : QApplication::topLevelWidgets())
        for (auto* line : window->findChildren<QLabel*>(QStringLiteral("chat-cut-off")))
            if (line->isVisible()) lines << line->text();
    return lines;
}

QString streamedText(Journey& journey) {
    auto* label = qobject_cast<QLabel*>(journey.visible(QStringLiteral("chat-streaming-text")));
    return label ? label->text() : QString();
}

// Sends `question` with a slow stream and stops it once its first words show, by the button
// or by Esc; the stand-in must see its stream closed and the chat must take a new question.
void stopWhileStreaming(Journey& journey, QWidget* input, const QString& question, bool byKey) {
    const int closedBefore = journey.model().streamsClosedEarly();
    journey.model().streamSlowly(1);
    journey.type(input, question);
    journey.key(input, Qt::Key_Return);
    ASSERT_TRUE(
        Journey::waitFor([&] { return streamedText(journey).contains(QStringLiteral("More of the answer")); }, 30000))
        << "no streamed text: " << chatTexts(journey).toStdString();
    auto* stop = qobject_cast<QAbstractButton*>(journey.visible(QStringLiteral("chat-cancel-answer")));
    ASSERT_TRUE(stop) << "no Stop while the answer streams";
    EXPECT_EQ(stop->text(), QStringLiteral("Stop"));
    journey.picture(byKey ? "streaming-before-esc" : "streaming-before-stop");
    if (byKey)
        journey.key(input, Qt::Key_Escape);
    else
        journey.click(stop);
    EXPECT_TRUE(Journey::waitFor([&] { return !journey.visible(QStringLiteral("busy")); }, 5000))
        << (byKey ? "Esc" : "Stop") << " left the answer running";
    EXPECT_TRUE(Journey::waitFor([&] { return journey.model().streamsClosedEarly() > closedBefore; }, 5000))
        << "the model was left generating";
    EXPECT_TRUE(
        Journey::waitFor([&] { return chatTexts(journey).contains(QStringLiteral("The answer was stopped.")); }, 5000))
        << chatTexts(journey).toStdString();
    journey.picture(byKey ? "stopped-by-esc" : "stopped-by-button");
}

TEST(Journeys, AStreamedAnswerStopsByButtonOrEscACutOffOneSaysSoAndAnUnreadableFileIsRefused) {
    Journey journey("chat-stop-and-cut-off");
    journey.skipFirstRun();
    journey.onXServer();
    if (::testing::Test::HasFailure()) return;
    const fs::path outside = journey.home() / "file manager";
    journey.run([&] {
        storeWithFiles(journey, journey.home() / "Office",
                       {{"lease.txt",
                         "The lease of the flat runs until 2027 and the deposit is 900 euros. The "
                         "tenant pays for heating and for the yearly boiler service."}});
        if (::testing::Test::HasFatalFailure()) return;
        journey.click(QStringLiteral("kb-new-chat"));
        auto* input = journey.find(QStringLiteral("chat-input"));
        ASSERT_TRUE(input) << "New Chat opened no chat";

        // An answer the model stopped at its length limit keeps its text and says it is cut off.
        journey.model().stopAtLength(1);
        const int before = traceButtons();
        journey.type(input, QStringLiteral("How long does the lease run?"));
        journey.key(input, Qt::Key_Return);
        EXPECT_TRUE(Journey::waitFor([&] { return traceButtons() > before; }, 30000))
            << chatTexts(journey).toStdString();
        auto* cut = qobject_cast<QLabel*>(journey.visible(QStringLiteral("chat-cut-off")));
        ASSERT_TRUE(cut) << "the cut-off answer looks complete: " << chatTexts(journey).toStdString();
        EXPECT_TRUE(cut->text().contains(QStringLiteral("cut off at the model's length limit")))
            << cut->text().toStdString();
        journey.picture("cut-off-answer");

        // An answer the local engine stopped as it kept repeating itself is no whole one either.
        journey.model().stopInALoop(1);
        const int beforeLoop = traceButtons();
        journey.type(input, QStringLiteral("Who pays for the boiler service?"));
        journey.key(input, Qt::Key_Return);
        EXPECT_TRUE(Journey::waitFor([&] { return traceButtons() > beforeLoop; }, 30000))
            << chatTexts(journey).toStdString();
        EXPECT_TRUE(Journey::waitFor(
            [&] { return cutOffLines().join(QLatin1Char('\n')).contains(QStringLiteral("kept repeating itself")); },
            5000))
            << "the looped answer looks complete: " << cutOffLines().join(QLatin1Char('\n')).toStdString();
        journey.picture("looped-answer");

        stopWhileStreaming(journey, input, QStringLiteral("Who pays for the heating?"), false);
        if (::testing::Test::HasFatalFailure()) return;
        stopWhileStreaming(journey, input, QStringLiteral("What is the deposit?"), true);
        if (::testing::Test::HasFatalFailure()) return;

        // A file that yields no text is refused with its name, not answered from another one.
        fs::create_directories(outside);
        std::ofstream(outside / "broken.docx", std::ios::binary) << "PK this archive broke off";
        QWidget* conversation = journey.find(QStringLiteral("chat-conversation"));
        ASSERT_TRUE(conversation);
        EXPECT_EQ(dragFromAnotherProgram(journey, {outside / "broken.docx"}, conversation), "dropped copy");
        auto* attached = journey.find<QLabel>(QStringLiteral("chat-attachment-name"), 10000);
        ASSERT_TRUE(attached) << "the dropped file was not attached";
        const std::size_t chatsBefore = journey.model().chats().size();
        journey.type(input, QStringLiteral("Summarize the attached letter please."));
        journey.key(input, Qt::Key_Return);
        // The bubble's text is rich text: its quotation marks are written as entities.
        EXPECT_TRUE(Journey::waitFor(
            [&] {
                return chatTexts(journey).contains(
                    QStringLiteral("The attached file &quot;broken.docx&quot; could not be read"));
            },
            15000))
            << chatTexts(journey).toStdString();
        // The store's own background work may ask the model; the question never reached it.
        const auto chats = journey.model().chats();
        for (std::size_t i = chatsBefore; i < chats.size(); ++i)
            EXPECT_EQ(chats[i].find("Summarize the attached letter"), std::string::npos)
                << "the model was asked about an unreadable file";
        journey.picture("unreadable-attachment-refused");
    });
}

// A question of one word longer than the chat is wide wraps inside its bubble: that question
// and the ones after it stay on screen, right-aligned as questions are.
TEST(Journeys, AQuestionOfOneLongWordKeepsEveryQuestionOnScreen) {
    Journey journey("chat-long-word");
    journey.skipFirstRun();
    journey.onXServer();
    if (::testing::Test::HasFailure()) return;
    journey.run([&] {
        storeWithFiles(journey, journey.home() / "Office", {{"lease.txt", "The deposit is 900 euros."}});
        if (::testing::Test::HasFatalFailure()) return;
        journey.click(QStringLiteral("kb-new-chat"));
        auto* input = journey.find(QStringLiteral("chat-input"));
        ASSERT_TRUE(input) << "New Chat opened no chat";
        // Whatever the answer (none may match a word of Z's), it comes as a bubble of its own.
        const auto answers = [&] {
            int count = 0;
            for (auto* bubble : journey.mainWindow()->findChildren<QWidget*>(QStringLiteral("chat-bubble")))
                count += bubble->isVisible() && bubble->property("role").toString() == QStringLiteral("assistant");
            return count;
        };
        for (const QString& question : {QString(600, u'Z'), QStringLiteral("What is the deposit?")}) {
            const int before = answers();
            journey.type(input, question);
            journey.key(input, Qt::Key_Return);
            ASSERT_TRUE(Journey::waitFor([&] { return answers() > before; }, 30000))
                << chatTexts(journey).toStdString();
        }
        Journey::settle(300);
        journey.picture("long-word");
        QWidget* window = journey.mainWindow();
        int questions = 0;
        for (auto* bubble : window->findChildren<QWidget*>(QStringLiteral("chat-bubble"))) {
            if (!bubble->isVisible() || bubble->property("role").toString() != QStringLiteral("user")) continue;
            ++questions;
            const QRect shown(bubble->mapTo(window, QPoint(0, 0)), bubble->size());
            EXPECT_GE(shown.left(), 0) << "a question starts left of the window";
            EXPECT_LE(shown.right(), window->width()) << "a question runs past the window's right edge";
        }
        EXPECT_EQ(questions, 2);
        EXPECT_TRUE(chatTexts(journey).contains(QString(600, u'Z'))) << "the long question does not read whole";
    });
}

}  // namespace
}  // namespace kelvane::journeys
