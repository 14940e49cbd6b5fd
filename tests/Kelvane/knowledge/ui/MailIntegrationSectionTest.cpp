// The mail tab on a real store, settings and local server on 127.0.0.1: the server row and
// "Turn On Now" with the key it keeps or makes, and the store's mail settings written on every
// keystroke, rows kept by id while another view of the store follows.
#include "tests/Kelvane/knowledge/ui/KnowledgeBaseFixture.h"

#include "Kelvane/api/APIServer.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseParts.h"
#include "Kelvane/knowledge/ui/settings/MailIntegrationSection.h"
#include "KelvaneCore/services/MailIntegrationSettings.h"
#include "KelvaneCore/services/SettingsKeys.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kelvane::testing {
namespace {

// Binding to port 0 lets the kernel pick a free loopback port; getsockname reads the choice back,
// and closing the descriptor frees the port for the server to bind.
std::uint16_t unusedPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The braces zero the struct, so sin_port stays 0, which asks bind for a port of the kernel's
    // choosing.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // Passed in as the buffer's size and overwritten by getsockname with the length it filled.
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// Holds one server and the mail sections built on it. Windows get the raw server pointer and
// sections are built on a window's view model, so the order of destruction is sections, windows,
// server, and TearDown spells it out.
struct MailIntegrationSectionTest : KnowledgeBaseFixture {
    std::shared_ptr<APIServer> server;
    // Sections are made without a parent, so this vector is their only owner.
    std::vector<std::unique_ptr<QWidget>> shown;

