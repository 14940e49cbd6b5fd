// The Add Website sheet on a real store and crawler: the start address rules, the mode a
// proposed address opens in, the host information, the button states through a crawl of a
// site on 127.0.0.1, and the options form's controls offscreen.
#include "Kelvane/crawler/ui/CrawlOptionsForm.h"
#include "tests/support/StoredNames.h"
#include "Kelvane/crawler/ui/CrawlerSheet.h"
#include "tests/Kelvane/knowledge/ImportFixture.h"
#include "tests/support/RoutedServer.h"
#include "tests/support/CommaLocale.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMainWindow>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QScreen>
#include <QScrollBar>
#include <QScrollArea>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

namespace kelvane {
namespace {

using testing::RoutedServer;
using testing::storeA;
using testing::storeB;

TEST(CrawlerSheetModel, StartURL) {
    struct Case {
        std::string text;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases{
        {"example.org/docs", "https://example.org/docs"},
        {"  \texample.org/docs \t", "https://example.org/docs"},
        {"   ", std::nullopt},
        {"", std::nullopt},
        {"example.org/?next=http://other", std::nullopt},
        {"ftp://files.example.org/pub", "ftp://files.example.org/pub"},
        {"http://Example.org", "http://Example.org"},
        {"https://", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(CrawlerSheetModel::startURL(c.text), c.expected) << c.text;
}

TEST(CrawlOptionsForm, PauseText) {
    struct Case {
        double seconds;
        const char* expected;
    };
    // Below one second the text is in whole milliseconds, and from 1.0 on in seconds with one
    // decimal place.
    for (const auto& c : std::vector<Case>{
             {0.01, "10 ms"}, {0.5, "500 ms"}, {0.999, "999 ms"}, {1.0, "1.0 s"}, {2.5, "2.5 s"}, {10.0, "10.0 s"}})
        EXPECT_EQ(CrawlOptionsForm::pauseText(c.seconds).toStdString(), c.expected) << c.seconds;
    // Making such a locale can fail on a machine. The skip comes after the table above, so those
    // cases have run in any event.
    const char* comma = kelvane::testing::decimalCommaLocale();
    if (!comma) GTEST_SKIP() << "no decimal-comma locale could be made";
    const QLocale before;
    // Qt and the C library each keep a locale of their own, and either could turn the text into
    // "2,5 s". Both are switched, so that formatting through either one is covered.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    ASSERT_TRUE(std::setlocale(LC_NUMERIC, comma));
    EXPECT_EQ(CrawlOptionsForm::pauseText(2.5).toStdString(), "2.5 s");
    // Both settings belong to the whole process and would carry over into later tests.
    std::setlocale(LC_NUMERIC, "C");
    QLocale::setDefault(before);
}

TEST(CrawlOptionsForm, SizeValue) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QLocale german(QLocale::German, QLocale::Germany);
    // The group separators are those of the given locale, so the same number is typed with commas
    // in one and with dots in the other. A negative number is passed on as it is; only text that
    // is no number gives no value.
    EXPECT_EQ(CrawlOptionsForm::sizeValue("20,971,520", english), 20'971'520);
    EXPECT_EQ(CrawlOptionsForm::sizeValue("20.971.520", german), 20'971'520);
    EXPECT_EQ(CrawlOptionsForm::sizeValue("-5", english), -5);
    EXPECT_EQ(CrawlOptionsForm::sizeValue("abc", english), std::nullopt);
    EXPECT_EQ(CrawlOptionsForm::sizeValue("", english), std::nullopt);
}

// Each test gets two stores, a crawler working on the import fixture's manager, and a three-page
// site on a local server. Models are made by the tests themselves, so that several sheets can look
// at the same crawler.
class CrawlerSheetTest : public testing::ImportFixture {
public:
    void SetUp() override {
        ImportFixture::SetUp();
        store.createProject(storeA, kelvane::testing::storeName("A"));
        store.createProject(storeB, kelvane::testing::storeName("B"));
        start();
        // The environment dereferences the manager, so it has to exist by this point.
        crawler = std::make_unique<WebCrawler>(
            WebCrawler::Environment{*manager, store, log, debugLog, MainExecutor::shared(), ThreadPool::shared()});
        // The start page links to the other two. A full crawl therefore stores three pages, and
        // one limited to a single document leaves two in the queue.
        server.route("/", RoutedServer::reply(200, page("Start", {"/a", "/b"}), html));
        server.route("/a", RoutedServer::reply(200, page("A", {}), html));
        server.route("/b", RoutedServer::reply(200, page("B", {}), html));
    }
    void TearDown() override {
        // The crawler works on the manager, store and logs of the base fixture, so it goes before
        // the base takes those down.
        crawler.reset();
        ImportFixture::TearDown();
    }
    // The 300 letters lift the page above the standard minimum of 200 bytes, so that it is not
    // passed over as too small.
    static std::string page(const std::string& title, const std::vector<std::string>& links) {
        std::string body = "<html><head><title>" + title + "</title></head><body><main>";
        for (const auto& link : links) body += "<a href=\"" + link + "\">" + link + "</a> ";
        return body + "<p>" + std::string(300, 'w') + "</p></main></body></html>";
    }
    // Without an address the sheet opens as if nothing had been proposed. The model works on this
    // fixture's crawler and store, so they have to outlive it.
    std::unique_ptr<CrawlerSheetModel> model(const std::optional<std::string>& url = std::nullopt,
                                             const std::string& projectId = storeA) {
        return std::make_unique<CrawlerSheetModel>(
            CrawlerSheetModel::Services{*crawler, store, projectId, url, MainExecutor::shared(), listings});
    }
    // No event loop runs in a test, so the waiting thread has to drain the main executor and Qt's
    // events itself; reports from the crawl and updates of the sheet arrive that way. There is no
    // time limit: a crawl that never ends keeps the test here.
    void waitForEnd() {
        while (crawler->isRunning()) {
            MainExecutor::shared().drain();
            QCoreApplication::processEvents();
        }
        settle();
        QCoreApplication::processEvents();
    }
    // This goes to the crawler directly and past any sheet, so a model has to notice a crawl it
    // did not start. The options are a copy, and setting the pause to 0 does not change the
    // caller's.
    void crawl(const std::string& target, WebCrawler::Options options, const std::string& projectId = storeA) {
        options.delaySeconds = 0;
        crawler->crawl(server.url(target), options, projectId);
        waitForEnd();
    }
    // The listings run on their own queue and report on the main executor.
    void settleListings() {
        // The order matters: once the queue has finished, its reports are waiting and settle() can
        // deliver them. The other way round a report could arrive after the settling.
        listings.sync();
        settle();
    }
    // The models of a test share this queue, and as it carries nothing but listings, syncing it
    // waits for exactly those.
    SerialQueue listings{"sheet listings"};
    RoutedServer server;
    const std::vector<std::pair<std::string, std::string>> html{{"Content-Type", "text/html"}};
    std::unique_ptr<WebCrawler> crawler;
};

TEST_F(CrawlerSheetTest, OpeningMode) {
    using Mode = CrawlerSheetModel::FetchMode;
    struct Case {
        std::optional<std::string> url;
        Mode expected;
    };
    // A bare site, with or without the final slash, suggests a crawl, and a longer path suggests
    // that one page. Text that is no address falls back to crawling and still appears in the field
    // as given.
    for (const auto& c : std::vector<Case>{{std::nullopt, Mode::crawl},
                                           {"https://example.org/", Mode::crawl},
                                           {"https://example.org", Mode::crawl},
                                           {"https://example.org/a", Mode::singlePage},
                                           {"not an address", Mode::crawl}}) {
        auto m = model(c.url);
        EXPECT_EQ(m->fetchMode(), c.expected) << c.url.value_or("(none)");
        EXPECT_EQ(m->urlText().toStdString(), c.url.value_or(""));
    }
}

TEST_F(CrawlerSheetTest, ButtonsThroughACrawl) {
    auto m = model();
    m->setUrlText("   ");
    EXPECT_FALSE(m->startEnabled());
    EXPECT_FALSE(m->showsInterruptedRow());
    EXPECT_FALSE(m->showsExistingChoice());
    m->setUrlText(QString::fromStdString(server.url("/")));
    EXPECT_TRUE(m->startEnabled());
    EXPECT_EQ(m->startTitle(), "Start Crawl");

    // A crawl that leaves 2 URLs: the sheet's store, so it offers to load more.
    WebCrawler::Options limit;
    // Only the start page is stored, and /a and /b stay in the queue. The counts of 2 and 1 below
    // come from there.
    limit.maxDocuments = 1;
    crawl("/", limit);
    // The number of stored pages comes from a listing, so it is not settled before this call.
    settleListings();
    EXPECT_TRUE(m->showsLoadMore());
    // The title shows the smaller of the queue and the document limit: 2 of 2 under the standard
    // limit of 50, and 1 after the limit is set to 1 further down.
    EXPECT_EQ(m->loadMoreTitle().toStdString(), "Load 2 More \xE2\x80\xA6");
    // One button takes the place of the other, so the two are not offered together.
    EXPECT_FALSE(m->showsStart());
    EXPECT_TRUE(m->showsInterruptedRow());
    EXPECT_EQ(m->interruptedText(), "Interrupted crawl: 2 URLs still queued.");
    EXPECT_TRUE(m->showsExistingChoice());
    EXPECT_EQ(m->existingText(), "1 page already stored");
    EXPECT_TRUE(m->showsSummary());
    // options() is changed here as a copy, and the model learns of the new limit only through
    // setOptions().
    auto options = m->options();
    options.maxDocuments = 1;
    m->setOptions(options);
    EXPECT_EQ(m->loadMoreTitle().toStdString(), "Load 1 More \xE2\x80\xA6");
    // Loading one page has no use for the queue, so the offer to continue disappears and the start
    // button returns under another title.
    m->setFetchMode(CrawlerSheetModel::FetchMode::singlePage);
    EXPECT_FALSE(m->showsLoadMore());
    EXPECT_EQ(m->startTitle(), "Load Page");

    // Another store's sheet never continues this crawl.
    auto other = model(server.url("/"), storeB);
    // The address is the same and the crawler still holds the queue. The store alone makes the
    // difference.
    EXPECT_FALSE(other->showsLoadMore());
    EXPECT_TRUE(other->showsStart());
    EXPECT_FALSE(other->showsInterruptedRow());
}

TEST_F(CrawlerSheetTest, SinglePageStart) {
    // The address has a path, so the sheet opens in single page mode without being told.
    auto m = model(server.url("/a"));
    ASSERT_EQ(m->fetchMode(), CrawlerSheetModel::FetchMode::singlePage);
    auto options = m->options();
    options.delaySeconds = 0;
    options.fetchImages = true;
    m->setOptions(options);
    m->start();
    waitForEnd();
    auto paused = crawler->pausedState();
    EXPECT_FALSE(paused);  // depth 0: no link was queued
    EXPECT_EQ(crawler->progress().indexedCount, 1);
    const auto targets = server.targets();
    // The options still ask for robots.txt to be respected, but loading one chosen page does not
    // fetch it.
    EXPECT_EQ(std::count(targets.begin(), targets.end(), "/robots.txt"), 0);
}

TEST_F(CrawlerSheetTest, ExistingPagesOfTheHost) {
    const std::string a = testing::ManagerFixture::document(storeA, "a.md");
    const std::string b = testing::ManagerFixture::document(storeA, "b.md");
    const std::string c = testing::ManagerFixture::document(storeA, "c.md");
    const std::string d = testing::ManagerFixture::document(storeA, "d.md");
    // The scheme makes no difference, so the first two both count. The third differs in the letter
    // case of its host and the fourth in the host itself; neither is counted, which gives 2.
    store.setDocumentSourceURL(a, "https://docs.example.org/a");
    store.setDocumentSourceURL(b, "http://docs.example.org/b");
    store.setDocumentSourceURL(c, "https://Docs.example.org/c");
    store.setDocumentSourceURL(d, "https://other.example.org/d");
    auto m = model("https://docs.example.org/");
    settleListings();
    EXPECT_EQ(m->existingPageCount(), 2);
    // The count falls to 0 at once, without waiting for a listing. The second check makes sure
    // that no report arriving later brings the old number back.
    m->setUrlText("   ");
    EXPECT_EQ(m->existingPageCount(), 0);
    settleListings();
    EXPECT_EQ(m->existingPageCount(), 0);
}

// Fetching a site again opens the sheet on the site's address alone: the crawl starts where
// the store's last crawl of that site started, path included, with its options.
TEST_F(CrawlerSheetTest, FetchAgainStartsWhereTheLastCrawlStarted) {
    // This page links to /a, so the crawl stores two pages.
    server.route("/docs/", RoutedServer::reply(200, page("Docs", {"/a"}), html));
    auto first = model(server.url("/docs/"));
    // The start address has a path, so the sheet would load this one page if the mode were not
    // set.
    first->setFetchMode(CrawlerSheetModel::FetchMode::crawl);
    // These values differ from the standard ones, so options that were remembered can be told from
    // those of a new sheet.
    WebCrawler::Options options;
    options.delaySeconds = 0;
    options.maxDepth = 4;
    options.maxDocuments = 7;
    options.fetchImages = true;
    options.minImageBytes = 4'500;
    options.respectRobots = false;
    first->setOptions(options);
    first->start();
    waitForEnd();
    ASSERT_EQ(crawler->progress().indexedCount, 2);

    // Same host, different port: only a comparison that includes the port keeps the two sites
    // apart.
    RoutedServer otherPort;
    struct Case {
        std::string url;
        std::string projectId;
        std::string shown;
        bool remembered;
    };
    // The earlier start is proposed only for the bare address of the site, with or without the
    // final slash, and only in the store that ran the crawl. In the other rows the address appears
    // unchanged with the standard options.
    const std::vector<Case> cases = {
        {server.origin(), storeA, server.url("/docs/"), true},   {server.url("/"), storeA, server.url("/docs/"), true},
        {server.origin(), storeB, server.origin(), false},        // another store's crawl
        {server.url("/a"), storeA, server.url("/a"), false},      // one page of the site
        {otherPort.origin(), storeA, otherPort.origin(), false},  // another site of the host
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url + " in " + c.projectId);
        auto again = model(c.url, c.projectId);
        EXPECT_EQ(again->urlText().toStdString(), c.shown);
        EXPECT_EQ(again->options(), c.remembered ? options : WebCrawler::Options{});
        // The model having the options is not enough; the form has to show them from the moment
        // the sheet is built.
        CrawlerSheet sheet(model(c.url, c.projectId));
        EXPECT_EQ(sheet.form().options(), c.remembered ? options : WebCrawler::Options{});
    }
    // A single page loaded later leaves the site's start as it was.
    auto single = model(server.url("/a"));
    // This page opens in single page mode, and such a start is not recorded as the site's.
    single->start();
    waitForEnd();
    EXPECT_EQ(model(server.origin())->urlText().toStdString(), server.url("/docs/"));
}

// The form holds the two size bounds and nothing for images: the least image size stays
// what the options carry, from a new sheet 25,000 bytes.
TEST_F(CrawlerSheetTest, TheFormHasNoImageSizeField) {
    CrawlOptionsForm form;
    for (auto* label : form.findChildren<QLabel*>())
        EXPECT_FALSE(label->text().contains("image size", Qt::CaseInsensitive)) << label->text().toStdString();
    EXPECT_EQ(form.options().minImageBytes, 25'000);
    WebCrawler::Options options;
    // No control shows this value, so it has to pass through the form unharmed.
    options.minImageBytes = 123;
    form.setOptions(options);
    // Text set from code does not count as finished input, so the signal is sent by hand. If any
    // of the fields were tied to the image size, the 123 would turn into 4500.
    for (auto* field : form.findChildren<QLineEdit*>()) {
        field->setText("4500");
        Q_EMIT field->editingFinished();
    }
    EXPECT_EQ(form.options().minImageBytes, 123);
}

// A start nobody answers ends the sheet's crawl with a failure that says why, under a
// warning sign instead of the check mark.
TEST_F(CrawlerSheetTest, AFailedStartIsShownAsAFailure) {
    // The server lives just long enough to give an address with a real port. The address has to be
    // copied before the server goes, and afterwards nobody answers there.
    auto gone = std::make_unique<RoutedServer>();
    const std::string nobody = gone->url("/");
    gone.reset();
    CrawlerSheet sheet(model());
    sheet.show();
    auto* icon = sheet.findChild<QLabel*>("crawler-summary-icon");
    auto* summary = sheet.findChild<QLabel*>("crawler-summary");
    ASSERT_TRUE(icon && summary);
    // Both starts run in the same sheet, the failing one first, so the second also shows that the
    // failure does not stick.
    for (const auto& [start, failed] :
         std::vector<std::pair<std::string, bool>>{{nobody, true}, {server.url("/"), false}}) {
        SCOPED_TRACE(start);
        sheet.model().setUrlText(QString::fromStdString(start));
        auto options = sheet.model().options();
        options.delaySeconds = 0;
        sheet.model().setOptions(options);
        sheet.model().start();
        waitForEnd();
        EXPECT_TRUE(summary->isVisibleTo(&sheet));
        // The text must name the address that failed. The reason behind the colon is left open, as
        // its wording may differ between systems.
        EXPECT_EQ(summary->text().startsWith(QString::fromUtf8("Crawl failed \xE2\x80\x93 ") +
                                             QString::fromStdString(start) + ": "),
                  failed)
            << summary->text().toStdString();
        EXPECT_EQ(sheet.model().summaryIsFailure(), failed);
        // The icon keeps its state in a property, which is checked separately because text and
        // icon could disagree.
        EXPECT_EQ(icon->property("failed").toBool(), failed);
    }
}

// The window's Quit key reaches the window's Quit command while the sheet is open on it.
TEST_F(CrawlerSheetTest, TheQuitKeyQuitsWhileTheSheetIsOpen) {
    QMainWindow window;
    auto* quit = new QAction(&window);
    quit->setObjectName("quit");
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // The shortcut belongs to the action, and it works in this window only once the action has
    // been added to it.
    window.addAction(quit);
    int quits = 0;
    QObject::connect(quit, &QAction::triggered, [&] { ++quits; });
    auto* host = new QWidget(&window);
    window.setCentralWidget(host);
    window.show();
    auto* sheet = new CrawlerSheet(model(), host);
    // A window-modal dialog holds back input to the window it is open on, so the key does not get
    // to the command as a matter of course.
    sheet->setWindowModality(Qt::WindowModal);
    sheet->open();
    // Qt looks for shortcuts from the active window, and in a test no user click makes the sheet
    // active.
    QApplication::setActiveWindow(sheet);
    QCoreApplication::processEvents();
    QTest::keyClick(sheet, Qt::Key_Q, Qt::ControlModifier);
    QCoreApplication::processEvents();
    // Exactly one: 0 means that the key got lost, and 2 that both the sheet and the window acted
    // on it.
    EXPECT_EQ(quits, 1);
}

TEST_F(CrawlerSheetTest, TheWidget) {
    CrawlerSheet sheet(model());
    sheet.setOptionsShown(true);
    sheet.show();
    EXPECT_EQ(sheet.width(), CrawlerSheet::sheetWidth);
    auto* url = sheet.findChild<QLineEdit*>("crawler-url");
    auto* startButton = sheet.findChild<QPushButton*>("crawler-start");
    auto* stopButton = sheet.findChild<QPushButton*>("crawler-stop");
    ASSERT_TRUE(url && startButton && stopButton);
    // The names are how these tests find the controls, so renaming a control in the sheet breaks
    // the lookup.
    for (const char* name :
         {"crawler-mode", "crawler-resume", "crawler-load-more", "crawler-images", "crawler-boilerplate"})
        EXPECT_TRUE(sheet.findChild<QWidget*>(name)) << name;
    EXPECT_FALSE(startButton->isEnabled());
    // Typing into the field, rather than setting the model, covers the way from the widget to the
    // state of the button.
    QTest::keyClicks(url, QString::fromStdString(server.url("/")));
    EXPECT_TRUE(startButton->isEnabled());

    // A long pause holds the crawl open until Stop.
    auto form = sheet.form().options();
    EXPECT_EQ(form, WebCrawler::Options{});
    auto* slider = sheet.findChild<QSlider*>();
    ASSERT_TRUE(slider);
    // The right end of the slider is the longest pause, 10 seconds, which keeps the crawl open
    // long enough for the clicks below.
    slider->setValue(slider->maximum());
    // The model has the value as soon as the slider moves; there is no separate step that applies
    // it.
    EXPECT_EQ(sheet.model().options().delaySeconds, 10.0);
    QTest::mouseClick(startButton, Qt::LeftButton);
    EXPECT_TRUE(stopButton->isVisibleTo(&sheet));
    EXPECT_FALSE(startButton->isVisibleTo(&sheet));
    EXPECT_FALSE(url->isEnabled());
    // Escape closes a dialog by default, so the sheet has to hold it back while the crawl runs.
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_TRUE(sheet.isVisible());  // no Escape while a crawl runs
    QTest::mouseClick(stopButton, Qt::LeftButton);
    // Stopping is a request, and the crawl ends a little later. Until then the button stays in
    // view but disabled, so it can't be pressed twice.
    EXPECT_EQ(stopButton->text().toStdString(), "Stopping \xE2\x80\x93 please wait \xE2\x80\xA6");
    EXPECT_FALSE(stopButton->isEnabled());
    waitForEnd();
    EXPECT_FALSE(stopButton->isVisibleTo(&sheet));
    EXPECT_TRUE(url->isEnabled());
    // With the crawl over, Escape closes the sheet again.
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_FALSE(sheet.isVisible());
}

// With its options open the sheet stays on the screen, its buttons too: the options scroll.
TEST_F(CrawlerSheetTest, TheOpenOptionsLeaveTheButtonsOnTheScreen) {
    CrawlerSheet sheet(model("https://example.org/"));
    sheet.show();
    // Starting 200 pixels down leaves less room below, so a sheet that simply grew downwards would
    // push its buttons off the screen.
    sheet.move(sheet.x(), 200);
    sheet.setOptionsShown(true);
    // The new size takes effect only when the layout's events have been handled.
    QCoreApplication::processEvents();
    const QRect room = sheet.screen()->availableGeometry();
    auto* startButton = sheet.findChild<QPushButton*>("crawler-start");
    ASSERT_TRUE(startButton);
    ASSERT_TRUE(startButton->isVisible());
    // The room is given in screen coordinates, so the button's corner has to be translated before
    // the two can be compared.
    const QRect button(startButton->mapToGlobal(QPoint(0, 0)), startButton->size());
    EXPECT_TRUE(room.contains(button)) << button.bottom() << " below " << room.bottom();
    EXPECT_LE(sheet.frameGeometry().height(), room.height());
    auto* scroll = sheet.findChild<QScrollArea*>("crawler-options-scroll");
    ASSERT_TRUE(scroll);
    // Every option can still be reached.
    if (scroll->height() < sheet.form().sizeHint().height()) {
        // Scrolling is needed only if the area is lower than the form; on a tall screen everything
        // may fit, and the check does not apply.
        EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
    }
    sheet.setOptionsShown(false);
    EXPECT_FALSE(scroll->isVisible());
}

TEST_F(CrawlerSheetTest, FormControls) {
    CrawlOptionsForm form;
    form.show();
    auto spins = form.findChildren<QSpinBox*>();
    // The boxes are told apart by their position in the form alone, so adding or reordering one
    // there means changing the three lines below.
    ASSERT_EQ(spins.size(), 3);
    QSpinBox* depth = spins[0];
    QSpinBox* documents = spins[1];
    QSpinBox* connections = spins[2];
    EXPECT_EQ(depth->value(), 2);
    EXPECT_EQ(connections->value(), 5);
    std::vector<int> seen;
    // Steps of 10 lead from 50 down to 10. The next would give 0 and stops at the least value, 1,
    // where the last step stays.
    for (int i = 0; i < 6; ++i) {
        documents->stepDown();
        seen.push_back(static_cast<int>(form.options().maxDocuments));
    }
    EXPECT_EQ(seen, (std::vector<int>{40, 30, 20, 10, 1, 1}));
    // Stepping adds 10 to the value at hand and does not round, so 1 becomes 11.
    documents->stepUp();
    EXPECT_EQ(form.options().maxDocuments, 11);
    // A full step would give 501, which is held at the upper bound of 500.
    documents->setValue(491);
    documents->stepUp();
    EXPECT_EQ(form.options().maxDocuments, 500);
    // There are more steps than the range has values, so both ends are reached: from 2 down to 0,
    // then up to 5.
    for (int i = 0; i < 4; ++i) depth->stepDown();
    EXPECT_EQ(form.options().maxDepth, 0);
    for (int i = 0; i < 8; ++i) depth->stepUp();
    EXPECT_EQ(form.options().maxDepth, 5);

    auto fields = form.findChildren<QLineEdit*>();
    // A spin box holds a line edit of its own, and findChildren() looks at all levels. Those inner
    // fields are taken out, so that only the form's separate ones remain.
    fields.erase(std::remove_if(fields.begin(), fields.end(),
                                [](QLineEdit* f) { return f->parent() && qobject_cast<QSpinBox*>(f->parent()); }),
                 fields.end());
    ASSERT_EQ(fields.size(), 2);  // the page's two size bounds, nothing for images
    // The number is shown with the separators of the current locale, so the expected text is built
    // the same way and not written out.
    EXPECT_EQ(fields[1]->text(), QLocale().toString(20'971'520LL));
    // Text that is no number leaves the last valid value in force.
    fields[0]->setText("letters");
    Q_EMIT fields[0]->editingFinished();
    EXPECT_EQ(form.options().minBytes, 200);
    fields[0]->setText("-5");
    Q_EMIT fields[0]->editingFinished();
    // The form takes a negative bound as typed and does not correct it.
    EXPECT_EQ(form.options().minBytes, -5);

    EXPECT_TRUE(form.findChild<QCheckBox*>("crawler-images"));
    EXPECT_TRUE(form.findChild<QCheckBox*>("crawler-boilerplate"));
    int named = 0;
    for (auto* box : form.findChildren<QCheckBox*>())
        if (!box->objectName().isEmpty()) ++named;
    EXPECT_EQ(named, 2);  // "Respect robots.txt" carries none
}

}  // namespace
}  // namespace kelvane
