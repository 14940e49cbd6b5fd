// A journey through "Add Website" with no model on the machine: a small site served on a high
// port of 127.0.0.1 is crawled into a store bound to a folder, keeping to its robots.txt; the
// banner counts the pages stored, and the store's search and its chat answer by keyword. Its
// redirects to another service of this machine are not followed.
#include "tests/journeys/Journey.h"
#include "tests/journeys/Steps.h"
#include "tests/support/RoutedServer.h"

#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "Kelvane/shelllib/CrashReporter.h"
#include "Kelvane/window/ui/MainWindow.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QBuffer>
#include <QFileDialog>
#include <QImage>
#include <QListView>
#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <filesystem>
#include <string>
#include <vector>

namespace kelvane::journeys {
namespace {

namespace fs = std::filesystem;
using kelvane::testing::RoutedServer;

// The visible text of every label named `name`, one a line.
QString labelsNamed(const QString& name) {
    QString all;
    for (auto* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible()) continue;
        for (auto* label : window->findChildren<QLabel*>(name))
            if (label->isVisible()) all += label->text() + QStringLiteral("\n");
    }
    return all;
}

// The titles of the list's rows.
struct Page {
    std::string path;
    std::string title;
    std::string text;
};

// A blank picture with no text to read, big enough to be kept (its comment makes it large).
std::string blankPicture() {
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(Qt::white);
    QString comment;
    std::uint32_t seed = 7;
    for (int i = 0; i < 60000; ++i) {
        seed = seed * 1664525u + 1013904223u;
        comment += QChar(u'a' + static_cast<char16_t>((seed >> 16) % 26));
    }
    image.setText(QStringLiteral("Comment"), comment);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// Thirteen pages that each link to the others, to a page robots.txt keeps out, to the start
// page again as "/index.html" and to the next page with a query that changes nothing.
std::vector<Page> site() {
    std::vector<Page> pages{{"/", "Harbour town", "Welcome to the harbour town guide."}};
    const char* topics[][2] = {{"Ferry times", "The ferry to the island leaves at seven every morning."},
                               {"Lighthouse", "The lighthouse was built in 1861 from grey granite."},
                               {"Fish market", "The fish market opens on Tuesdays and Fridays."},
                               {"Sailing school", "The sailing school teaches children from the age of eight."},
                               {"Museum", "The maritime museum shows the wreck of the schooner Albatross."},
                               {"Beaches", "The north beach has fine sand and a lifeguard in summer."},
                               {"Tides", "Low tide uncovers the causeway to the chapel rock."},
                               {"Bakery", "The bakery on Quay Street sells saffron buns."},
                               {"Library", "The town library lends charts of the coastline."},
                               {"Festival", "The herring festival takes place on the last weekend of June."},
                               {"Parking", "Parking by the quay costs two euros an hour."},
                               {"Harbour master", "The harbour master assigns the moorings for visiting yachts."}};
    for (int i = 0; i < 12; ++i)
        pages.push_back({"/page" + std::to_string(i + 1) + ".html", topics[i][0], topics[i][1]});
    return pages;
}

// The address the page after `index` is linked under from the page at `index`.
std::string nextWithQuery(std::size_t index, const std::vector<Page>& all) {
    const Page& next = all[(index + 1) % all.size()];
    return (next.path == "/" ? "/index.html" : next.path) + "?ref=p" + std::to_string(index);
}

std::string html(const Page& page, const std::vector<Page>& all) {
    std::string out = "<!doctype html><html><head><title>" + page.title + "</title></head><body><h1>" + page.title +
                      "</h1><p>" + page.text + " " + page.text + "</p><img src=\"/harbour.png\" alt=\"\"><ul>";
    for (const auto& other : all) out += "<li><a href=\"" + other.path + "\">" + other.title + "</a></li>";
    const auto index = static_cast<std::size_t>(&page - all.data());
    out += "<li><a href=\"/index.html\">Home</a></li><li><a href=\"" + nextWithQuery(index, all) + "\">Next</a></li>";
    out += "<li><a href=\"/private/secret.html\">Staff only</a></li>";
    // On the start page: addresses of this site that redirect to another service of this machine.
    if (index == 0) out += "<li><a href=\"/moved\">Moved</a></li><li><a href=\"/elsewhere\">Elsewhere</a></li>";
    out += "</ul></body></html>";
    return out;
}

TEST(Journeys, ACrawledSiteKeepsToItsRobotsAndIsSearchedAndAskedWithoutAModel) {
    Journey journey("crawl-offline");
    // A user past the first start who chose no model: none is on the machine.
    auto& settings = SettingsStore::standard();
    settings.set(SettingsKeys::hasCompletedOnboarding, true);
    settings.set(CrashReporter::askedKey, true);
    settings.set(SettingsKeys::crashReportsEnabled, false);
    journey.onXServer();
    if (::testing::Test::HasFailure()) return;

    RoutedServer server;
    const auto pages = site();
    const std::vector<std::pair<std::string, std::string>> type{{"Content-Type", "text/html; charset=utf-8"}};
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const auto body = RoutedServer::reply(200, html(pages[i], pages), type);
        server.route(pages[i].path, body);
        // The same page under the addresses that change nothing.
        if (pages[i].path == "/") server.route("/index.html", body);
        server.route(nextWithQuery((i + pages.size() - 1) % pages.size(), pages), body);
    }
    server.route("/private/secret.html",
                 RoutedServer::reply(200, html({"/private/secret.html", "Staff only", "The safe code."}, pages), type));
    const std::string picture = blankPicture();
    ASSERT_GE(picture.size(), 30000u);
    server.route("/harbour.png", RoutedServer::reply(200, picture, {{"Content-Type", "image/png"}}));
    server.route("/robots.txt", RoutedServer::reply(200, "User-agent: *\nDisallow: /private/\n"));
    // Another service on this machine, which a page's redirect must not reach, by its address
    // nor by a protocol-relative one.
    RoutedServer service;
    service.route("/admin/settings",
                  RoutedServer::reply(200, html({"/admin/settings", "Settings", "Keys."}, pages), type));
    server.redirect("/moved", service.url("/admin/settings"));
    server.redirect("/elsewhere", "//127.0.0.1:" + std::to_string(service.port()) + "/admin/settings");

    journey.run([&] {
        const fs::path folder = journey.home() / "Harbour";
        fs::create_directories(folder);
        createStore(journey, QStringLiteral("Harbour"), folder);
        if (::testing::Test::HasFatalFailure()) return;

        journey.choose(QStringLiteral("kb-add-menu"), QStringLiteral("kb-add-website"));
        auto* address = journey.find<QLineEdit>(QStringLiteral("crawler-url"));
        ASSERT_TRUE(address) << "Add Website opened no sheet";
        journey.type(address, QString::fromStdString(server.url("/")));
        // With the pages' pictures, which the crawl writes into the store's folder.
        journey.click(QStringLiteral("crawler-options"));
        auto* images = journey.find<QAbstractButton>(QStringLiteral("crawler-images"));
        ASSERT_TRUE(images);
        journey.click(images);
        EXPECT_TRUE(images->isChecked());
        journey.picture("sheet");
        journey.click(QStringLiteral("crawler-start"));
        EXPECT_TRUE(Journey::waitFor([&] { return journey.visible(QStringLiteral("crawler-summary")); }, 40000))
            << "the crawl did not end";
        journey.picture("crawled");
        const QString sheetSummary = labelsNamed(QStringLiteral("crawler-summary")).trimmed();
        std::printf("sheet summary: %s\n", qPrintable(sheetSummary));
        // One document a page and one for the stored picture: the start again as "/index.html",
        // the thirteen query addresses, the disallowed page and the two redirects away are skipped, and the sheet and
        // the log count the same; the first three skipped are named with why.
        const QString counts = QString::fromUtf8("14 pages indexed, 17 skipped: \"");
        const QString shown = sheetSummary.split(QLatin1Char('\n')).first();
        EXPECT_TRUE(shown.contains(counts) && shown.endsWith(QStringLiteral(") and 14 more."))) << shown.toStdString();
        bool logged = false;
        for (const auto& entry : LogManager::shared().entries())
            logged = logged || QString::fromStdString(entry.message) == shown;
        EXPECT_TRUE(logged) << "the log has no line " << shown.toStdString();
        journey.click(journey.findText(QStringLiteral("Close")));
        EXPECT_TRUE(Journey::waitFor([&] { return !journey.visible(QStringLiteral("crawler")); }, 3000));

        // The pages, grouped under their site, and no page of the disallowed folder.
        EXPECT_TRUE(journey.findText(QStringLiteral("127.0.0.1"), 20000));
        QStringList stored;
        for (const auto& document : KnowledgeBaseStore::shared().listDocuments(std::nullopt, std::nullopt))
            stored << QString::fromStdString(document.filename);
        stored.sort();
        QStringList expected;
        for (const auto& page : pages) expected << QString::fromStdString(page.title) + QStringLiteral(".md");
        // The picture has no text the crawl could index; the folder's pass lists it as the file it is.
        expected << QStringLiteral("harbour.png");
        expected.sort();
        EXPECT_EQ(stored, expected);
        // The import's banner counts the pages; the picture reaches the store by the folder's pass.
        const QString banner = QStringLiteral("13 added, 0 replaced, 17 skipped");
        EXPECT_TRUE(
            Journey::waitFor([&] { return labelsNamed(QStringLiteral("kb-status-summary")).contains(banner); }, 10000))
            << "the banner says: " << labelsNamed(QStringLiteral("kb-status-summary")).toStdString();
        // The folder watcher's pass over what the crawl wrote into the folder comes a moment later.
        Journey::settle(5000);
        journey.picture("banner");
        EXPECT_TRUE(labelsNamed(QStringLiteral("kb-status-summary")).contains(banner))
            << "the banner says: " << labelsNamed(QStringLiteral("kb-status-summary")).toStdString();

        const auto requested = server.targets();
        EXPECT_TRUE(std::find(requested.begin(), requested.end(), "/robots.txt") != requested.end());
        for (const auto& target : requested) EXPECT_FALSE(target.starts_with("/private/")) << target;
        EXPECT_TRUE(service.targets().empty()) << "a redirect reached another service of this machine";
        EXPECT_EQ(KnowledgeBaseStore::shared().indexedEmbeddingModel(), std::nullopt);

        // The store's search by a word of one page.
        auto* search = journey.find<QLineEdit>(QStringLiteral("kb-search"));
        ASSERT_TRUE(search);
        journey.click(search);
        journey.type(search, QStringLiteral("saffron"));
        EXPECT_TRUE(Journey::waitFor([&] { return listRows(journey).contains(QStringLiteral("Bakery.md")); }, 20000))
            << "the search shows: " << listRows(journey).join(QStringLiteral(", ")).toStdString()
            << labelsNamed(QStringLiteral("kb-search-failed")).toStdString();
        EXPECT_EQ(labelsNamed(QStringLiteral("kb-search-failed")), QString());
        journey.picture("search");
        journey.click(QStringLiteral("kb-clear-search"));

        // The chat, with no chat model.
        journey.click(QStringLiteral("kb-new-chat"));
        auto* input = journey.find(QStringLiteral("chat-input"));
        ASSERT_TRUE(input) << "New Chat opened no chat";
        journey.type(input, QStringLiteral("When does the ferry leave?"));
        journey.key(input, Qt::Key_Return);
        // Without a chat model the answer says so in a sentence and what to do; the excerpts the
        // keyword search found for the question are under it.
        EXPECT_TRUE(Journey::waitFor(
            [&] { return chatTexts(journey).contains(QStringLiteral("is not on this computer")); }, 20000))
            << chatTexts(journey).toStdString();
        const QString answer = chatTexts(journey);
        EXPECT_TRUE(answer.contains(QStringLiteral("Settings › Language Model"))) << answer.toStdString();
        EXPECT_FALSE(answer.contains(QStringLiteral("Could not resolve"))) << answer.toStdString();
        EXPECT_FALSE(answer.contains(QStringLiteral("Search failed"))) << answer.toStdString();
        // The excerpts' fold, opened once the answer's row is laid out for good.
        Journey::settle(1500);
        const auto ferryShown = [] {
            for (auto* window : QApplication::topLevelWidgets())
                for (auto* chip : window->findChildren<QWidget*>(QStringLiteral("chat-source"))) {
                    auto* label = chip->findChild<QLabel*>(QStringLiteral("chat-source-label"));
                    if (chip->isVisible() && label && label->text().startsWith(QStringLiteral("Ferry"))) return true;
                }
            return false;
        };
        auto* fold = journey.find<QAbstractButton>(QStringLiteral("chat-uncited-sources"));
        ASSERT_TRUE(fold) << "the answer shows no excerpts";
        EXPECT_TRUE(shownText(fold).contains(QStringLiteral("excerpts searched"))) << shownText(fold).toStdString();
        journey.click(fold);
        EXPECT_TRUE(Journey::waitFor(ferryShown, 5000)) << "the excerpts do not show the ferry page";
        journey.picture("chat");
        EXPECT_EQ(KnowledgeBaseStore::shared().indexedEmbeddingModel(), std::nullopt);
    });
}

// The chat's chooser offers what the chat reads and nothing it refuses; a document-types file
// that is not JSON is refused with a sentence in the settings window.
TEST(Journeys, TheChatsChooserOffersWhatItReadsAndSettingsNameARefusedTypesFile) {
    Journey journey("chooser-and-types");
    journey.skipFirstRun();
    journey.onXServer();
    if (::testing::Test::HasFailure()) return;
    journey.run([&] {
        storeWithFiles(journey, journey.home() / "Papers", {{"ferry.txt", "The ferry leaves at seven."}});
        if (::testing::Test::HasFatalFailure()) return;
        journey.click(QStringLiteral("kb-new-chat"));
        auto* input = journey.find(QStringLiteral("chat-input"));
        ASSERT_TRUE(input);

        // An answer that failed is not sent to the model as an earlier answer.
        journey.model().failChats(1);
        journey.type(input, QStringLiteral("When does the ferry leave?"));
        journey.key(input, Qt::Key_Return);
        // The server's own words, not the JSON around them. The chat is shown anew once it is
        // named after its question, so the bubble is waited for rather than read once.
        EXPECT_TRUE(Journey::waitFor(
            [&] { return chatTexts(journey).contains(QStringLiteral("Server error (HTTP 500): The server is busy.")); },
            20000))
            << chatTexts(journey).toStdString();
        journey.picture("failed-answer");
        // A rate limit reads as one, with the wait the server asked for.
        journey.model().limitChats(1, 20);
        journey.type(input, QStringLiteral("When does the ferry leave?"));
        journey.key(input, Qt::Key_Return);
        EXPECT_TRUE(Journey::waitFor(
            [&] {
                return chatTexts(journey).contains(
                    QStringLiteral("The model server is limiting requests (HTTP 429): try again in 20 seconds."));
            },
            20000))
            << chatTexts(journey).toStdString();
        EXPECT_FALSE(chatTexts(journey).contains(QStringLiteral("Server error (HTTP 429)")));
        journey.picture("rate-limited-answer");
        journey.type(input, QStringLiteral("When does the ferry leave?"));
        journey.key(input, Qt::Key_Return);
        EXPECT_TRUE(Journey::waitFor([&] { return journey.model().chats().size() >= 2; }, 20000));
        EXPECT_TRUE(Journey::waitFor([&] { return chatTexts(journey).contains(QStringLiteral("seven")); }, 20000))
            << chatTexts(journey).toStdString();
        journey.picture("second-answer");
        const auto chats = journey.model().chats();
        ASSERT_GE(chats.size(), 2u);
        EXPECT_EQ(chats.back().find("\u274C"), std::string::npos) << chats.back();
        EXPECT_EQ(chats.back().find("busy"), std::string::npos) << chats.back();
        EXPECT_EQ(chats.back().find("limiting requests"), std::string::npos) << chats.back();
        QStringList filters;
        journey.whenShown(QStringLiteral("file-chooser"), [&](QWidget* dialog) {
            auto* chooser = qobject_cast<QFileDialog*>(dialog);
            ASSERT_TRUE(chooser);
            filters = chooser->nameFilters();
            journey.picture("attachment-chooser");
            chooser->reject();
        });
        journey.click(QStringLiteral("chat-attach-photo"));
        EXPECT_TRUE(Journey::waitFor([&] { return !filters.isEmpty(); }, 10000)) << "no chooser opened";
        // The patterns between the filters' brackets.
        QStringList offered;
        for (const QString& filter : filters) {
            const auto open = filter.indexOf(u'('), close = filter.lastIndexOf(u')');
            if (open >= 0 && close > open)
                offered += filter.mid(open + 1, close - open - 1).split(u' ', Qt::SkipEmptyParts);
        }
        for (const char* pattern : {"*.pdf", "*.png", "*.jpg", "*.rtf", "*.md", "*.docx", "*.txt"})
            EXPECT_TRUE(offered.contains(QString::fromLatin1(pattern)))
                << pattern << " not in " << filters.join(u' ').toStdString();
        // Staging takes both TIFF names: the chooser offers both.
        for (const char* pattern : {"*.tif", "*.tiff"})
            EXPECT_TRUE(offered.contains(QString::fromLatin1(pattern)))
                << pattern << " not in " << filters.join(u' ').toStdString();

        // Settings › Document Types › Import with a file that is not JSON.
        const fs::path broken = journey.home() / "types.json";
        std::ofstream(broken) << "this is not { json";
        journey.key(journey.mainWindow(), Qt::Key_Comma, Qt::ControlModifier);
        ASSERT_TRUE(journey.find(QStringLiteral("settings")));
        auto* sidebar = journey.find<QListView>(QStringLiteral("settings-sidebar"));
        ASSERT_TRUE(sidebar);
        bool shown = false;
        for (int row = 0; row < sidebar->model()->rowCount() && !shown; ++row) {
            const QModelIndex index = sidebar->model()->index(row, 0);
            if (index.data().toString() != QStringLiteral("Document Types")) continue;
            sidebar->scrollTo(index);
            journey.clickAt(sidebar->viewport(), sidebar->visualRect(index).center());
            shown = true;
        }
        ASSERT_TRUE(shown) << "no Document Types page";
        journey.whenShown(QStringLiteral("file-chooser"), [&](QWidget* dialog) {
            answerFileDialog(journey, dialog, QString::fromStdString(broken.string()));
        });
        journey.click(QStringLiteral("doctype-import-file"));
        auto* problem = journey.find<QLabel>(QStringLiteral("doctype-import-problem"), 10000);
        ASSERT_TRUE(problem) << "the refused file is not named in the settings window";
        journey.picture("types-refused");
        EXPECT_GT(problem->text().size(), 20) << problem->text().toStdString();
        EXPECT_TRUE(problem->text().endsWith(u'.')) << problem->text().toStdString();
    });
}

}  // namespace
}  // namespace kelvane::journeys