    void SetUp() override {
        KnowledgeBaseFixture::SetUp();
        // section() asks the parts registry for the section by name, so it has to be registered
        // before a test builds one.
        MailIntegrationSection::registerSection();
        project(storeA, "Alpha", true);
        // The port is in the settings before the server is created from them, so each test's
        // server gets its own.
        settings.set(SettingsKeys::apiServerPort, static_cast<std::int64_t>(unusedPort()));
        server = APIServer::create(settings, nullptr);
    }
    void TearDown() override {
        shown.clear();
        // The windows observe the server: they go first.
        settleAll();
        windows.clear();
        // gtest calls TearDown even when SetUp broke off, so the server may still be null here.
        if (server) server->stop(true);
        server.reset();
        // The mail settings are reached through static calls and not through a fixture member, so
        // what a test wrote for storeA is removed here by hand.
        MailIntegrationSettings::removeSettings(storeA);
        KnowledgeBaseFixture::TearDown();
    }
    // Opens another window on storeA with the test's server among its services. The reference
    // stays valid when more windows are opened, because the vector holds pointers.
    KnowledgeBaseViewModel& window() {
        auto s = services(&view);
        s.apiServer = server.get();
        windows.push_back(std::make_unique<KnowledgeBaseViewModel>(
            s, KnowledgeBaseViewModel::Arguments{storeA, KnowledgeBaseViewModel::Mode::projectTabs, {}}));
        settleAll();
        return *windows.back();
    }
    // Builds a new widget on each call, so two calls on one window give two independent views of
    // the same settings. It is shown because isVisible() is false for anything inside an unshown
    // parent.
    QWidget& section(KnowledgeBaseViewModel& w) {
        shown.emplace_back(KnowledgeBaseParts::shared().make("mailIntegrationSection", w, nullptr));
        shown.back()->show();
        return *shown.back();
    }
    // Waits at most 500 rounds of 10 ms, about five seconds, and returns as soon as the server
    // runs. The main executor and the Qt events are served in between, since a start may need
    // both.
    bool running() {
        for (int i = 0; i < 500 && !server->isRunning(); ++i) {
            MainExecutor::shared().drain();
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return server->isRunning();
    }
};

TEST_F(MailIntegrationSectionTest, TurnOnNowKeepsAKeyOrStoresOneAndStartsTheServer) {
    struct Case {
        std::optional<std::string> stored;
        bool kept;
    };
    // No key and an empty key both call for a new one; a key of the user's own must survive.
    for (const auto& c : std::vector<Case>{{std::nullopt, false}, {std::string(), false}, {"kelvane-mine", true}}) {
        // The first case runs on fresh settings, without any key.
        if (c.stored) {
            EXPECT_TRUE(settings.setSecret(SettingsKeys::apiServerKey, *c.stored));
        }
        // Off and stopped before each case, or the server left running by the previous case would
        // satisfy running() below.
        settings.set(SettingsKeys::apiServerEnabled, false);
        server->stop(true);
        MailIntegrationSection::turnOnServer(settings, *server);
        auto key = settings.secret(SettingsKeys::apiServerKey);
        ASSERT_TRUE(key);
        // The user's key starts with "kelvane-" too, so the prefix alone would not show that it
        // was kept; that case compares the whole key.
        if (c.kept)
            EXPECT_EQ(*key, *c.stored);
        else
            EXPECT_TRUE(key->starts_with("kelvane-")) << *key;
        EXPECT_EQ(settings.object(SettingsKeys::apiServerEnabled), nlohmann::json(true));
        EXPECT_TRUE(running()) << server->statusText();
    }
}

// A key the secret store refuses (these settings keep secrets in their own file): the server
// stays off and the row says why.
TEST_F(MailIntegrationSectionTest, TurnOnNowWithAKeyTheSecretStoreRefusesSaysSo) {
    settings.set(SettingsKeys::apiServerEnabled, false);
    // A directory in place of the settings file makes every write to that path fail. The server is
    // switched off in the settings beforehand, while the path is still a file.
    std::filesystem::remove(home.path() / "settings.json");
    std::filesystem::create_directory(home.path() / "settings.json");
    server->stop(true);
    auto& w = window();
    auto& mail = section(w);
    mail.findChild<QPushButton*>("kb-mail-enable-api")->click();
    settleAll();
    EXPECT_EQ(mail.findChild<QLabel*>("kb-mail-server-state")->text().toStdString(),
              std::string(SettingsStore::secretNotKeptSentence));
    EXPECT_EQ(settings.object(SettingsKeys::apiServerEnabled), nlohmann::json(false));
    EXPECT_FALSE(server->isRunning());
}

TEST_F(MailIntegrationSectionTest, TheServerRowFollowsTheServer) {
    auto& w = window();
    auto& mail = section(w);
    auto* button = mail.findChild<QPushButton*>("kb-mail-enable-api");
    ASSERT_TRUE(button);
    EXPECT_TRUE(button->isVisible());
    EXPECT_FALSE(mail.findChild<QWidget*>("kb-mail-steps")->isVisible());
    button->click();
    // The server has to be up before settleAll() brings the row up to date; only then must the
    // button be gone.
    ASSERT_TRUE(running());
    settleAll();
    EXPECT_FALSE(button->isVisible());
}

TEST_F(MailIntegrationSectionTest, EditsWriteAtOnceAndASecondViewFollows) {
    auto& w = window();
    auto& first = section(w);
    auto& second = section(w);
    auto mail = MailIntegrationSettings::forProject(storeA);
    // Starting from an empty list makes the added prompt the only one, so index 0 is certain to be
    // the new row.
    mail->setPrompts({});
    settleAll();
    first.findChild<QPushButton*>("kb-mail-add")->click();
    settleAll();
    ASSERT_EQ(mail->prompts().size(), 1u);
    EXPECT_EQ(mail->prompts()[0].title, "New reply style");
    // Widget names are built from the id, which stays the same while the title is edited.
    const std::string id = mail->prompts()[0].id;

    auto* title = first.findChild<QWidget*>(QString::fromStdString("kb-mail-row-" + id))->findChild<QLineEdit*>();
    QTest::keyClicks(title, "!");
    settleAll();
    EXPECT_EQ(mail->prompts()[0].title, "New reply style!");
    auto* mirrored = second.findChild<QWidget*>(QString::fromStdString("kb-mail-row-" + id))->findChild<QLineEdit*>();
    EXPECT_EQ(mirrored->text(), "New reply style!");
    // The row typed in is the same widget, its cursor at the end of the typing.
    EXPECT_EQ(first.findChild<QWidget*>(QString::fromStdString("kb-mail-row-" + id))->findChild<QLineEdit*>(), title);
    EXPECT_EQ(title->cursorPosition(), title->text().size());

    auto* profile = first.findChild<QPlainTextEdit*>("kb-mail-profile");
    QTest::keyClicks(profile, "I");
    settleAll();
    EXPECT_EQ(mail->senderProfile(), "I");
    EXPECT_EQ(second.findChild<QPlainTextEdit*>("kb-mail-profile")->toPlainText(), "I");

    first.findChild<QToolButton*>(QString::fromStdString("kb-mail-delete-" + id))->click();
    settleAll();
    EXPECT_TRUE(mail->prompts().empty());

    first.findChild<QPushButton*>("kb-mail-reset")->click();
    settleAll();
    // Reset brings back six prompts but leaves the sender profile as typed.
    EXPECT_EQ(mail->prompts().size(), 6u);
    EXPECT_EQ(mail->senderProfile(), "I");
}

}  // namespace
}  // namespace kelvane::testing
