/*
 * Lists the stores the manager holds, one row each with an icon, a shortened name and a button,
 * and rebuilds the whole list on every change signal. The constructor sets up the fixed frame,
 * subscribes to that signal and fills the list once itself; later fills take the same way through
 * refresh(). A click goes to open(), which reaches the main window only through the callbacks in
 * Services. The label class keeps the full text apart from the shown one, so it can be shortened
 * anew at each width.
 */
#include "Kelvane/settings/ui/KnowledgeStoresPage.h"

#include "Kelvane/chat/ui/ChatFlowDrawer.h"
#include "Kelvane/chat/ui/SettingsHighlightFrame.h"
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/settings/ui/SettingsPageRegistry.h"
#include "Kelvane/settings/ui/SettingsPageWidgets.h"
#include "Kelvane/ui/ProjectIconView.h"
#include "Kelvane/ui/Style.h"
#include "Kelvane/targets/WindowTarget.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "Kelvane/ui/ShownName.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace kelvane {

namespace W = SettingsPageWidgets;

namespace {

constexpr int iconSize = 18;
constexpr int rowSpacing = 10;

}  // namespace

MiddleElidedLabel::MiddleElidedLabel(QString text, QWidget* parent) : QLabel(parent), full_(std::move(text)) {
    setWordWrap(false);
    setToolTip(full_);
    // The size hint of a QLabel follows its current text, which here is the shortened one. Ignored
    // keeps that hint out of the layout, so the width decides the text and not the other way
    // round.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    elide();
}

void MiddleElidedLabel::setFullText(const QString& text) {
    full_ = text;
    setToolTip(full_);
    elide();
}

// The width of 0 lets a row become narrower than its text; the height stays that of QLabel so the
// line is not cut.
QSize MiddleElidedLabel::minimumSizeHint() const {
    return {0, QLabel::minimumSizeHint().height()};
}

void MiddleElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide();
}

// Works from full_ and not from text(), so widening the label brings dropped characters back. A
// width of 0 is raised to 1 before measuring.
void MiddleElidedLabel::elide() {
    setText(fontMetrics().elidedText(full_, Qt::ElideMiddle, std::max(width(), 1)));
}

KnowledgeStoresPage::KnowledgeStoresPage(SettingsWindowState& state, Services services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(Metrics::margin, Metrics::margin, Metrics::margin, Metrics::margin);
    column->setSpacing(16);

    auto intro = W::section("storesIntroSection", {}, this);
    intro.body->addWidget(W::caption(tr("These pages hold the app-wide defaults. Each knowledge store adds its own "
                                        "on top: chat instructions, excerpts and similarity, analysis scope, API "
                                        "log, slash commands and its folder. Open a store's settings here:"),
                                     intro.widget, SemanticColor::secondaryLabel, W::calloutSize));
    intro.body->addWidget(new ChatFlowBacklink(SettingsHighlight::step3, state, intro.widget));
    column->addWidget(intro.widget);

    auto stores = W::section("storesSection", tr("Knowledge Stores"), this);
    empty_ = W::caption(tr("No knowledge stores yet."), stores.widget);
    empty_->setObjectName("stores-empty");
    stores.body->addWidget(empty_);
    list_ = new QWidget(stores.widget);
    list_->setObjectName("storesList");
    rows_ = new QVBoxLayout(list_);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(rowSpacing);
    stores.body->addWidget(new SettingsHighlightFrame(SettingsHighlight::storesList, state, list_, stores.widget));
    column->addWidget(stores.widget);
    column->addStretch(1);

    // Comes after empty_, list_ and rows_ are set, because refresh() uses all three.
    projects_ = ScopedConnection(services_.manager.projects.changed, [this] { refresh(); });
    refresh();
}

void KnowledgeStoresPage::registerPage(SettingsPageRegistry& pages, std::function<Services()> services) {
    // The services function is kept and called each time a page is made, not at registration.
    pages.add(SettingsTab::stores, [services = std::move(services)](SettingsPageContext& context) -> QWidget* {
        return new KnowledgeStoresPage(context.state, services(), context.parent);
    });
}

// With no window open, store "p1" gives two calls: openMainWindow with a new id, the selection
// "p1" and the chat tab, then openProjectTab("p1", "settings"). With a window open only the second
// call is made.
void KnowledgeStoresPage::open(const std::string& projectId) {
    if (!services_.mainWindowOpen()) {
        WindowTarget target;
        target.id = KnowledgeBaseStore::makeUUID();
        target.selection = ChatAreaSelection::project(projectId);
        target.tab = MainTab::chat;
        services_.openMainWindow(target);
    }
    services_.openProjectTab(projectId, "settings");
}

void KnowledgeStoresPage::refresh() {
    // A row may be the sender of the click that got here: it goes once the event is done.
    while (QLayoutItem* item = rows_->takeAt(0)) {
        // takeAt() gives up the layout item but leaves the widget a child of list_, so row and
        // item are released separately.
        if (QWidget* row = item->widget()) Style::discard(row);
        delete item;
    }
    const auto& projects = services_.manager.projects();
    empty_->setVisible(projects.empty());
    for (const auto& project : projects) {
        auto* row = new QWidget(list_);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(rowSpacing);
        line->addWidget(new ProjectIconView(project, iconSize, row));
        auto* name = new MiddleElidedLabel(shownName(project.name, givenname::NameKind::store), row);
        name->setObjectName(QStringLiteral("settings-store-name-") + QString::fromStdString(project.id));
        // The stretch gives the name all spare width, which keeps the buttons at the right edge.
        line->addWidget(name, 1);
        auto* open = new QPushButton(tr("Open in Main Window\u2026"), row);
        open->setObjectName(QStringLiteral("settings-store-open-") + QString::fromStdString(project.id));
        open->setFont(Style::font(W::captionSize));
        const std::string id = project.id;
        // The lambda holds its own copy of the id, since it runs long after the loop. Inside it
        // this->open is needed because the local button is also called open.
        connect(open, &QPushButton::clicked, this, [this, id] { this->open(id); });
        line->addWidget(open);
        rows_->addWidget(row);
    }
}

}  // namespace kelvane
