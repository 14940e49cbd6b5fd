/*
 * Tests the HTTP interface settings in two layers: first the model alone, then the page's widgets
 * on top of it. A real APIServer runs behind both, while browser, documentation, keep-awake and,
 * unless a test passes the real function, the clipboard are callbacks that only record. Setting a
 * server value on the model stores it and calls the apply callback, which makes the server take up
 * the settings. The server reports back later through its status, so tests wait with
 * settledStatus() before judging it. The copy confirmation runs on a clock that tests move by
 * hand.
 */
#include "Kelvane/api/APIServer.h"
#include "Kelvane/websharing/WebfreigabeStore.h"
#include "Kelvane/settings/ui/HTTPInterfacePage.h"
#include "Kelvane/settings/ui/HTTPInterfacePageModel.h"
#include "Kelvane/settings/ui/SettingsPageRegistry.h"
#include "Kelvane/settings/ui/SettingsWindow.h"
#include "tests/Kelvane/settings/ui/SettingsUiFixture.h"
#include "tests/support/ProgramUnderTest.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

using namespace kelvane;
using namespace kelvane::testing;
using namespace std::chrono_literals;
using K = SettingsKeys;
using M = HTTPInterfacePageModel;

namespace {

// Status texts are compared whole, so the wording and the en dash both count.
const QString noKey = QString::fromUtf8("No API key set \u2013 server not started.");
const QString invalidPort = QString::fromUtf8("Invalid port (allowed: 1024\u201365535).");

// Tests declare the model or page after this fixture, so it is destroyed first. That order is
// required because the service callbacks capture the fixture and refer to its server.
struct HTTPFixture : SettingsUiFixture {
    // Stands still until advance() moves it, so a delay can be checked to the exact millisecond.
    MainExecutor::Clock::time_point now{};
    // Held by pointer, like the server, so the destructor can release both at a chosen moment and
    // not only when the members are destroyed.
    std::unique_ptr<SettingsViewState> view = std::make_unique<SettingsViewState>(settings);
    std::shared_ptr<APIServer> server = APIServer::create(settings, nullptr);
    // Counts how often the model hands its settings over. statusChanges below counts what the
    // server publishes, so a test can tell a missing handover from a handover without effect.
    int applies = 0;
    int sleepApplies = 0;
    int docsOpened = 0;
    int statusChanges = 0;
    std::optional<std::string> networkAddress;
    std::vector<std::pair<QString, bool>> copies;
    std::vector<QString> browser;
    // Counts through this, so the destructor cuts the connection before it lets go of the server.
    ScopedConnection statusCounter{server->statusChanged, [this] { ++statusChanges; }};

    HTTPFixture() {
        // Installed before any model exists, so no delay is ever measured against the real clock.
        main.useClock([this] { return now; });
    }
    // Disconnects the counter, drops view and server, then waits until no server queue is running,
    // so that no work of this test reaches into the next one. Draining inside the loop also runs
    // what a queue posts to the main executor while it is ending.
    ~HTTPFixture() {
        statusCounter.reset();
        view.reset();
        server.reset();
        MainExecutor::shared().drain();
        while (APIServer::runningQueues() > 0) {
            MainExecutor::shared().drain();
            std::this_thread::sleep_for(1ms);
        }
    }

    // An empty copy argument selects the recorder, which keeps the text together with its secret
    // flag. A test that wants the real clipboard passes its own function.
    M::Services services(std::function<void(const QString&, bool)> copy = {}) {
        if (!copy) copy = [this](const QString& text, bool secret) { copies.emplace_back(text, secret); };
        return M::Services{
            *server,
            [this] {
                // The count goes up even when the server then finds nothing to change.
                ++applies;
                server->applyCurrentSettings();
            },
            [this] { ++sleepApplies; },
            [this] { return networkAddress; },
            std::move(copy),
            [this](const QString& url) { browser.push_back(url); },
            [this] { ++docsOpened; },
            main,
        };
    }

    void advance(std::chrono::milliseconds by) {
        // The clock has to move before the drain; the other way round, the drain would find
        // nothing due.
        now += by;
        main.drain();
    }

