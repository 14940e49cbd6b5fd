#include "Kelvane/settingsstate/SettingsWindowState.h"
#include "Kelvane/settings/ui/PromptPage.h"
#include "Kelvane/settings/ui/SettingsPageRegistry.h"
#include "Kelvane/settings/ui/SettingsViewState.h"
#include "Kelvane/settings/ui/SettingsWindow.h"
#include "content/defaults/LocalizedContent.h"
#include "tests/Kelvane/settings/ui/SettingsUiFixture.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>

#include <cstdlib>

using namespace kelvane;
using namespace kelvane::testing;
using K = SettingsKeys;

namespace {

struct PromptFixture : SettingsUiFixture {
    SettingsWindowState state{settings, main};
    SettingsPageRegistry pages;
    PromptFixture() { PromptPage::registerPage(pages); }
    SettingsWindow::Services windowServices() {
        SettingsWindow::Services s{settings, state};
        s.languageModel = [this] { return services(); };
        s.pages = &pages;
        return s;
    }
    std::string prompt() const { return settings.object(K::pdfPromptTemplate).value_or("").get<std::string>(); }
};

// The interface language for one test: every variable AppLanguage reads.
class Language {
public:
    explicit Language(const char* value) {
        for (const char* name : names) {
            const char* old = std::getenv(name);
            saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            ::setenv(name, value, 1);
        }
    }
    ~Language() {
        for (const auto& [name, old] : saved_) {
            if (old)
                ::setenv(name, old->c_str(), 1);
            else
                ::unsetenv(name);
        }
    }

private:
    static constexpr const char* names[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

void answer(PromptPage& page, const char* button) {
    ASSERT_NE(page.resetQuestion(), nullptr);
    EXPECT_EQ(page.resetQuestion()->text(), "Reset prompt to the default text?");
    page.resetQuestion()->findChild<QAbstractButton*>(button)->click();
    QCoreApplication::processEvents();
}

}  // namespace

TEST(PromptPage, ThePlaceholderIsAddedOnlyWhenTheExactTextIsMissing) {
    const std::string suffix = "\n\nDocument text:\n{{DOKUMENTTEXT}}";
    struct Case {
        std::string stored, after;
    };
    const Case cases[] = {
        {"", suffix},
        {"Read {{DOKUMENTTEXT}} and {{DOKUMENTTEXT}} again", "Read {{DOKUMENTTEXT}} and {{DOKUMENTTEXT}} again"},
        {"x{{DOKUMENTTEXT}}y", "x{{DOKUMENTTEXT}}y"},
        {"Use {{dokumenttext}}", "Use {{dokumenttext}}" + suffix},
        {"Use {{ DOKUMENTTEXT }}", "Use {{ DOKUMENTTEXT }}" + suffix},
        {"Answer in prose, no JSON.", "Answer in prose, no JSON." + suffix},
    };
    for (const auto& c : cases) {
        PromptFixture f;
        SettingsViewState view(f.settings);
        f.settings.set(K::pdfPromptTemplate, c.stored);
        PromptPage::ensurePromptContainsPlaceholder(view);
        EXPECT_EQ(f.prompt(), c.after) << c.stored;
        PromptPage::ensurePromptContainsPlaceholder(view);
        EXPECT_EQ(f.prompt(), c.after) << "a second run changes nothing: " << c.stored;
    }
}

TEST(PromptPage, AnEmptiedPromptIsRepairedWhenTheWindowClosesNotOnAPageSwitch) {
    PromptFixture f;
    SettingsWindow window(f.windowServices());
    f.state.setSelectedTab(SettingsTab::prompt);
    auto* editor = window.page(SettingsTab::prompt)->findChild<QPlainTextEdit*>("prompt-editor");
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->toPlainText().toStdString(), LocalizedContent::table(AppLanguage::current()).mainPrompt);
    EXPECT_GE(editor->minimumHeight(), 300);
    editor->clear();
    EXPECT_EQ(f.prompt(), "") << "every edit is stored at once";
    f.state.setSelectedTab(SettingsTab::advanced);
    f.state.setSelectedTab(SettingsTab::prompt);
    EXPECT_EQ(f.prompt(), "");
    window.close();
    EXPECT_EQ(f.prompt(), "\n\nDocument text:\n{{DOKUMENTTEXT}}");
}

TEST(PromptPage, ClosingRepairsThePromptEvenWhenThePageWasNeverOpened) {
    PromptFixture f;
    f.settings.set(K::pdfPromptTemplate, "Name it.");
    SettingsWindow window(f.windowServices());
    window.close();
    EXPECT_EQ(f.prompt(), "Name it.\n\nDocument text:\n{{DOKUMENTTEXT}}");
}

TEST(PromptPage, ResetAsksAndStoresTheBuiltInPromptOfTheLanguageCurrentThen) {
    PromptFixture f;
    SettingsViewState view(f.settings);
    PromptPage page(view);
    auto* editor = page.findChild<QPlainTextEdit*>("prompt-editor");
    editor->setPlainText("My own {{DOKUMENTTEXT}}");
    auto* reset = page.findChild<QPushButton*>("prompt-reset");

    reset->click();
    EXPECT_TRUE(view.transient().showResetConfirmation);
    answer(page, "cancel");
    EXPECT_FALSE(view.transient().showResetConfirmation);
    EXPECT_EQ(f.prompt(), "My own {{DOKUMENTTEXT}}");

    struct Case {
        const char* language;
        AppLanguage table;
    };
    const Case cases[] = {{"de_DE.UTF-8", AppLanguage::de}, {"zz_ZZ", AppLanguage::en}};
    for (const auto& c : cases) {
        Language language(c.language);
        editor->setPlainText("My own {{DOKUMENTTEXT}}");
        reset->click();
        answer(page, "reset");
        const std::string builtIn = LocalizedContent::table(c.table).mainPrompt;
        EXPECT_EQ(f.prompt(), builtIn) << c.language;
        EXPECT_EQ(editor->toPlainText().toStdString(), builtIn) << c.language;
    }
    EXPECT_NE(LocalizedContent::table(AppLanguage::de).mainPrompt, LocalizedContent::table(AppLanguage::en).mainPrompt);
}
