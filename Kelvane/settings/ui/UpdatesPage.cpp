/*
 * Lays out the updates page and fills it from its model. The controls only call the model; refresh
 * is the one place that copies the model's values back into the widgets. It runs when the model
 * reports a change, when the page is shown and once a second while it stays visible, which picks
 * up changes the model does not announce.
 */
#include "Kelvane/settings/ui/UpdatesPage.h"

#include "Kelvane/settings/ui/SettingsPageWidgets.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace kelvane {

namespace W = SettingsPageWidgets;

UpdatesPage::UpdatesPage(SettingsStore& settings, UpdaterService* updater, std::function<AppLanguage()> language,
                         QWidget* parent)
    : QWidget(parent), model_(settings, updater, std::move(language)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(Metrics::margin, Metrics::margin, Metrics::margin, Metrics::margin);
    column->setSpacing(16);

    auto updates = W::section("updatesSection", tr("Updates"), this);
    automatic_ = new QCheckBox(tr("Check for updates automatically"), updates.widget);
    automatic_->setObjectName("update-automatic");
    updates.body->addWidget(automatic_);
    auto* row = new QHBoxLayout;
    version_ = W::caption({}, updates.widget, SemanticColor::secondaryLabel, W::calloutSize);
    version_->setObjectName("update-version");
    version_->setWordWrap(false);
    lastChecked_ = W::caption({}, updates.widget, SemanticColor::secondaryLabel, W::calloutSize);
    lastChecked_->setObjectName("update-last-checked");
    lastChecked_->setWordWrap(false);
    checkNow_ = new QPushButton(tr("Check Now"), updates.widget);
    checkNow_->setObjectName("settings-check-updates");
    row->addWidget(version_);
    row->addStretch(1);
    row->addWidget(lastChecked_);
    row->addWidget(checkNow_);
    updates.body->addLayout(row);
    updates.footer->addWidget(
        W::caption(tr("Nothing is installed without your consent. The update is downloaded only after you say yes."),
                   updates.widget));
    column->addWidget(updates.widget);

    auto note = W::section("translation-section", {}, this);
    note_ = W::caption({}, note.widget);
    note_->setObjectName("translation-note");
    note_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    note.body->addWidget(note_);
    noteSection_ = note.widget;
    column->addWidget(noteSection_);
    column->addStretch(1);

    connect(automatic_, &QCheckBox::toggled, this, [this](bool on) { model_.setAutomatic(on); });
    connect(checkNow_, &QPushButton::clicked, this, [this] { model_.checkNow(); });
    connect(&model_, &UpdatesPageModel::changed, this, &UpdatesPage::refresh);
    // Only sets the pace; showEvent starts the timer and hideEvent stops it.
    reread_.setInterval(1000);
    connect(&reread_, &QTimer::timeout, this, &UpdatesPage::refresh);
    refresh();
}

void UpdatesPage::refresh() {
    {
        // setChecked emits toggled when the value differs, which would call setAutomatic as if the
        // user had clicked, and that emits changed and leads back here.
        QSignalBlocker block(automatic_);
        automatic_->setChecked(model_.automatic());
    }
    version_->setText(model_.versionText());
    lastChecked_->setText(model_.lastCheckedText());
    checkNow_->setEnabled(model_.checkEnabled());
    const auto note = model_.translationNote();
    // Without a note the whole section disappears, not just its text, so no empty box is left.
    noteSection_->setVisible(note.has_value());
    note_->setText(note.value_or(QString()));
}

void UpdatesPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The first tick comes a full second after the start, so the values are read at once to avoid
    // showing old ones.
    refresh();
    reread_.start();
}

// A hidden page has nothing to redraw, so it stops asking the updater.
void UpdatesPage::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    reread_.stop();
}

}  // namespace kelvane