    //! Waits until the server published a settled status: running, or a reason it is not.
    QString settledStatus(M& model) {
        // Uses the real clock, since the server works in real time while the fixture's clock
        // stands still. After five seconds the last text is returned, so the caller's comparison
        // fails with that text and the test does not hang.
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        for (;;) {
            // Lets pending notifications reach the model before its status is read.
            settle();
            const QString status = model.statusText();
            // "Inactive", or a text beginning with "Running" while serverRunning() is still false,
            // counts as in between and is polled again. Any other text is a reason for not running
            // and ends the wait.
            if (model.serverRunning() || (status != "Inactive" && !status.startsWith("Running")) ||
                std::chrono::steady_clock::now() > deadline)
                return status;
            std::this_thread::sleep_for(2ms);
        }
    }
};

// A fixed prefix and 48 lowercase hex digits. An admin key cannot pass as an API key, because the
// "m" of "admin" is no hex digit and the whole text has to match.
const std::regex apiKeyForm("kelvane-[0-9a-f]{48}");
const std::regex adminKeyForm("kelvane-admin-[0-9a-f]{48}");

bool matches(const QString& text, const std::regex& form) {
    return std::regex_match(text.toStdString(), form);
}

}  // namespace

// Nothing is stored beforehand, so the values here are the defaults. The last check comes after
// settle(), so that a late handover would be counted too.
TEST(HTTPInterfacePageModel, AFreshInstallShowsTheInterfaceOff) {
    HTTPFixture f;
    M m(*f.view, f.services());
    EXPECT_FALSE(m.serverEnabled());
    EXPECT_EQ(m.portText(), "8787");
    EXPECT_TRUE(m.apiKey().isEmpty());
    EXPECT_TRUE(m.adminKey().isEmpty());
    EXPECT_EQ(M::keyPrompt(), "generate via \"Generate\"");
    EXPECT_FALSE(m.serverRunning());
    EXPECT_FALSE(m.webEnabled());
    EXPECT_FALSE(m.allowNetworkAccess());
    EXPECT_FALSE(m.preventSleep());
    EXPECT_EQ(m.retentionDaysText(), "30");
    EXPECT_EQ(m.retentionCountText(), "5000");
    EXPECT_FALSE(m.copyEnabled(M::apiField));
    EXPECT_FALSE(m.copyEnabled(M::adminField));
    EXPECT_EQ(m.copySymbol(M::apiField), "doc.on.doc");
    EXPECT_EQ(m.copyTooltip(M::apiField), "Copy");
    f.settle();
    EXPECT_EQ(f.applies, 0) << "showing the page hands nothing to the server";
}

