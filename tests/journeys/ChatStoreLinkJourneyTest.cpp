// A journey through the "here" link of a chat's hint while the store is empty: after going
// from the chat of one store to the chat of another, the link opens the store of the chat
// shown, not the one of the chat shown before.
#include "tests/journeys/Journey.h"
#include "tests/journeys/Steps.h"

#include <QApplication>
#include <QLabel>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

namespace kelvane::journeys {
namespace {

namespace fs = std::filesystem;

// The object names of the chat rows the sidebar shows now.
std::set<QString> chatRows() {
    std::set<QString> rows;
    for (auto* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible()) continue;
        for (auto* widget : window->findChildren<QWidget*>())
            if (widget->isVisible() && widget->objectName().startsWith(QStringLiteral("sidebar-chat-")))
                rows.insert(widget->objectName());
    }
    return rows;
}

// A new chat of the store whose page shows, by its New Chat button; the name of its sidebar row.
QString newChat(Journey& journey) {
    const std::set<QString> before = chatRows();
    journey.click(QStringLiteral("kb-new-chat"));
    EXPECT_TRUE(journey.find(QStringLiteral("chat-input"))) << "New Chat opened no chat";
    QString row;
    Journey::waitFor(
        [&] {
            for (const QString& name : chatRows())
                if (!before.contains(name)) row = name;
            return !row.isEmpty();
        },
        10000);
    EXPECT_FALSE(row.isEmpty()) << "the new chat has no sidebar row";
    return row;
}

// The hint of the chat shown, once it names the empty store `store`.
QLabel* emptyStoreHint(Journey& journey, const QString& store) {
    QLabel* hint = nullptr;
    Journey::waitFor(
        [&] {
            hint = qobject_cast<QLabel*>(journey.visible(QStringLiteral("chat-hint-text")));
            return hint && hint->text().contains(QStringLiteral("\"%1\"").arg(store));
        },
        10000);
    if (!hint) ADD_FAILURE() << "the chat shows no hint about the empty store " << store.toStdString();
    return hint;
}

TEST(Journeys, TheEmptyStoreLinkOfAChatOpensTheStoreOfTheChatShown) {
    Journey journey("chat-store-link");
    journey.skipFirstRun();
    journey.onXServer();
    if (::testing::Test::HasFailure()) return;
    journey.run([&] {
        fs::create_directories(journey.home() / "Beta");
        fs::create_directories(journey.home() / "Alpha");
        createStore(journey, QStringLiteral("Beta"), journey.home() / "Beta");
        if (::testing::Test::HasFatalFailure()) return;
        const QString betaChat = newChat(journey);
        if (::testing::Test::HasFailure()) return;
        createStore(journey, QStringLiteral("Alpha"), journey.home() / "Alpha");
        if (::testing::Test::HasFatalFailure()) return;
        const QString alphaChat = newChat(journey);
        if (::testing::Test::HasFailure()) return;
        ASSERT_TRUE(emptyStoreHint(journey, QStringLiteral("Alpha")));
        journey.picture("alpha-chat");

        // From the one chat straight to the other (the chat view is kept), and by the link to
        // its store; both ways.
        const struct {
            QString from;
            QString to;
            QString store;
        } ways[] = {{alphaChat, betaChat, QStringLiteral("Beta")}, {betaChat, alphaChat, QStringLiteral("Alpha")}};
        for (const auto& way : ways) {
            SCOPED_TRACE(way.store.toStdString());
            journey.click(journey.find(way.from));
            ASSERT_TRUE(journey.find(QStringLiteral("chat-input")));
            journey.click(journey.find(way.to));
            QLabel* hint = emptyStoreHint(journey, way.store);
            ASSERT_TRUE(hint);
            journey.picture("chat-" + way.store.toStdString());
            clickLink(journey, hint);
            if (::testing::Test::HasFatalFailure()) return;
            EXPECT_TRUE(journey.find(QStringLiteral("kb-add-menu"), 10000)) << "the link opened no store's page";
            EXPECT_TRUE(Journey::waitFor(
                [&] { return title(journey) == way.store + QStringLiteral(" \u2014 Document Store"); }, 5000))
                << "the link opened " << title(journey).toStdString();
            journey.picture("store-" + way.store.toStdString());
        }
    });
}

}  // namespace
}  // namespace kelvane::journeys
