/*
 * Lays out the main window's content: loading banner, mode bar, a strip of colour, the
 * exchangeable content area and the status bar with the model chip. Clicks are passed to model_,
 * and its signals bring control back to follow(), followChip() and followOnboarding(), which read
 * the model afresh and set the widgets, so they can run repeatedly once the constructor has built
 * everything. follow() also swaps the content view when the model names another one, and ends by
 * checking the onboarding sheet, which needs this view to be visible inside another window.
 */
#include "Kelvane/window/ui/MainView.h"

#include "Kelvane/ui/ShownName.h"
#include "Kelvane/window/ui/ModalQueue.h"

#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"
#include "Kelvane/ui/ViewRegistry.h"

#include <QDialog>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QTimer>
#include <QVBoxLayout>

namespace kelvane {

namespace {

// A bar with a tinted background and a divider along one edge.
class Bar final : public QWidget {
public:
    enum class Divider { none, top, bottom };
    Bar(SemanticColor color, double opacity, Divider divider, QWidget* parent)
        : QWidget(parent), color_(color), opacity_(opacity), divider_(divider) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QColor fill = Style::color(color_, palette());
        // Scales the colour's own alpha instead of replacing it: with opacity 0.12 an opaque
        // colour is painted at alpha 0.12, a half-transparent one at 0.06.
        fill.setAlphaF(static_cast<float>(fill.alphaF() * opacity_));
        painter.fillRect(rect(), fill);
        if (divider_ == Divider::none) return;
        painter.setPen(Style::color(SemanticColor::tertiaryLabel, palette()));
        // The bottom line lies on the last pixel row: in a bar 40 pixels high that is row 39, as
        // row 40 would be outside.
        const int y = divider_ == Divider::top ? 0 : height() - 1;
        painter.drawLine(0, y, width(), y);
    }

private:
    SemanticColor color_;
    double opacity_;
    Divider divider_;
};

// In pixels of the chip's font metrics, not characters; longer model names are cut in the middle.
constexpr int chipMaximumTextWidth = 420;

}  // namespace

