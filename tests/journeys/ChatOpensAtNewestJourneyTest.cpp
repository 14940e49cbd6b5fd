// An existing chat opens at its newest turn: a long chat is left for another one and chosen
// again in the sidebar, several times; each time the list shows its end, as it does after a
// restart.
#include "tests/journeys/Journey.h"
#include "tests/journeys/Steps.h"

#include "Kelvane/window/ui/MainWindow.h"

#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace kelvane::journeys {
namespace {

// Where the message list stands: at its end, or how far from it.
std::string position(QScrollArea* list) {
    // A missing list gets words of its own because this text goes into a failure message;
    // otherwise it reads like "at 120 of 840".
    if (!list) return "no message list";
    const QScrollBar* bar = list->verticalScrollBar();
    return "at " + std::to_string(bar->value()) + " of " + std::to_string(bar->maximum());
}

// A maximum of 0 means there is nothing to scroll, and value and maximum would then agree without
// proving anything, so it counts as not at the end. 840 of 840 is true; 839 of 840, 0 of 0 and a
// null list are false.
bool atEnd(QScrollArea* list) {
    return list && list->verticalScrollBar()->maximum() > 0 &&
           list->verticalScrollBar()->value() == list->verticalScrollBar()->maximum();
}

TEST(Journeys, AnExistingChatOpensAtItsNewestTurn) {
    Journey journey("chat-opens-at-newest");
    journey.skipFirstRun();
    journey.run([&] {
        // The order matters below: the first question's words find the chat's row in the sidebar,
        // and the last topic's "lift inspection" shows that the newest turn is there. "boiler"
        // occurs in the first topic only.
        const std::vector<std::pair<QString, std::string>> topics = {
            {QStringLiteral("What does the boiler service cost?"),
             "The boiler service costs 180 euros a year and covers the burner, the flue and the safety valve."},
            {QStringLiteral("When is the chimney swept?"),
             "The chimney is swept every October by the district sweep, who announces the visit a week ahead."},
            {QStringLiteral("Who repairs the roof gutters?"),
             "The roof gutters are repaired by Dachbau Klein, who cleared them last in March after the storm."},
            {QStringLiteral("How much is the garden upkeep?"),
             "The garden upkeep is 45 euros a month for mowing, hedges and the leaves in autumn."},
            {QStringLiteral("Which insurer covers water damage?"),
             "Water damage is covered by the Hanse household insurer under policy 77-1204 since 2021."},
            {QStringLiteral("When does the lift inspection happen?"),
             "The lift inspection happens every two years, next in June, by the technical inspection body."},
        };
        std::vector<std::pair<std::string, std::string>> files;
        for (std::size_t i = 0; i < topics.size(); ++i)
            files.emplace_back("note " + std::to_string(i + 1) + ".txt", topics[i].second);
        storeWithFiles(journey, journey.home() / "House", files);
        // A fatal failure inside the helper returns from the helper alone, so it has to be looked
        // for here before going on.
        if (::testing::Test::HasFatalFailure()) return;

        journey.click(QStringLiteral("kb-new-chat"));
        auto* input = journey.find(QStringLiteral("chat-input"));
        ASSERT_TRUE(input) << "New Chat opened no chat";
        for (const auto& [question, answer] : topics) {
            journey.type(input, question);
            journey.key(input, Qt::Key_Return);
            // The first 30 characters, for example "The boiler service costs 180 e", stand in no
            // question, so the typed question alone cannot end the wait.
            const QString expected = QString::fromStdString(answer.substr(0, 30));
            ASSERT_TRUE(Journey::waitFor([&] { return chatTexts(journey).contains(expected); }, 30000))
                << "no answer to " << question.toStdString() << ": " << chatTexts(journey).toStdString();
            // The answer's opening words can match before the work is over; the next question is
            // typed only once "busy" is gone.
            ASSERT_TRUE(Journey::waitFor([&] { return !journey.visible(QStringLiteral("busy")); }, 10000));
        }
        journey.picture("long-chat");

        for (int opening = 1; opening <= 3; ++opening) {
            SCOPED_TRACE("opening " + std::to_string(opening));
            // Something else in front (the store's documents, then an empty chat of its own),
            // then the long chat chosen again in the sidebar.
            ASSERT_TRUE(clickStoreRow(journey, QStringLiteral("House"), QStringLiteral("Document Store")));
            // Only the second round puts an empty chat in front; rounds one and three come back
            // straight from the documents.
            if (opening == 2) {
                journey.click(QStringLiteral("kb-new-chat"));
                ASSERT_TRUE(journey.find(QStringLiteral("chat-input")));
            }
            // Without this wait the texts of the chat being left could satisfy the "lift
            // inspection" check below before the row's click has any effect.
            ASSERT_TRUE(Journey::waitFor([&] { return !chatTexts(journey).contains(QStringLiteral("boiler")); }))
                << "the long chat still shows";
            QWidget* row = nullptr;
            // The condition also keeps the row it found, looked up afresh in each round.
            ASSERT_TRUE(Journey::waitFor([&] {
                return (row = chatRow(QStringLiteral("What does the boiler service"))) != nullptr;
            })) << "the long chat is not in the sidebar";
            journey.click(row);
            ASSERT_TRUE(Journey::waitFor([&] {
                return chatTexts(journey).contains(QStringLiteral("lift inspection"));
            })) << chatTexts(journey).toStdString();
            // Null if nothing visible has that name or it is no scroll area; both helpers take
            // that, so the check below fails with "no message list".
            auto* list = qobject_cast<QScrollArea*>(journey.visible(QStringLiteral("chat-messages")));
            // A user looks once the chat shows; the list may settle for a moment.
            Journey::waitFor([&] { return atEnd(list); }, 1500);
            // The wait's result is ignored on purpose: after this pause the check below decides,
            // so a list that reaches its end and then moves off again still fails.
            Journey::settle(500);
            journey.picture("opened-again-" + std::to_string(opening));
            EXPECT_TRUE(atEnd(list)) << "the chat opened " << position(list) << ", not at its newest turn";
        }
        // The larger window is only pictured, with no check of the list's position.
        journey.mainWindow()->showMaximized();
        Journey::settle(500);
        journey.picture("maximised");
    });
}

}  // namespace
}  // namespace kelvane::journeys
