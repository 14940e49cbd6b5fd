// The web tab's section on a real store, manager and settings: the notice, the share switch,
// the address with its copy feedback and browser button, and typing an address name.
#include "tests/Kelvane/knowledge/ui/KnowledgeBaseFixture.h"

#include "Kelvane/websharing/WebfreigabeStore.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseParts.h"
#include "Kelvane/knowledge/ui/settings/WebSharingSection.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "KelvaneCore/store/VaultCrypto.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace kelvane::testing {
namespace {

using Mode = KnowledgeBaseViewModel::Mode;

// Keeps the section widgets and the addresses passed to the URL opener, so that a click on the
// browser button can be checked without starting a browser.
struct WebSharingSectionTest : KnowledgeBaseFixture {
    std::vector<std::unique_ptr<QWidget>> shown;
    std::vector<std::string> opened;

    // The base fixture goes first, since project() below writes to the store it provides. The
    // section is registered here because section() asks KnowledgeBaseParts for it by the name
    // "webSection".
    void SetUp() override {
        KnowledgeBaseFixture::SetUp();
        WebSharingSection::registerSection();
        WebSharingSection::setURLOpener([this](const std::string& url) { opened.push_back(url); });
        project(storeA, "Sales Team", true);
    }
    // The widgets go before the base fixture is torn down, because each was built over a view
    // model that came from it.
    void TearDown() override {
        shown.clear();
        KnowledgeBaseFixture::TearDown();
    }
    // show() matters: isVisible() is false for a child as long as its top-level parent is hidden,
    // so without it the visibility checks would fail whatever the section did.
    QWidget& section(KnowledgeBaseViewModel& w) {
        shown.emplace_back(KnowledgeBaseParts::shared().make("webSection", w, nullptr));
        shown.back()->show();
        return *shown.back();
    }
    // Reads the settings anew on each call, so the tests compare what is stored and not what a
    // widget shows. It is empty when the store has no share.
    std::optional<Webfreigabe> share() { return WebfreigabeStore::eintrag(storeA, WebfreigabeStore::alle(settings)); }
    static QString text(QWidget& root, const char* name) { return root.findChild<QLabel*>(name)->text(); }
};

TEST_F(WebSharingSectionTest, SharingShowsTheLocalAddressWhileTheServerIsOff) {
    auto& w = open(storeA, Mode::projectTabs);
    auto& web = section(w);
    EXPECT_TRUE(web.findChild<QWidget*>("kb-web-notice")->isVisible());
    EXPECT_FALSE(web.findChild<QWidget*>("kb-web-rows")->isVisible());
    // click() acts like a user and emits clicked; setChecked() would emit toggled alone.
    web.findChild<QCheckBox*>("kb-web-share")->click();
    settleAll();
    ASSERT_TRUE(share());
    // The address name comes from the store's name: "Sales Team" becomes "sales-team".
    EXPECT_EQ(share()->slug, "sales-team");
    EXPECT_TRUE(web.findChild<QWidget*>("kb-web-rows")->isVisible());
    EXPECT_EQ(web.findChild<QLineEdit*>("kb-web-slug")->text(), "sales-team");
    EXPECT_EQ(text(web, "kb-web-address"), "http://127.0.0.1:8787/web/sales-team");
    EXPECT_FALSE(web.findChild<QPushButton*>("kb-web-open")->isEnabled());

    web.findChild<QToolButton*>("kb-web-copy")->click();
    EXPECT_EQ(QApplication::clipboard()->text(), "http://127.0.0.1:8787/web/sales-team");
    // The copy feedback is kept in the window's state, not in the section widget.
    EXPECT_TRUE(w.state().webDrafts().webAdresseKopiert);

    settings.set(SettingsKeys::apiServerEnabled, true);
    settings.set("apiServerWebEnabled", true);
    settleAll();
    EXPECT_FALSE(web.findChild<QWidget*>("kb-web-notice")->isVisible());
    auto* openButton = web.findChild<QPushButton*>("kb-web-open");
    ASSERT_TRUE(openButton->isEnabled());
    openButton->click();
    // Comparing the whole list also shows that one click opened one address and that nothing was
    // opened while the button was disabled.
    EXPECT_EQ(opened, std::vector<std::string>{"http://127.0.0.1:8787/web/sales-team"});
}

TEST_F(WebSharingSectionTest, TypingKeepsTheFieldAndStoresTheCleanName) {
    auto& w = open(storeA, Mode::projectTabs);
    auto& web = section(w);
    web.findChild<QCheckBox*>("kb-web-share")->click();
    settleAll();
    auto* field = web.findChild<QLineEdit*>("kb-web-slug");
    field->setFocus();
    // With the text selected, the first key replaces "sales-team" instead of adding to it.
    field->selectAll();
    QTest::keyClicks(field, "Sales ");
    settleAll();
    EXPECT_EQ(field->text(), "Sales ");
    EXPECT_EQ(share()->slug, "sales");
    // The same field, its cursor where the typing left it.
    EXPECT_EQ(web.findChild<QLineEdit*>("kb-web-slug"), field);
    // "Sales " has six characters, so the cursor stands behind the typed space. Had the field been
    // rewritten with the stored "sales", the cursor could be at 5 at most.
    EXPECT_EQ(field->cursorPosition(), 6);
    // The field now holds "Sales _": an error is reported and the stored name stays "sales".
    QTest::keyClicks(field, "_");
    settleAll();
    EXPECT_EQ(share()->slug, "sales");
    EXPECT_NE(w.state().webDrafts().webSlugFehler, std::nullopt);

    web.findChild<QCheckBox*>("kb-web-share")->click();
    settleAll();
    EXPECT_FALSE(share());
    EXPECT_FALSE(web.findChild<QWidget*>("kb-web-rows")->isVisible());
}

// A store shared before it became a vault: the server never serves a vault, so its switch
// shows off and cannot be used, and the share's rows go; the kept share comes back with the
// plain store.
TEST_F(WebSharingSectionTest, AVaultsKeptShareShowsOffAsTheServerServesIt) {
    auto& w = open(storeA, Mode::projectTabs);
    auto& web = section(w);
    auto* toggle = web.findChild<QCheckBox*>("kb-web-share");
    toggle->click();
    settleAll();
    ASSERT_TRUE(share());
    ASSERT_TRUE(toggle->isChecked());

    // The presence of a key bundle, even a default one, makes the store count as a vault here. It
    // is written to the store directly, so the manager has to be refreshed before the section can
    // follow.
    store.setVaultBundle(VaultKeyBundle{}, storeA);
    manager->refresh();
    settleAll();
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_FALSE(toggle->isEnabled());
    EXPECT_FALSE(web.findChild<QWidget*>("kb-web-rows")->isVisible());
    // Switching the box off from code must not act like a user's click, which would delete the
    // stored share.
    EXPECT_TRUE(share());

    store.setVaultBundle(std::nullopt, storeA);
    manager->refresh();
    settleAll();
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_TRUE(toggle->isEnabled());
    EXPECT_TRUE(web.findChild<QWidget*>("kb-web-rows")->isVisible());
}

}  // namespace
}  // namespace kelvane::testing
