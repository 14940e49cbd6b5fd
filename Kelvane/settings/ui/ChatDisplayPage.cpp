/*
 * Offers four switches for what the chat displays and two buttons that set them all at once. The
 * model reads and writes the flags through SettingsViewState and keeps no copy. When the view
 * reports one of the four keys as changed, the model emits changed() and the page's refresh()
 * reads all of them anew, so a click and a change made elsewhere take the same way back to the
 * screen. keys() sets the order that labels, highlight targets and checkboxes follow.
 */
#include "Kelvane/settings/ui/ChatDisplayPage.h"

#include "Kelvane/chat/ui/ChatFlowDrawer.h"
#include "Kelvane/chat/ui/SettingsHighlightFrame.h"
#include "Kelvane/settings/ui/SettingsPageRegistry.h"
#include "Kelvane/settings/ui/SettingsPageWidgets.h"
#include "Kelvane/settings/ui/SettingsViewState.h"
#include "KelvaneCore/services/SettingsKeys.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>

namespace kelvane {

namespace W = SettingsPageWidgets;
using K = SettingsKeys;

const std::array<std::string_view, 4>& ChatDisplayPageModel::keys() {
    static const std::array<std::string_view, 4> order{K::chatShowContextBar, K::chatShowContextMarks,
                                                       K::chatShowTraceButton, K::chatShowSources};
    return order;
}

ChatDisplayPageModel::ChatDisplayPageModel(SettingsViewState& view, QObject* parent) : QObject(parent), view_(view) {
    connect(&view_, &SettingsViewState::settingChanged, this, [this](const QString& key) {
        // Settings outside keys() cause no signal. The length is passed along because a
        // string_view need not end in a zero byte.
        for (auto bound : keys())
            if (key == QString::fromUtf8(bound.data(), static_cast<int>(bound.size()))) Q_EMIT changed();
    });
}

bool ChatDisplayPageModel::shown(std::string_view key) const {
    return view_.flag(key);
}

void ChatDisplayPageModel::setShown(std::string_view key, bool on) {
    view_.setFlag(key, on);
}

// In a mixed state, such as sources on and the rest off, neither isClassic() nor isFull() holds,
// so both buttons stay enabled.
bool ChatDisplayPageModel::isClassic() const {
    for (auto key : keys())
        if (shown(key)) return false;
    return true;
}

bool ChatDisplayPageModel::isFull() const {
    for (auto key : keys())
        if (!shown(key)) return false;
    return true;
}

// The flags are written one by one, so listeners can meet a mixed state until the last is set:
// starting from all on, showClassic() first leaves three on.
void ChatDisplayPageModel::setAll(bool on) {
    for (auto key : keys()) view_.setFlag(key, on);
}

void ChatDisplayPageModel::showClassic() {
    setAll(false);
}

void ChatDisplayPageModel::showEverything() {
    setAll(true);
}

// model_ is a member and gets no parent object: it ends with the page, and Qt does not try to
// delete it as a child as well.
ChatDisplayPage::ChatDisplayPage(SettingsViewState& view, SettingsWindowState& state, QWidget* parent)
    : QWidget(parent), model_(view) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(Metrics::margin, Metrics::margin, Metrics::margin, Metrics::margin);
    column->setSpacing(16);

    auto intro = W::section("chatDisplayIntroSection", {}, this);
    intro.body->addWidget(W::caption(tr("How much of the machinery the chat shows. Everything on is the working view "
                                        "with context bar, marks, trace button and sources; everything off is a "
                                        "plain conversation. The answers themselves are the same either way."),
                                     intro.widget, SemanticColor::secondaryLabel, W::calloutSize));
    intro.body->addWidget(new ChatFlowBacklink(SettingsHighlight::step6, state, intro.widget));
    column->addWidget(intro.widget);

    auto display = W::section("chatDisplaySection", tr("Chat display"), this);
    // Matched to keys() by index, as are the targets below. Whoever moves a key there must move
    // its label and target too, or a switch would carry another one's text.
    const QString labels[] = {
        tr("Show context bar (token usage above the input field)"),
        tr("Show context marks in the conversation (pinned, excluded, summary, \u201cfrom here\u201d line)"),
        tr("Show the Trace button under answers"),
        tr("Show sources under answers"),
    };
    // An empty entry means no highlight frame: the first two switches go into the section bare,
    // the last two inside a frame that can be highlighted.
    const std::optional<SettingsHighlight> targets[] = {std::nullopt, std::nullopt, SettingsHighlight::traceButton,
                                                        SettingsHighlight::sources};
    for (std::size_t i = 0; i < switches_.size(); ++i) {
        const std::string_view key = ChatDisplayPageModel::keys()[i];
        auto* box = new QCheckBox(labels[i], display.widget);
        box->setObjectName(QString::fromUtf8(key.data(), static_cast<int>(key.size())));
        switches_[i] = box;
        if (targets[i])
            display.body->addWidget(new SettingsHighlightFrame(*targets[i], state, box, display.widget));
        else
            display.body->addWidget(box);
        // key is captured by value, since the loop's variable is gone by the time the user clicks.
        connect(box, &QCheckBox::toggled, this, [this, key](bool on) { model_.setShown(key, on); });
    }
    auto* buttons = new QHBoxLayout;
    classic_ = new QPushButton(tr("Classic Chat"), display.widget);
    classic_->setObjectName("chat-display-classic");
    full_ = new QPushButton(tr("Show Everything"), display.widget);
    full_->setObjectName("chat-display-full");
    buttons->addWidget(classic_);
    buttons->addWidget(full_);
    buttons->addStretch(1);
    display.body->addLayout(buttons);
    display.footer->addWidget(W::caption(tr("Classic chat: switch everything off for a plain conversation. Nothing "
                                            "is lost \u2013 the trace stays reachable from the answer\u2019s context "
                                            "menu and from the Requests tab."),
                                         display.widget));
    column->addWidget(display.widget);
    column->addStretch(1);

    connect(classic_, &QPushButton::clicked, this, [this] { model_.showClassic(); });
    connect(full_, &QPushButton::clicked, this, [this] { model_.showEverything(); });
    connect(&model_, &ChatDisplayPageModel::changed, this, &ChatDisplayPage::refresh);
    refresh();
}

void ChatDisplayPage::registerPage(SettingsPageRegistry& pages) {
    // The function captures nothing and takes view, state and parent from the context when the
    // registry calls it, so registering needs none of them.
    pages.add(SettingsTab::chat, [](SettingsPageContext& context) -> QWidget* {
        return new ChatDisplayPage(context.view, context.state, context.parent);
    });
}

void ChatDisplayPage::refresh() {
    for (std::size_t i = 0; i < switches_.size(); ++i) {
        // Keeps setChecked() from emitting toggled, which would send the value just read back
        // through setShown().
        QSignalBlocker block(switches_[i]);
        switches_[i]->setChecked(model_.shown(ChatDisplayPageModel::keys()[i]));
    }
    // A button is disabled once its state is reached: with all four switches on, only "Classic
    // Chat" can be pressed.
    classic_->setEnabled(!model_.isClassic());
    full_->setEnabled(!model_.isFull());
}

}  // namespace kelvane
