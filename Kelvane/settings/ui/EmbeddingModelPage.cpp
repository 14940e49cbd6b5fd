/*
 * Builds a settings page as one column: an introduction with a link back into the chat flow, then
 * the sections widget limited to its embedding part. The constructor only composes; view, state
 * and services go on to the sections, which do the actual settings work. Registration stores a
 * factory, so a page is built only when that factory is called.
 */
#include "Kelvane/settings/ui/EmbeddingModelPage.h"

#include "Kelvane/chat/ui/ChatFlowDrawer.h"
#include "Kelvane/settings/ui/SettingsPageRegistry.h"
#include "Kelvane/settings/ui/SettingsPageWidgets.h"

#include <QVBoxLayout>

namespace kelvane {

namespace W = SettingsPageWidgets;

EmbeddingModelPage::EmbeddingModelPage(SettingsViewState& view, SettingsWindowState& state,
                                       KnowledgeBaseSettingsModel::Services services, QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(Metrics::margin, Metrics::margin, Metrics::margin, Metrics::margin);
    column->setSpacing(16);
    auto intro = W::section("embeddingIntroSection", {}, this);
    intro.body->addWidget(W::caption(
        tr("The embedding model does not write. It turns every section of your documents and every question into a "
           "numeric fingerprint (a vector), so the search finds the passages that match a question by meaning, not "
           "just by matching words. The language model then answers from those passages. It runs entirely on this "
           "computer; switching it means re-indexing all documents."),
        intro.widget, SemanticColor::secondaryLabel, W::calloutSize));
    intro.body->addWidget(new ChatFlowBacklink(SettingsHighlight::step2, state, intro.widget));
    column->addWidget(intro.widget);
    // Owned by the page through Qt's parent link; the member is a plain pointer for sections() and
    // must not be deleted by hand.
    sections_ =
        new KnowledgeBaseSettingsSections(view, state, KnowledgeBaseSettingsSections::Part::embedding, services, this);
    column->addWidget(sections_);
    column->addStretch(1);
}

void EmbeddingModelPage::registerPage(SettingsPageRegistry& pages,
                                      std::function<KnowledgeBaseSettingsModel::Services()> services) {
    // The services function is moved into the factory and called for each page, so a page gets
    // services made at that moment, not at registration.
    pages.add(SettingsTab::embeddingModel, [services = std::move(services)](SettingsPageContext& context) -> QWidget* {
        return new EmbeddingModelPage(context.view, context.state, services(), context.parent);
    });
}

}  // namespace kelvane