MainView::MainView(MainViewModel::Services services, MainViewState& state, QWidget* parent)
    : QWidget(parent), model_(new MainViewModel(std::move(services), state, this)) {
    setObjectName("main-view");
    setMinimumSize(minimumWidth, minimumHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Loading banner.
    banner_ = new Bar(SemanticColor::oskadelMint, 0.12, Bar::Divider::bottom, this);
    banner_->setObjectName("main-loading-banner");
    auto* bannerRow = new QHBoxLayout(banner_);
    bannerRow->setContentsMargins(0, 7, 0, 7);
    bannerRow->setSpacing(10);
    bannerRow->addStretch();
    auto* progress = new QProgressBar(banner_);
    // A minimum and maximum of 0 turn the bar into a busy indicator, as the progress of the
    // loading is not measured.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedSize(64, 8);
    bannerRow->addWidget(progress);
    auto* bannerText = new QLabel(tr("Loading the AI model – first use after launch …"), banner_);
    QFont semibold = Style::font(12);
    semibold.setWeight(QFont::DemiBold);
    bannerText->setFont(semibold);
    bannerRow->addWidget(bannerText);
    bannerRow->addStretch();
    layout->addWidget(banner_);

    // Mode bar: the sidebar toggle at the leading edge and the mode switch centred, in one
    // row so that neither covers the other; a blank of the toggle's width at the trailing
    // edge keeps the switch in the middle of the bar.
    auto* modeBar = new Bar(SemanticColor::windowBackground, 1.0, Bar::Divider::bottom, this);
    modeBar->setObjectName("main-mode-bar");
    auto* barRow = new QHBoxLayout(modeBar);
    barRow->setContentsMargins(0, 8, 0, 8);
    barRow->setSpacing(0);
    toggleRow_ = new QWidget(modeBar);
    auto* toggleLayout = new QHBoxLayout(toggleRow_);
    toggleLayout->setContentsMargins(16, 0, 0, 0);
    sidebarToggle_ = new QToolButton(toggleRow_);
    sidebarToggle_->setAutoRaise(true);
    sidebarToggle_->setIcon(Symbols::icon("sidebar.left", Style::color(SemanticColor::secondaryLabel, palette()), 14));
    toggleLayout->addWidget(sidebarToggle_);
    // Fixed only now that the button is in the layout, since the size hint depends on it.
    // toggleBalance_ copies this width below, so the two must change together.
    toggleRow_->setFixedWidth(toggleRow_->sizeHint().width());
    barRow->addWidget(toggleRow_, 0, Qt::AlignVCenter);
    modeButtons_ = new QWidget(modeBar);
    auto* buttonRow = new QHBoxLayout(modeButtons_);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->setSpacing(14);
    auto modeButton = [this](const QString& title, std::string_view symbol, const char* name) {
        // A title's "&" is no mnemonic.
        auto* button = new QPushButton(QString(title).replace('&', QStringLiteral("&&")), modeButtons_);
        button->setObjectName(name);
        button->setCheckable(true);
        button->setIcon(Symbols::icon(symbol, Style::color(SemanticColor::label, palette()), 16));
        button->setMinimumHeight(28);
        return button;
    };
    processingButton_ = modeButton(tr("Document Processing"), "arrow.down.doc", "mode-processing");
    chatButton_ = modeButton(tr("Knowledge Stores & Chat"), "square.stack.3d.up", "mode-knowledge");
    auto* orLabel = new QLabel(tr("or").toUpper(), modeButtons_);
    orLabel->setObjectName("mode-or");
    orLabel->setFont(semibold);
    QPalette secondary = orLabel->palette();
    secondary.setColor(QPalette::WindowText, Style::color(SemanticColor::secondaryLabel, palette()));
    orLabel->setPalette(secondary);
    buttonRow->addStretch();
    buttonRow->addWidget(processingButton_);
    buttonRow->addWidget(orLabel);
    buttonRow->addWidget(chatButton_);
    buttonRow->addStretch();
    barRow->addWidget(modeButtons_, 1);
    // A scoped window keeps the bar's height but offers no mode switch.
    scopedStrip_ = new QWidget(modeBar);
    scopedStrip_->setObjectName("main-scoped-strip");
    // Equals the minimum height of the mode buttons it stands in for. Both carry stretch 1 in the
    // row, and follow() shows exactly one of them.
    scopedStrip_->setFixedHeight(28);
    barRow->addWidget(scopedStrip_, 1);
    toggleBalance_ = new QWidget(modeBar);
    toggleBalance_->setFixedWidth(toggleRow_->width());
    barRow->addWidget(toggleBalance_);
    layout->addWidget(modeBar);

    mintStrip_ = new Bar(SemanticColor::oskadelMint, 0.35, Bar::Divider::none, this);
    mintStrip_->setObjectName("main-mint-strip");
    mintStrip_->setFixedHeight(3);
    layout->addWidget(mintStrip_);

    contentArea_ = new QWidget(this);
    contentArea_->setObjectName("main-content");
    contentLayout_ = new QVBoxLayout(contentArea_);
    contentLayout_->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(contentArea_, 1);

    // Status bar with the model chip at its trailing edge.
    auto* statusBar = new Bar(SemanticColor::oskadelMint, 0.12, Bar::Divider::top, this);
    statusBar->setObjectName("main-status-bar");
    auto* statusRow = new QHBoxLayout(statusBar);
    statusRow->setContentsMargins(0, 7, 12, 7);
    statusRow->setSpacing(12);
    statusRow->addStretch();
    chip_ = new QToolButton(statusBar);
    chip_->setObjectName("statusbar-model");
    chip_->setAutoRaise(true);
    chip_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    QFont chipFont = Style::font(11);
    chipFont.setWeight(QFont::Medium);
    chip_->setFont(chipFont);
    QPalette chipPalette = chip_->palette();
    chipPalette.setColor(QPalette::ButtonText, Style::color(SemanticColor::secondaryLabel, palette()));
    chip_->setPalette(chipPalette);
    chip_->setMinimumHeight(24);
    chip_->setToolTip(tr("Active AI model – click to open the settings"));
    statusRow->addWidget(chip_);
    layout->addWidget(statusBar);

    // The handlers call the model and set no widget themselves; highlight, content and chip follow
    // from its signals, so a change made elsewhere takes the same path as a click.
    connect(processingButton_, &QPushButton::clicked, this, [this] { model_->selectTab(MainTab::processing); });
    connect(chatButton_, &QPushButton::clicked, this, [this] { model_->selectTab(MainTab::chat); });
    connect(sidebarToggle_, &QToolButton::clicked, this, [this] { model_->toggleSidebar(); });
    connect(chip_, &QToolButton::clicked, this, [this] { model_->openModelSettings(); });
    connect(model_, &MainViewModel::frameChanged, this, &MainView::follow);
    connect(model_, &MainViewModel::loadingChanged, this, &MainView::follow);
    connect(model_, &MainViewModel::modelChipChanged, this, &MainView::followChip);
    connect(model_, &MainViewModel::onboardingChanged, this, &MainView::followOnboarding);
    // The signals report later changes, so the starting state is read once by hand. This call also
    // builds the first content view and touches widgets from all over the constructor, so it has
    // to come after them.
    follow();
    followChip();
}

void MainView::follow() {
    banner_->setVisible(model_->showsLoadingBanner());
    modeButtons_->setVisible(model_->showsModeButtons());
    scopedStrip_->setVisible(!model_->showsModeButtons());
    toggleRow_->setVisible(model_->showsSidebarToggle());
    // Shown and hidden with the toggle: a blank left behind by itself would push the mode switch
    // off centre by half its width.
    toggleBalance_->setVisible(model_->showsSidebarToggle());
    mintStrip_->setVisible(model_->showsMintStrip());
    Style::identifyIconOnly(sidebarToggle_, "chat-sidebar-toggle", model_->sidebarToggleHelp());
    const QColor prominentText(255, 255, 255);
    auto style = [&](QPushButton* button, MainTab tab, SemanticColor tint) {
        const bool selected = model_->isSelected(tab);
        button->setChecked(selected);
        button->setProperty("tint", selected ? Style::color(tint, palette()) : QColor());
        // name() gives the colour as #rrggbb, so any transparency is dropped in the style sheet.
        // The unselected button gets an empty sheet, which removes the tint of an earlier
        // selection.
        button->setStyleSheet(selected ? QStringLiteral("QPushButton { background-color: %1; color: %2; border-radius: "
                                                        "6px; padding: 4px 12px; }")
                                             .arg(Style::color(tint, palette()).name(), prominentText.name())
                                       : QString());
        button->setIcon(Symbols::icon(tab == MainTab::chat ? "square.stack.3d.up" : "arrow.down.doc",
                                      selected ? prominentText : Style::color(SemanticColor::label, palette()), 16));
    };
    style(processingButton_, MainTab::processing, SemanticColor::accent);
    style(chatButton_, MainTab::chat, SemanticColor::oskadelMint);
    // Rebuilt only for a different name: follow() also runs for banner changes, and a new view
    // each time would lose what the old one held.
    if (model_->contentName() != contentName_) rebuildContent();
    followOnboarding();
}

void MainView::rebuildContent() {
    // Stored before the view is made: if building it makes the model signal again, the nested
    // follow() finds equal names and does not build a second view.
    contentName_ = model_->contentName();
    if (content_) {
        contentLayout_->removeWidget(content_);
        // Deleted on return to the event loop, because the switch may have been started from
        // inside the old view, whose code would still be running.
        content_->deleteLater();
    }
    content_ = ViewRegistry::shared().make(contentName_, ViewContext{contentArea_, &model_->state()});
    contentLayout_->addWidget(content_);
}

void MainView::followChip() {
    MainViewModel::Chip chip = model_->modelChip();
    chip_->setIcon(Symbols::icon(chip.symbol, Style::color(SemanticColor::secondaryLabel, palette()), 10));
    // Model names come from the servers and may hold "&".
    chip_->setText(onControl(QFontMetrics(chip_->font()).elidedText(chip.text, Qt::ElideMiddle, chipMaximumTextWidth)));
    // The full name, as the visible text may have lost its middle.
    chip_->setAccessibleName(chip.text);
    chip_->setProperty("symbol", QString::fromStdString(chip.symbol));
}

void MainView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Put off to a later turn of the loop, so the window has finished showing before a sheet is
    // placed on it. followOnboarding() tests visibility itself, since the view may be hidden again
    // by then.
    QTimer::singleShot(0, this, &MainView::followOnboarding);
}

