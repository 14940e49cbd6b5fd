// The assistant's widgets offscreen: they show the view-model's page and state and forward
// clicks to it.
#include "Kelvane/onboarding/ui/OnboardingView.h"
#include "tests/Kelvane/onboarding/ui/OnboardingFixture.h"
#include "KelvaneCore/services/ModelListService.h"
#include "tests/platform/http/LoopbackServer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>

#include <gtest/gtest.h>

namespace kelvane {
namespace {

using testing::drainUntil;

class OnboardingViewTest : public testing::OnboardingFixture {
protected:
    std::unique_ptr<OnboardingView> view;
    void open() {
        view = std::make_unique<OnboardingView>(services());
        view->show();
    }
    void TearDown() override {
        view.reset();
        OnboardingFixture::TearDown();
    }
    template <typename T = QWidget>
    T* find(const char* name) {
        auto* w = view->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QWidget* page() { return find<QStackedWidget>("onboarding-pages")->currentWidget(); }
    void click(const char* name) { find<QAbstractButton>(name)->click(); }
};

TEST_F(OnboardingViewTest, ThePagesFollowTheButtonsAndShowTheirState) {
    open();
    EXPECT_EQ(view->size(), OnboardingView::frameSize);
    EXPECT_EQ(page()->objectName(), "onboarding-welcome");
    click("onboarding-get-started");
    EXPECT_EQ(page()->objectName(), "onboarding-model");

    // Form A of the card, "More options" folded.
    EXPECT_TRUE(find("onboarding-model-download")->isVisible());
    EXPECT_FALSE(find("onboarding-model-select")->isVisible());
    auto* download = find<QPushButton>("onboarding-model-download-button");
    EXPECT_EQ(download->text(), "Download now (\u22485 GB)");
    EXPECT_TRUE(download->isEnabled());
    EXPECT_FALSE(find("onboarding-more-content")->isVisible());
    click("onboarding-more-options");
    EXPECT_TRUE(find("onboarding-more-content")->isVisible());
    EXPECT_FALSE(find("onboarding-server-config")->isVisible());
    EXPECT_FALSE(find("onboarding-open-settings")->isVisible()) << "no hint for the local model";
    click("onboarding-choice-server");
    EXPECT_TRUE(find("onboarding-server-config")->isVisible());
    EXPECT_TRUE(find<QPushButton>("onboarding-server-ollama")->isChecked());
    EXPECT_EQ(find<QLineEdit>("onboarding-server-url")->text(), "http://localhost:11434");
    EXPECT_TRUE(find("onboarding-open-settings")->isVisible());
    click("onboarding-server-lmstudio");
    EXPECT_EQ(find<QLineEdit>("onboarding-server-url")->text(), "http://localhost:1234");

    // Pressing the download marks the card and shows the progress row at 0 %.
    download->click();
    EXPECT_TRUE(find("onboarding-model-progress")->isVisible());
    EXPECT_EQ(find<QLabel>("onboarding-model-percent")->text(), "0 %");
    preload.waitForCall();
    endDownload([&] { preload.fail(std::make_exception_ptr(std::runtime_error("refused"))); });
    EXPECT_FALSE(find("onboarding-model-progress")->isVisible());
    EXPECT_TRUE(download->isVisible() && download->isEnabled());

    click("onboarding-skip-model");
    EXPECT_EQ(page()->objectName(), "onboarding-api");
    EXPECT_FALSE(settings.string(SettingsKeys::provider).has_value());
    ASSERT_TRUE(drainUntil([&] { return view->model()->samplesAvailable(); }));
    EXPECT_TRUE(find("onboarding-samples")->isVisible());
    EXPECT_TRUE(find("onboarding-sample-audience")->isVisible());
    EXPECT_FALSE(find<QLabel>("onboarding-api-port")->isVisible());
    find<QCheckBox>("onboarding-api-enabled")->click();
    EXPECT_EQ(find<QLabel>("onboarding-api-port")->text(), "8787");
    EXPECT_EQ(find<QLabel>("onboarding-api-key-value")->text().toStdString(), "kelvane-" + std::string(48, '1'));
    click("onboarding-sample-law");
    EXPECT_TRUE(find<QLabel>("onboarding-sample-description")->text().startsWith("Four invented"));
    click("onboarding-start-using");
    MainExecutor::shared().drain();
    EXPECT_EQ(events, (std::vector<std::string>{"apply", "complete:-", "samples:law"}));
}

// The assistant's frame is smaller than the page with every option open: choosing a card
// brings what it needs, down to the settings link, into the part of the page one sees.
TEST_F(OnboardingViewTest, AChosenCardsFieldsAndSettingsLinkAreScrolledIntoView) {
    const char* cards[] = {"onboarding-choice-server", "onboarding-choice-anthropic", "onboarding-choice-openrouter",
                           "onboarding-choice-server"};
    open();
    click("onboarding-get-started");
    click("onboarding-more-options");
    auto* scroll = find<QScrollArea>("onboarding-model-scroll");
    auto* link = find<QWidget>("onboarding-open-settings");
    for (const char* card : cards) {
        SCOPED_TRACE(card);
        scroll->verticalScrollBar()->setValue(0);
        click(card);
        ASSERT_TRUE(drainUntil([&] {
            QApplication::processEvents();
            const QRect seen(link->mapTo(scroll->viewport(), QPoint(0, 0)), link->size());
            return scroll->viewport()->rect().contains(seen);
        })) << "the link lies below the fold";
        const QRect chosen(find<QWidget>(card)->mapTo(scroll->viewport(), QPoint(0, 0)), find<QWidget>(card)->size());
        EXPECT_GE(chosen.bottom(), 0) << "the chosen card stays in view above its fields";
    }
}

TEST_F(OnboardingViewTest, AModelOnDiskShowsTheSelectableCard) {
    recommendedOnDisk();
    open();
    click("onboarding-get-started");
    ASSERT_TRUE(find("onboarding-model-select")->isVisible());
    EXPECT_FALSE(find("onboarding-model-download")->isVisible());
    auto* mark = view->findChild<QLabel*>("mark");
    ASSERT_NE(mark, nullptr);
    // Selected from the start: the assistant starts on the local model.
    EXPECT_EQ(mark->property("symbol").toString(), "checkmark.circle.fill");
    click("onboarding-more-options");
    click("onboarding-choice-openai");
    EXPECT_EQ(mark->property("symbol").toString(), "circle");
    click("onboarding-model-select");
    EXPECT_EQ(mark->property("symbol").toString(), "checkmark.circle.fill");
    EXPECT_EQ(settings.string(SettingsKeys::mlxModelID), "Qwen/Qwen3-VL-8B-Instruct-GGUF");
}

// A local server's choice: its address and model under its card, the model taken from the
// server's own list unless the user names one; a card further down takes the fields along.
TEST_F(OnboardingViewTest, TheServerChoiceNamesAModelTheServerOffers) {
    testing::LoopbackServer server(
        {200, "OK", R"({"data":[{"id":"zeta-7b"},{"id":"alpha-3b"}]})", {{"Content-Type", "application/json"}}});
    settings.set(SettingsKeys::lmstudioURL, "http://127.0.0.1:" + std::to_string(server.port()));
    settings.set(SettingsKeys::ollamaURL, std::string("http://127.0.0.1:9"));
    auto withList = services();
    withList.listModels = [this](const std::string& url, const std::optional<std::string>& key) {
        return ModelListService::fetchModels(url, key, false, log);
    };
    view = std::make_unique<OnboardingView>(std::move(withList));
    view->show();
    auto settle = [](const std::function<bool()>& done) {
        return drainUntil([&] {
            QApplication::processEvents();
            return done();
        });
    };
    click("onboarding-get-started");
    click("onboarding-more-options");
    click("onboarding-choice-server");
    auto* name = find<QComboBox>("onboarding-server-model");
    ASSERT_TRUE(name);
    // Ollama does not answer: its default name stays, nothing is offered.
    EXPECT_TRUE(name->isVisible());
    EXPECT_EQ(name->currentText(), "llama3");
    click("onboarding-server-lmstudio");
    ASSERT_TRUE(settle([&] { return name->count() == 2; })) << name->count();
    EXPECT_EQ(name->itemText(0), "alpha-3b");
    EXPECT_EQ(name->currentText(), "alpha-3b");
    EXPECT_EQ(settings.string(SettingsKeys::lmstudioModel), "alpha-3b");
    EXPECT_FALSE(settings.string(SettingsKeys::ollamaModel).has_value());

    auto under = [&](const char* card, const char* next) {
        QApplication::processEvents();
        view->layout()->activate();
        const QRect needs = find("onboarding-choice-needs")->geometry();
        return needs.top() >= find(card)->geometry().bottom() && needs.bottom() <= find(next)->geometry().top();
    };
    EXPECT_TRUE(under("onboarding-choice-server", "onboarding-choice-openrouter"));
    click("onboarding-choice-openai");
    EXPECT_TRUE(find("onboarding-api-key")->isVisible());
    EXPECT_TRUE(under("onboarding-choice-openai", "onboarding-choice-anthropic"));

    // A name the user gives stays, also when the server is asked again.
    click("onboarding-choice-server");
    view->model()->setServerModel(QStringLiteral(" zeta-7b "));
    EXPECT_EQ(settings.string(SettingsKeys::lmstudioModel), "zeta-7b");
    view->model()->setServerURL(QString::fromStdString(server.url("")));
    const auto asked = server.requests().size();
    ASSERT_TRUE(settle([&] { return server.requests().size() > asked; }));
    settle([&] { return name->count() == 2; });
    EXPECT_EQ(name->currentText(), "zeta-7b");
    click("onboarding-continue");
    EXPECT_EQ(settings.string(SettingsKeys::provider), "lmstudio");
    EXPECT_EQ(settings.string(SettingsKeys::lmstudioModel), "zeta-7b");
}

}  // namespace
}  // namespace kelvane

namespace kelvane {
namespace {

// The host's sheet: accepting it is finishing (the host writes the flag), rejecting it is
// the sheet's own dismissal.
class OnboardingSheetTest : public testing::OnboardingFixture {
protected:
    std::unique_ptr<QDialog> sheet;
    void open(OnboardingViewModel::Services services) {
        sheet = std::make_unique<QDialog>();
        sheet->setWindowModality(Qt::WindowModal);
        auto* layout = new QVBoxLayout(sheet.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(OnboardingView::inSheet(std::move(services), sheet.get()));
        QObject::connect(sheet.get(), &QDialog::accepted, [this] {
            events.push_back("accepted:" + settings.string(SettingsKeys::provider).value_or("-"));
        });
        QObject::connect(sheet.get(), &QDialog::rejected, [this] { events.push_back("rejected"); });
        sheet->open();
    }
    void TearDown() override {
        sheet.reset();
        OnboardingFixture::TearDown();
    }
    void click(const char* name) { sheet->findChild<QAbstractButton*>(QString::fromLatin1(name))->click(); }
};

TEST_F(OnboardingSheetTest, FinishingAcceptsTheSheetBeforeTheSettingsOpen) {
    auto with = services();
    with.onComplete = {};
    open(with);
    EXPECT_EQ(sheet->size(), OnboardingView::frameSize);
    click("onboarding-get-started");
    click("onboarding-more-options");
    click("onboarding-choice-server");
    click("onboarding-server-lmstudio");
    click("onboarding-open-settings");
    EXPECT_EQ(events, (std::vector<std::string>{"accepted:lmstudio", "settings"}));
    EXPECT_FALSE(sheet->isVisible());
}

TEST_F(OnboardingSheetTest, EscapeIsTheSheetsOwnDismissal) {
    auto with = services();
    with.onComplete = {};
    open(with);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(sheet.get(), &escape);
    EXPECT_EQ(events, std::vector<std::string>{"rejected"});
    EXPECT_FALSE(settings.string(SettingsKeys::provider).has_value());
}

}  // namespace
}  // namespace kelvane