TEST(HTTPInterfacePageModel, ATakenPortIsShownAsAnError) {
    HTTPFixture f;
    M m(*f.view, f.services());
    // Another program listens on the port already.
    const int held = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, so the system picks a free one; getsockname() then tells which it was.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(held, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The socket stays open and listening until the end of the test, so the port is taken for the
    // whole attempt.
    ASSERT_EQ(::listen(held, 1), 0);
    socklen_t length = sizeof address;
    ::getsockname(held, reinterpret_cast<sockaddr*>(&address), &length);
    EXPECT_FALSE(m.statusIsFailure()) << "switched off is no failure";
    // The address holds the port in network byte order, hence ntohs.
    m.setPortText(QString::number(ntohs(address.sin_port)));
    m.generateAPIKey();
    // Switched on last: port and key are already valid, which leaves the occupied port as the
    // reason to fail.
    m.setServerEnabled(true);
    const QString status = f.settledStatus(m);
    EXPECT_FALSE(m.serverRunning()) << status.toStdString();
    EXPECT_TRUE(m.statusIsFailure()) << status.toStdString();
    ::close(held);
}

TEST(HTTPInterfacePageModel, GenerateFillsAnEmptyKeyAtOnceAndAsksBeforeReplacingOne) {
    HTTPFixture f;
    M m(*f.view, f.services());
    const std::uint16_t port = freePort();
    m.setPortText(QString::number(port));
    m.setServerEnabled(true);
    // One handover for the port and one for the switch. The server is on from here, but has no key
    // yet.
    EXPECT_EQ(f.applies, 2);
    EXPECT_EQ(f.settledStatus(m), noKey);
    EXPECT_FALSE(m.serverRunning());

    m.generateAPIKey();
    // With an empty key there is nothing to lose, so the new key is stored without a question.
    EXPECT_FALSE(m.confirmingAPIKey());
    EXPECT_TRUE(matches(m.apiKey(), apiKeyForm)) << m.apiKey().toStdString();
    EXPECT_EQ(f.settings.secret(K::apiServerKey), m.apiKey().toStdString());
    EXPECT_EQ(f.applies, 3);
    EXPECT_EQ(f.settledStatus(m), QString("Running at http://localhost:%1/process").arg(port));
    EXPECT_TRUE(m.serverRunning());

    const QString first = m.apiKey();
    // Remembered to show later that a cancelled question publishes no new status.
    const int changes = f.statusChanges;
    m.generateAPIKey();
    EXPECT_TRUE(m.confirmingAPIKey());
    m.answerReplaceAPIKey(false);
    // Gives a late status change the chance to arrive before the counters are compared.
    f.settle();
    EXPECT_FALSE(m.confirmingAPIKey());
    EXPECT_EQ(m.apiKey(), first);
    EXPECT_EQ(f.applies, 3);
    EXPECT_EQ(f.statusChanges, changes) << "a cancelled replacement restarts nothing";

    m.generateAPIKey();
    m.answerReplaceAPIKey(true);
    EXPECT_FALSE(m.confirmingAPIKey());
    EXPECT_NE(m.apiKey(), first);
    EXPECT_TRUE(matches(m.apiKey(), apiKeyForm));
    EXPECT_EQ(f.applies, 4);
    EXPECT_TRUE(f.settledStatus(m).startsWith("Running"));

    // The admin key follows the same rule as the API key, with its own question flag.
    m.generateAdminAPIKey();
    EXPECT_FALSE(m.confirmingAdminKey());
    EXPECT_TRUE(matches(m.adminKey(), adminKeyForm)) << m.adminKey().toStdString();
    const QString admin = m.adminKey();
    m.generateAdminAPIKey();
    EXPECT_TRUE(m.confirmingAdminKey());
    EXPECT_FALSE(m.confirmingAPIKey());
    m.answerReplaceAdminKey(true);
    EXPECT_NE(m.adminKey(), admin);
    EXPECT_TRUE(matches(m.adminKey(), adminKeyForm));
    // Four handovers up to here, a fifth for the first admin key and a sixth for its replacement.
    // Asking the question adds none.
    EXPECT_EQ(f.applies, 6);
}

TEST(HTTPInterfacePageModel, AKeyOfSpacesIsPresentForGenerateButMissingForTheServer) {
    HTTPFixture f;
    M m(*f.view, f.services());
    m.setPortText(QString::number(freePort()));
    m.setServerEnabled(true);
    // Generate only asks whether the text is empty, while the server treats blanks as no key. So
    // the same three spaces give the "no key" status and still bring up the question before they
    // are replaced.
    m.setAPIKey("   ");
    EXPECT_EQ(f.settledStatus(m), noKey);
    m.generateAPIKey();
    EXPECT_TRUE(m.confirmingAPIKey());
    EXPECT_EQ(m.apiKey(), "   ");
}

TEST(HTTPInterfacePageModel, AnAdminKeyChangeAloneRestartsTheServer) {
    HTTPFixture f;
    M m(*f.view, f.services());
    m.setPortText(QString::number(freePort()));
    m.setAPIKey("kelvane-typed-key");
    m.setServerEnabled(true);
    ASSERT_TRUE(f.settledStatus(m).startsWith("Running"));
    // Both counters are read only once the server is running; otherwise status changes from its
    // start could pass for the restart.
    const int applies = f.applies;
    const int changes = f.statusChanges;
    m.setAdminKey("kelvane-admin-typed");
    EXPECT_EQ(f.applies, applies + 1);
    EXPECT_TRUE(f.settledStatus(m).startsWith("Running"));
    // A restart may publish more than one status, so only growth is required.
    EXPECT_GT(f.statusChanges, changes);
}

TEST(HTTPInterfacePageModel, TheServerEnforcesThePortBounds) {
    HTTPFixture f;
    M m(*f.view, f.services());
    m.setAPIKey("kelvane-typed-key");
    m.setServerEnabled(true);
    // The values just outside both bounds, plus zero and a negative number. The model stores and
    // shows each as typed because it is a whole number; refusing it is left to the server.
    for (const char* outside : {"1023", "65536", "0", "-8787"}) {
        m.setPortText(outside);
        EXPECT_EQ(m.portText(), outside);
        EXPECT_EQ(f.settledStatus(m), invalidPort) << outside;
    }
    // Both bounds belong to the allowed range.
    for (const char* inside : {"1024", "65535"}) {
        m.setPortText(inside);
        // Another program may hold the port; the server still takes it as allowed.
        EXPECT_NE(f.settledStatus(m), invalidPort) << inside;
    }
}

TEST(HTTPInterfacePageModel, OnlyNewValuesOfTheFiveServerSettingsReachTheServer) {
    HTTPFixture f;
    M m(*f.view, f.services());
    m.setPortText("9000");
    EXPECT_EQ(f.applies, 1);
    // The text has to be a whole number from end to end: "90a" is not read as 90, nor "9 000" or
    // "9,000" as 9000. A refused text leaves the stored port alone.
    for (const char* notANumber : {"", "90a", "9 000", "9.5", "9,000"}) {
        m.setPortText(notANumber);
        EXPECT_EQ(m.portText(), "9000") << notANumber;
    }
    m.setPortText("9000");
    EXPECT_EQ(f.applies, 1) << "nothing new, nothing handed over";

    // These four settings are stored too, but do not concern the server, so the count stays at 1.
    m.setWebEnabled(true);
    m.setPreventSleep(true);
    m.setRetentionDaysText("10");
    m.setRetentionCountText("200");
    EXPECT_EQ(f.applies, 1);

    m.setAllowNetworkAccess(true);
    m.setAPIKey("k");
    m.setAdminKey("a");
    m.setServerEnabled(true);
    m.setServerEnabled(false);
    // 1 for the port, then one each for network access, API key, admin key, switching on and
    // switching off.
    EXPECT_EQ(f.applies, 6);
}

TEST(HTTPInterfacePageModel, TheQuestionPageBlockFollowsItsSettings) {
    struct Case {
        bool web, server, network;
        std::optional<std::string> machine;
        bool addressRow;
        const char* address;
        bool loopbackLine;
    };
    // The address row needs both the web page and the server switched on. The machine's own
    // address appears only with network access on and an address known; without one, the fourth
    // case falls back to 127.0.0.1. The loopback line goes by the network switch and not by the
    // address, so that fourth case does not show it.
    const Case cases[] = {
        {true, true, false, std::nullopt, true, "http://127.0.0.1:8787/web", true},
        {true, true, false, "192.168.1.20", true, "http://127.0.0.1:8787/web", true},
        {true, true, true, "192.168.1.20", true, "http://192.168.1.20:8787/web", false},
        {true, true, true, std::nullopt, true, "http://127.0.0.1:8787/web", false},
        {true, false, false, std::nullopt, false, "http://127.0.0.1:8787/web", false},
        {false, true, false, std::nullopt, false, "http://127.0.0.1:8787/web", false},
    };
    for (const auto& c : cases) {
        HTTPFixture f;
        M m(*f.view, f.services());
        f.networkAddress = c.machine;
        m.setWebEnabled(c.web);
        // No key: the server stays stopped, so nothing listens beyond loopback.
        m.setServerEnabled(c.server);
        m.setAllowNetworkAccess(c.network);
        // Several cases share an address, so the trace narrows a failure down without always
        // naming a single case.
        SCOPED_TRACE(c.address);
        EXPECT_EQ(m.showsAddressRow(), c.addressRow);
        EXPECT_EQ(m.questionPageAddress(), c.address);
        EXPECT_EQ(m.showsLoopbackOnlyLine(), c.loopbackLine);
        // The browser must get exactly the address the row shows.
        if (c.addressRow) {
            m.openQuestionPage();
            ASSERT_EQ(f.browser.size(), 1u);
            EXPECT_EQ(f.browser.front(), c.address);
        }
    }
}

TEST(HTTPInterfacePageModel, TheShareCountReadsTheStoredShares) {
    // Built with the store's own writer, so the test does not fix the stored format by hand.
    const std::string two =
        WebfreigabeStore::json({{"A1B2C3D4-0000", "alpha", std::nullopt}, {"E5F6A7B8-0000", "beta", std::nullopt}});
    const std::string one = WebfreigabeStore::json({{"A1B2C3D4-0000", "alpha", std::nullopt}});
    const QString none =
        QString::fromUtf8("No knowledge store is shared yet \u2013 open a knowledge store, tab \u201cWeb\u201d.");
    struct Case {
        std::optional<std::string> stored;
        int count;
        QString text;
    };
    // Nothing stored, an empty text and broken JSON all count as no shares and raise no error. One
    // and two shares check the singular and the plural wording.
    const Case cases[] = {
        {std::nullopt, 0, none},
        {"", 0, none},
        {"{not json", 0, none},
        {one, 1, "1 knowledge store shared on the question page."},
        {two, 2, "2 knowledge stores shared on the question page."},
    };
    for (const auto& c : cases) {
        HTTPFixture f;
        // Stored before the model is built. The first case leaves the key out, which differs from
        // storing an empty text.
        if (c.stored) f.settings.set(K::apiServerWebSharedProjects, *c.stored);
        M m(*f.view, f.services());
        EXPECT_EQ(m.sharedStoreCount(), c.count) << c.stored.value_or("(nothing)");
        EXPECT_EQ(m.shareCountText(), c.text);
    }
}

TEST(HTTPInterfacePageModel, TheCopyConfirmationEndsOnlyItsOwnField) {
    HTTPFixture f;
    M m(*f.view, f.services());
    // With an empty key the press does nothing at all: no copy and no confirmation.
    m.copy(M::apiField);
    EXPECT_TRUE(f.copies.empty()) << "nothing to copy while the key is empty";
    EXPECT_FALSE(f.view->transient().copiedKeyField);

    m.setAPIKey("kelvane-secret-for-the-clipboard");
    m.setAdminKey("kelvane-admin-secret-for-the-clipboard");
    m.copy(M::apiField);
    EXPECT_TRUE(m.copied(M::apiField));
    EXPECT_EQ(m.copySymbol(M::apiField), "checkmark");
    EXPECT_EQ(m.copyTooltip(M::apiField), "Copied");
    f.advance(1000ms);
    // A second copy moves the confirmation to its own field at once; only one field can hold it.
    m.copy(M::adminField);
    EXPECT_FALSE(m.copied(M::apiField));
    EXPECT_TRUE(m.copied(M::adminField));
    // 1500 ms after the first copy its reset is due, but it finds another field confirmed and
    // leaves that alone.
    f.advance(500ms);
    EXPECT_TRUE(m.copied(M::adminField)) << "the first reset leaves the second copy alone";
    // The admin copy was made at 1000 ms, so its reset is due at 2500 ms. This stops at 2499 ms
    // and the last millisecond ends it.
    f.advance(999ms);
    EXPECT_TRUE(m.copied(M::adminField));
    f.advance(1ms);
    EXPECT_FALSE(f.view->transient().copiedKeyField);

    // The same button twice: the first reset still finds its own field.
    m.copy(M::apiField);
    f.advance(1000ms);
    m.copy(M::apiField);
    // The reset of the first press falls due 500 ms after the second one and ends the
    // confirmation, because a reset compares the field and not the press.
    f.advance(500ms);
    EXPECT_FALSE(f.view->transient().copiedKeyField);

    m.setWebEnabled(true);
    m.setServerEnabled(true);
    m.copy(M::webURLField);
    // Two keys, the API key twice more and the web address. The press on the empty key left no
    // entry.
    ASSERT_EQ(f.copies.size(), 5u);
    EXPECT_EQ(f.copies[0], std::make_pair(QString("kelvane-secret-for-the-clipboard"), true));
    EXPECT_EQ(f.copies[1], std::make_pair(QString("kelvane-admin-secret-for-the-clipboard"), true));
    // The address is not marked secret, unlike the keys.
    EXPECT_EQ(f.copies[4], std::make_pair(QString("http://127.0.0.1:8787/web"), false));

    f.settle();
    // Brings the log onto the disk before the files are searched.
    f.log.flush();
    for (const auto& entry : std::filesystem::recursive_directory_iterator(f.folder)) {
        // secrets.json is where the keys belong, so it is skipped; every other regular file must
        // be free of them.
        if (!entry.is_regular_file() || entry.path().filename() == "secrets.json") continue;
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        // This fragment occurs in both keys, so one search covers the two.
        EXPECT_EQ(text.str().find("secret-for-the-clipboard"), std::string::npos) << entry.path();
    }
}

TEST(HTTPInterfacePageModel, KeepAwakeAppliesEachChange) {
    HTTPFixture f;
    M m(*f.view, f.services());
    // Keep-awake has its own callback, called for on and off alike, and the server is not
    // involved.
    m.setPreventSleep(true);
    EXPECT_EQ(f.sleepApplies, 1);
    EXPECT_TRUE(m.preventSleep());
    m.setPreventSleep(false);
    EXPECT_EQ(f.sleepApplies, 2);
    EXPECT_EQ(f.applies, 0);
}

TEST(HTTPInterfacePageModel, RetentionIsWrittenBackWithinItsBounds) {
    struct Case {
        bool days;
        const char* entered;
        // Empty means that the text is refused and nothing is stored.
        std::optional<std::int64_t> stored;
    };
    // Days are held between 0 and 365 and the count between 100 and 100000, so -3 becomes 0 and 50
    // becomes 100. 9999999999 does not fit into 32 bits, yet is still a whole number and ends at
    // 365.
    const Case cases[] = {
        {true, "0", 0},      {true, "-3", 0},           {true, "400", 365},    {true, "30", 30},
        {true, "abc", {}},   {false, "50", 100},        {false, "0", 100},     {false, "250000", 100000},
        {false, "100", 100}, {false, "100000", 100000}, {false, "5000", 5000}, {false, "", {}},
        {true, "12abc", {}}, {true, "9999999999", 365}, {true, "1.5", {}},     {false, "12abc", {}},
    };
    for (const auto& c : cases) {
        HTTPFixture f;
        M m(*f.view, f.services());
        const auto key = c.days ? K::apiLogRetentionDays : K::apiLogRetentionCount;
        const auto refusal = c.days ? m.setRetentionDaysText(c.entered) : m.setRetentionCountText(c.entered);
        SCOPED_TRACE(std::string(key) + " " + c.entered);
        // What is not a whole number is refused with a sentence, not read as part of it.
        EXPECT_EQ(refusal.has_value(), !c.stored);
        if (refusal) {
            EXPECT_TRUE(refusal->startsWith(QStringLiteral("\u201C") + c.entered + "\u201D is not a whole number"));
        }
        // Also a value already within the bounds (or the default) is written back.
        if (c.stored)
            EXPECT_EQ(f.settings.object(key), nlohmann::json(*c.stored));
        else
            EXPECT_FALSE(f.settings.object(key));
        // Neither retention value may trigger the server or the keep-awake callback.
        EXPECT_EQ(f.applies, 0);
        EXPECT_EQ(f.sleepApplies, 0);
    }
}

TEST(HTTPInterfacePageModel, TheDocumentationButtonOpensTheDocumentation) {
    HTTPFixture f;
    M m(*f.view, f.services());
    m.openAPIDocumentation();
    EXPECT_EQ(f.docsOpened, 1);
}

// ---- The page's widgets ----

namespace {

template <typename T>
T* child(QWidget& page, const char* name) {
    auto* found = page.findChild<T*>(QString::fromUtf8(name));
    // Null is still returned after the recorded failure, so tests that need the pointer for longer
    // check it with a fatal assertion.
    EXPECT_NE(found, nullptr) << name;
    return found;
}

}  // namespace

TEST(HTTPInterfacePage, AFreshPageShowsNoBlockWarningOrNote) {
    HTTPFixture f;
    HTTPInterfacePage page(*f.view, f.services());
    EXPECT_EQ(child<QLineEdit>(page, "apiServerPort")->text(), "8787");
    EXPECT_EQ(child<QLineEdit>(page, "apiServerKey")->placeholderText(), "generate via \"Generate\"");
    EXPECT_EQ(child<QLineEdit>(page, "apiServerAdminKey")->placeholderText(), "generate via \"Generate\"");
    EXPECT_FALSE(child<QCheckBox>(page, "apiServerEnabled")->isChecked());
    EXPECT_FALSE(child<QWidget>(page, "web-sharing-status")->isVisibleTo(&page));
    EXPECT_FALSE(child<QWidget>(page, "network-warning")->isVisibleTo(&page));
    EXPECT_FALSE(child<QWidget>(page, "prevent-sleep-note")->isVisibleTo(&page));
    // The dot carries its state as a dynamic property, which can be read without comparing
    // colours.
    EXPECT_FALSE(child<QLabel>(page, "server-status-dot")->property("running").toBool());
    EXPECT_FALSE(child<QToolButton>(page, "copy-api")->isEnabled());
    EXPECT_EQ(child<QToolButton>(page, "copy-api")->toolTip(), "Copy");
    EXPECT_EQ(child<QLineEdit>(page, "api-log-days")->text(), "30");
    EXPECT_EQ(child<QLineEdit>(page, "api-log-count")->text(), "5000");
    EXPECT_NE(child<QPushButton>(page, "open-api-docs"), nullptr);
    EXPECT_NE(child<QCheckBox>(page, "settings-web-enabled"), nullptr);

    // Each switch reveals its own note, which was hidden above.
    child<QCheckBox>(page, "prevent-sleep")->click();
    EXPECT_EQ(f.sleepApplies, 1);
    EXPECT_TRUE(child<QWidget>(page, "prevent-sleep-note")->isVisibleTo(&page));
    child<QCheckBox>(page, "apiServerAllowNetworkAccess")->click();
    EXPECT_TRUE(child<QWidget>(page, "network-warning")->isVisibleTo(&page));
    child<QCheckBox>(page, "settings-web-enabled")->click();
    EXPECT_TRUE(child<QWidget>(page, "web-sharing-status")->isVisibleTo(&page));
    // Sharing is on but the server is still off, so there is no address to offer yet.
    EXPECT_FALSE(child<QWidget>(page, "web-address-row")->isVisibleTo(&page));
}

// Typed as a user types, committed with Return: the field shows what is stored afterwards.
TEST(HTTPInterfacePage, ARetentionRowRefusesWhatIsNoWholeNumberAndShowsWhatIsStored) {
    HTTPFixture f;
    HTTPInterfacePage page(*f.view, f.services());
    // The page is shown here because the row is driven by focus and key presses, not by direct
    // setters.
    page.show();
    auto* days = child<QLineEdit>(page, "api-log-days");
    auto* refusal = child<QLabel>(page, "api-log-retention-refusal");
    ASSERT_TRUE(days && refusal);
    EXPECT_FALSE(refusal->isVisibleTo(&page));
    // Selecting everything first makes the typed text replace the old value, and Return commits
    // it.
    const auto enter = [&](const char* text) {
        days->setFocus();
        days->selectAll();
        QTest::keyClicks(days, QString::fromLatin1(text));
        QTest::keyClick(days, Qt::Key_Return);
    };
    enter("12abc");
    EXPECT_FALSE(f.settings.object(K::apiLogRetentionDays));
    // The refused text does not stay in the field; it goes back to the default of 30, as nothing
    // was stored.
    EXPECT_EQ(days->text(), "30");
    EXPECT_TRUE(refusal->isVisibleTo(&page));
    EXPECT_EQ(refusal->text(),
              "\u201C12abc\u201D is not a whole number, so \u201CKeep recorded requests for (days)\u201D "
              "keeps its value.");
    enter("9999999999");
    EXPECT_EQ(f.settings.object(K::apiLogRetentionDays), nlohmann::json(365));
    EXPECT_EQ(days->text(), "365");
    // An accepted entry takes the earlier refusal away, even though the value was cut to the
    // bound.
    EXPECT_FALSE(refusal->isVisibleTo(&page));
}

TEST(HTTPInterfacePage, GenerateAsksInADialogBeforeReplacingAKey) {
    HTTPFixture f;
    HTTPInterfacePage page(*f.view, f.services());
    auto* key = child<QLineEdit>(page, "apiServerKey");
    auto* generate = child<QPushButton>(page, "generate-api-key");
    generate->click();
    EXPECT_TRUE(matches(key->text(), apiKeyForm));
    EXPECT_EQ(page.findChild<QMessageBox*>(), nullptr);
    const QString first = key->text();

    generate->click();
    // The question is a child of the page and does not block: click() returns while it is open, so
    // the test can find it by name and press its buttons.
    auto* question = page.findChild<QMessageBox*>("replace-api-key-question");
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->text(), "Replace the API key?");
    EXPECT_EQ(question->informativeText(), M::replaceMessage());
    auto* replace = question->findChild<QPushButton*>("replace");
    ASSERT_NE(replace, nullptr);
    // The destructive role marks the button as the one that discards something.
    EXPECT_EQ(question->buttonRole(replace), QMessageBox::DestructiveRole);
    question->findChild<QPushButton*>("cancel")->click();
    // Lets events posted while the dialog closes run before the result is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(key->text(), first);
    EXPECT_FALSE(page.model().confirmingAPIKey());

    generate->click();
    // Looked up afresh, since the box from the first question has already been answered.
    question = page.findChild<QMessageBox*>("replace-api-key-question");
    ASSERT_NE(question, nullptr);
    question->findChild<QPushButton*>("replace")->click();
    QCoreApplication::processEvents();
    EXPECT_NE(key->text(), first);
    EXPECT_TRUE(matches(key->text(), apiKeyForm));

    // The first click fills the empty admin key, the second finds one and asks.
    child<QPushButton>(page, "generate-admin-key")->click();
    child<QPushButton>(page, "generate-admin-key")->click();
    question = page.findChild<QMessageBox*>("replace-admin-key-question");
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->text(), "Replace the admin API key?");
    question->findChild<QPushButton*>("cancel")->click();
}