void MainView::followOnboarding() {
    // Only a registered assistant is shown; until one exists the window shows nothing.
    const bool shows = model_->showsOnboarding() && ViewRegistry::shared().contains("onboarding");
    if (!shows) {
        // Closing a visible dialog goes through reject(), so dismissOnboarding() is called on this
        // path as well.
        if (onboardingSheet_) onboardingSheet_->close();
        return;
    }
    if (onboardingSheet_) return;
    // The sheet belongs to the main window and comes up on top of it: it waits until the view
    // shows in that window (without a window manager a window shown later covers it).
    if (!isVisible() || window() == this) return;
    // Getting this far means the view sits in another window, which becomes the sheet's owner.
    // When the test above fails nothing is remembered; the next showEvent() or model signal asks
    // again.
    auto* sheet = new QDialog(window());
    sheet->setObjectName("onboarding-sheet");
    sheet->setWindowModality(Qt::WindowModal);
    // Closing the sheet deletes it together with the widgets inside it.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    auto* sheetLayout = new QVBoxLayout(sheet);
    sheetLayout->setContentsMargins(0, 0, 0, 0);
    sheetLayout->addWidget(ViewRegistry::shared().make("onboarding", ViewContext{sheet, &model_->state()}));
    // The dialog's result tells finishing from leaving: accept() completes the onboarding, while
    // Esc or the close button dismisses it.
    connect(sheet, &QDialog::accepted, model_, &MainViewModel::completeOnboarding);
    connect(sheet, &QDialog::rejected, model_, &MainViewModel::dismissOnboarding);
    // Set before present(), so that a followOnboarding() call made while that runs finds this
    // sheet and does not build another.
    onboardingSheet_ = sheet;
    // After the crash-report question and any other modal window, centred on the main window.
    ModalQueue::shared().present(sheet);
}

}  // namespace kelvane
