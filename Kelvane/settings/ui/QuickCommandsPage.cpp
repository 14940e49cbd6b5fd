/*
 * Stacks a caption, a backlink and the command editor over a model that the page owns. The editor
 * works on that model by reference, which dictates the order of construction and teardown. The
 * services come in as references and are fetched only when the registered factory runs, so
 * registering the page touches none of the shared objects.
 */
#include "Kelvane/settings/ui/QuickCommandsPage.h"

#include "Kelvane/chat/ui/ChatFlowDrawer.h"
#include "Kelvane/chat/ui/CustomCommandsEditor.h"
#include "Kelvane/chat/ui/CustomCommandsModel.h"
#include "Kelvane/chat/ui/SettingsHighlightFrame.h"
#include "Kelvane/settings/ui/SettingsPageRegistry.h"
#include "Kelvane/settings/ui/SettingsPageWidgets.h"
#include "KelvaneCore/services/NotificationCenter.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"

#include <QVBoxLayout>

namespace kelvane {

namespace W = SettingsPageWidgets;

namespace {

constexpr int padding = 20;
constexpr int spacing = 14;

}  // namespace

QuickCommandsPage::Services QuickCommandsPage::standardServices() {
    return Services{KnowledgeBaseStore::shared(), NotificationCenter::shared(), ThreadPool::shared(),
                    MainExecutor::shared()};
}

// The model is made in the initializer list because the body already hands it to the editor.
QuickCommandsPage::QuickCommandsPage(SettingsWindowState& state, Services services, QWidget* parent)
    : QWidget(parent),
      commands_(std::make_unique<CustomCommandsModel>(std::nullopt, true, services.store, services.notifications,
                                                      services.worker, services.main)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(spacing);
    column->addWidget(W::caption(tr("Quick commands are saved instructions you call in the chat with /name \u2013 "
                                    "for example a summary in five bullet points or a reply e-mail. Quick commands "
                                    "here apply to all knowledge stores; each store can add its own."),
                                 this, SemanticColor::secondaryLabel, W::calloutSize));
    column->addWidget(new ChatFlowBacklink(SettingsHighlight::step5, state, this));
    auto* editor = new CustomCommandsEditor(*commands_, this);
    editor->setObjectName("settings-commands-editor");
    column->addWidget(new SettingsHighlightFrame(SettingsHighlight::templates, state, editor, this));
    column->addStretch(1);
}

// The editor goes with the page's children, before the model it shows.
QuickCommandsPage::~QuickCommandsPage() {
    // Members are destroyed after this body and child widgets only later, in the QWidget
    // destructor, so without this line the model would go first. Only direct children are listed,
    // since each deletes its own descendants; a recursive search would delete nested widgets
    // twice.
    qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
}

// The function is called anew for each page made; an empty one would throw only then, not here.
void QuickCommandsPage::registerPage(SettingsPageRegistry& pages, std::function<Services()> services) {
    pages.add(SettingsTab::commands, [services = std::move(services)](SettingsPageContext& context) -> QWidget* {
        return new QuickCommandsPage(context.state, services(), context.parent);
    });
}

}  // namespace kelvane