TEST(HTTPInterfacePage, CopiedKeysCarryTheClipboardHistoryHint) {
    HTTPFixture f;
    // Passes the real clipboard function in place of the recorder, because the test reads the
    // formats placed on the clipboard.
    HTTPInterfacePage page(*f.view, f.services(&M::copyToClipboard));
    page.model().setAPIKey("kelvane-copied-key");
    page.model().setWebEnabled(true);
    page.model().setServerEnabled(true);
    auto* copyKey = child<QToolButton>(page, "copy-api");
    ASSERT_TRUE(copyKey->isEnabled());
    copyKey->click();
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->text(), "kelvane-copied-key");
    // Clipboard managers that know this KDE hint keep the text out of their history.
    EXPECT_EQ(data->data("x-kde-passwordManagerHint"), QByteArray("secret"));
    EXPECT_EQ(copyKey->toolTip(), "Copied");

    child<QToolButton>(page, "copy-weburl")->click();
    // Fetched again, because the next copy replaces the clipboard's data and the old pointer may
    // no longer be valid.
    data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->text(), "http://127.0.0.1:8787/web");
    EXPECT_FALSE(data->hasFormat("x-kde-passwordManagerHint"));
    // Copying the address moved the confirmation away from the key's button.
    EXPECT_EQ(copyKey->toolTip(), "Copy");
}

TEST(HTTPInterfacePage, TheWindowShowsTheRegisteredPage) {
    HTTPFixture f;
    SettingsPageRegistry pages;
    // The registry gets a function and not finished services, so they are built only when a page
    // is wanted. The lambda refers to the fixture, which outlives the window.
    HTTPInterfacePage::registerPage(pages, [&f] { return f.services(); });
    SettingsWindowState state(f.settings, f.main);
    // Selected before the window is built, so the page is there right after construction without
    // any click.
    state.setSelectedTab(SettingsTab::api);
    SettingsWindow::Services services{f.settings, state};
    services.pages = &pages;
    {
        // The inner block ends the window while the registry, the window state and the fixture it
        // works with still exist.
        SettingsWindow window(services);
        EXPECT_NE(window.findChild<HTTPInterfacePage*>(), nullptr);
    }
}
