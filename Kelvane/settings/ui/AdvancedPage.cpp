/*
 * Builds the Advanced page and keeps its two switches in step with the stored settings. A toggle
 * writes its flag through SettingsViewState; when the view reports either setting as changed,
 * refresh() reads both flags again and shows or hides the button row. The view's flags are what
 * counts, and the checkboxes only display them. Opening the file manager goes through a function
 * in Services, which registerPage() fills in.
 */
#include "Kelvane/settings/ui/AdvancedPage.h"

#include "Kelvane/settings/ui/SettingsPageRegistry.h"
#include "Kelvane/settings/ui/SettingsPageWidgets.h"
#include "Kelvane/settings/ui/SettingsViewState.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "platform/desktop/Desktop.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>

#include <QThreadPool>

namespace kelvane {

namespace W = SettingsPageWidgets;
using K = SettingsKeys;

// The page keeps references to the view and, inside services, to the log manager, so both must
// outlive it. The widgets made here get parents, and Qt deletes them with the page.
AdvancedPage::AdvancedPage(SettingsViewState& view, Services services, QWidget* parent)
    : QWidget(parent), view_(view), services_(std::move(services)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(Metrics::margin, Metrics::margin, Metrics::margin, Metrics::margin);
    column->setSpacing(16);

    auto intro = W::section("advancedIntroSection", {}, this);
    intro.body->addWidget(
        W::caption(tr("Diagnostics for troubleshooting: the debug log records every request to the language model, "
                      "crash reports reach Oskadel only if you allow it. Nothing here changes how documents are "
                      "processed or answered."),
                   intro.widget, SemanticColor::secondaryLabel, W::calloutSize));
    column->addWidget(intro.widget);

    auto debug = W::section("debugLogSection", {}, this);
    debugLog_ = new QCheckBox(tr("Write debug log (all LLM requests and responses)"), debug.widget);
    debugLog_->setObjectName("debugLogEnabled");
    debug.body->addWidget(debugLog_);
    // The button sits in a widget of its own so that refresh() can hide the whole row, stretch
    // included, with one call.
    showRow_ = new QWidget(debug.widget);
    showRow_->setObjectName("debug-log-row");
    auto* row = new QHBoxLayout(showRow_);
    row->setContentsMargins(0, 0, 0, 0);
    auto* show = new QPushButton(tr("Show Debug Log"), showRow_);
    show->setObjectName("debug-log-show");
    row->addWidget(show);
    row->addStretch(1);
    debug.body->addWidget(showRow_);
    debug.footer->addWidget(W::caption(tr("Records every request to and response from the language model verbatim in "
                                          "debug.log. May contain document contents \u2013 enable only for "
                                          "troubleshooting."),
                                       debug.widget));
    column->addWidget(debug.widget);

    auto trace = W::section("traceNoteSection", {}, this);
    trace.body->addWidget(W::caption(tr("Every answer carries a \u201cTrace\u201d button that opens the answer trace: "
                                        "retrieval hits with ranks, the prompt in parts with token counts, the model "
                                        "call, and citations."),
                                     trace.widget));
    column->addWidget(trace.widget);

    auto crash = W::section("crashReportsSection", {}, this);
    crashReports_ = new QCheckBox(tr("Send crash reports to Oskadel"), crash.widget);
    crashReports_->setObjectName("crashReportsEnabled");
    crash.body->addWidget(crashReports_);
    crash.footer->addWidget(W::caption(tr("If the app crashes or hangs, a technical diagnostic report (call stacks and "
                                          "system information collected by the program itself \u2013 never document "
                                          "contents) is sent to Oskadel on the next launch. This helps us fix "
                                          "problems faster."),
                                       crash.widget));
    column->addWidget(crash.widget);
    column->addStretch(1);

    // The handlers only write the flag. Showing the row is left to refresh(), so a change made
    // elsewhere has the same effect as a click.
    connect(debugLog_, &QCheckBox::toggled, this, [this](bool on) { view_.setFlag(K::debugLogEnabled, on); });
    connect(crashReports_, &QCheckBox::toggled, this, [this](bool on) { view_.setFlag(K::crashReportsEnabled, on); });
    // Not checked first: a log not written yet still shows its folder.
    connect(show, &QPushButton::clicked, this, [this] {
        // reveal may be unset, and calling an empty std::function throws std::bad_function_call.
        if (services_.reveal) services_.reveal(debugLogFile());
    });
    connect(&view_, &SettingsViewState::settingChanged, this, [this](const QString& key) {
        // The names are spelled out here and have to stay equal to K::debugLogEnabled and
        // K::crashReportsEnabled; otherwise a change made elsewhere would leave the switches
        // showing the old value.
        if (key == "debugLogEnabled" || key == "crashReportsEnabled") refresh();
    });
    // The signal reports changes, not starting values: without this call both boxes would begin
    // unchecked, whatever is stored.
    refresh();
}

void AdvancedPage::registerPage(SettingsPageRegistry& pages) {
    // The path is copied into the pool task, which may run after the click has been handled and
    // the handler's own path is gone.
    pages.add(SettingsTab::advanced, [](SettingsPageContext& context) -> QWidget* {
        return new AdvancedPage(
            context.view,
            Services{LogManager::shared(),
                     [](const std::filesystem::path& file) {
                         // The file manager call waits for its answer.
                         QThreadPool::globalInstance()->start([file] { platform::Desktop::reveal(file); });
                     }},
            context.parent);
    });
}

// Only the name is replaced: a log file at "logs/app.log" gives "logs/debug.log". Whether that
// file exists is not looked at.
std::filesystem::path AdvancedPage::debugLogFile() const {
    return services_.log.logFileURL().parent_path() / "debug.log";
}

void AdvancedPage::refresh() {
    const bool debug = view_.flag(K::debugLogEnabled);
    {
        // Without the blocker, setChecked() would emit toggled when the state differs, and the
        // handler would write the value just read back into the settings. The braces end the
        // blocking at once, so later clicks are heard again.
        QSignalBlocker block(debugLog_);
        debugLog_->setChecked(debug);
    }
    {
        QSignalBlocker block(crashReports_);
        crashReports_->setChecked(view_.flag(K::crashReportsEnabled));
    }
    showRow_->setVisible(debug);
}

}  // namespace kelvane
