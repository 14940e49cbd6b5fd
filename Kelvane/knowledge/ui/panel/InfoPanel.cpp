/*
 * Shows one panel for the window's selection and swaps it when the selection turns to something
 * else. The frame's view-model emits panelChanged, follow() boils the selection down to a key, and
 * only a new key makes a new panel, through make(). The old panel is discarded rather than deleted
 * on the spot, so the frame keeps track of it until it is gone. Show and hide events tell the
 * view-model when to load and save drafts, and the destructor saves once more before it deletes
 * the panels, which still read the model.
 */
#include "Kelvane/knowledge/ui/panel/InfoPanel.h"

#include "Kelvane/knowledge/browser/WindowRules.h"

#include "Kelvane/knowledge/ui/DocumentListModel.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseDialogs.h"
#include "Kelvane/knowledge/ui/panel/DocumentPanel.h"
#include "Kelvane/knowledge/ui/panel/InspectorPanels.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseParts.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseViewModel.h"
#include "Kelvane/ui/ScrollPlace.h"
#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"

#include <QLabel>
#include <QVBoxLayout>

namespace kelvane {

using inspector::PanelKind;

// ---- Empty panel ----

EmptyPanel::EmptyPanel(InfoPanelViewModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("kb-panel-placeholder"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 32, 0, 0);
    v->setSpacing(6);
    auto* symbol = new QLabel(this);
    symbol->setObjectName(QStringLiteral("kb-panel-placeholder-symbol"));
    symbol->setPixmap(Symbols::pixmap("doc.text.magnifyingglass", Style::color(SemanticColor::quaternaryFill), 40));
    symbol->setAlignment(Qt::AlignCenter);
    v->addWidget(symbol);
    auto* title = Style::label(tr("No selection"), 12, SemanticColor::secondaryLabel, this);
    QFont medium = title->font();
    medium.setWeight(QFont::Medium);
    title->setFont(medium);
    title->setAlignment(Qt::AlignCenter);
    v->addWidget(title);
    count_ = Style::label({}, 11, SemanticColor::secondaryLabel, this);
    count_->setObjectName(QStringLiteral("kb-panel-placeholder-count"));
    count_->setAlignment(Qt::AlignCenter);
    v->addWidget(count_);
    v->addSpacing(4);
    auto* hint = Style::label(tr("Click a file to see its preview, metadata, tags and notes here."), 11,
                              SemanticColor::tertiaryLabel, this);
    hint->setAlignment(Qt::AlignCenter);
    v->addWidget(hint);
    // The count follows the filters (the search group) and the store.
    connect(&model_.window().state(), &KnowledgeBaseState::searchChanged, this, &EmptyPanel::follow);
    connect(&model_, &InfoPanelViewModel::panelChanged, this, &EmptyPanel::follow);
    connect(&model_.window(), &KnowledgeBaseViewModel::contentChanged, this, &EmptyPanel::follow);
    follow();
}

// Called once by the constructor and then on each of the three signals connected there; it only
// rewrites the count line, so calling it too often does no harm.
void EmptyPanel::follow() {
    // No count before the store has been read: "0 files" would say it is empty.
    if (model_.list().isLoading()) {
        count_->setText(tr("Loading documents…"));
        return;
    }
    // The rows the list shows (a search's or a smart folder's when one is shown), without the
    // missing files, as every count of the window.
    const auto& list = model_.list();
    // For a search with five hits, one of them a missing file, the line is made from the other
    // four. Without a search or smart folder the window's own counted documents are used.
    count_->setText(QString::fromStdString(
        inspector::placeholderCountLine(list.listedOnly() ? KBBrowser::withoutMissing(list.listedDocuments())
                                                          : list.window().dialogs().countedDocuments())));
}

QString EmptyPanel::countLine() const {
    return count_->text();
}

// ---- Frame ----

InfoPanel::InfoPanel(KnowledgeBaseViewModel& window, std::unique_ptr<InfoPanelViewModel> model, QWidget* parent,
                     std::optional<DocumentSource> iconSource)
    : QScrollArea(parent),
      model_(model ? std::move(model) : std::make_unique<InfoPanelViewModel>(window)),
      iconSource_(std::move(iconSource)) {
    setObjectName(QStringLiteral("info-panel"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setBackgroundRole(QPalette::Base);
    stack_ = new QWidget(this);
    stack_->setObjectName(QStringLiteral("kb-info-panel-stack"));
    stack_->setBackgroundRole(QPalette::Base);
    layout_ = new QVBoxLayout(stack_);
    layout_->setContentsMargins(12, 12, 12, 12);
    layout_->setSpacing(10);
    // The stretch takes the spare height below the panel. Panels are inserted at index 0, before
    // it, and so stay at the top when they are shorter than the window.
    layout_->addStretch(1);
    setWidget(stack_);
    place_ = new ScrollPlace(*this);
    connect(model_.get(), &InfoPanelViewModel::panelChanged, this, &InfoPanel::follow);
    // The signal reports changes only, so the first panel has to be made by hand. Layout and
    // scroll place must exist by now, since follow() uses both.
    follow();
}

// The order matters. Left to Qt, the child panels would be deleted by the base class, after the
// member model_ is already gone; deleting them here lets their destructors still use it. The
// pointers are QPointers, so a panel that Qt has deleted meanwhile reads as null, and deleting
// null does nothing.
InfoPanel::~InfoPanel() {
    // A window that closes takes the panel with it: the notes and the summary are saved first.
    model_->closing();
    // The panels read the model: they go before it, also those still waiting for deletion.
    for (const auto& panel : discarded_) delete panel.data();
    delete current_.data();
}

void InfoPanel::showEvent(QShowEvent* event) {
    QScrollArea::showEvent(event);
    // Shown is reported once per appearance: a further show event without a hide in between does
    // not sync the drafts again.
    if (!model_->isShown()) model_->shown();
}

void InfoPanel::hideEvent(QHideEvent* event) {
    QScrollArea::hideEvent(event);
    model_->hidden();
}

// Runs after store changes as well as selection changes, so it must leave the panel alone when the
// subject is the same. Otherwise each save of a note would rebuild the editor under the user's
// cursor.
void InfoPanel::follow() {
    const PanelKind kind = model_->kind();
    // The key is the kind's number, followed for a host, folder or document by a colon and its id.
    // Several documents share one key, so going from two selected to three keeps the panel, which
    // has to follow the selection itself.
    std::string key = std::to_string(static_cast<int>(kind));
    const auto& selection = model_->window().state().selection();
    if (kind == PanelKind::host) key += ":" + selection.selectedHost.value_or("");
    if (kind == PanelKind::folder) key += ":" + selection.selectedFolderId.value_or("");
    // The dereference, like the one in make(), relies on kind() giving `document` only while
    // panelDocument() has a value.
    if (kind == PanelKind::document) key += ":" + model_->panelDocument()->id;
    // The second test covers a panel that was deleted from elsewhere: current_ is then null and a
    // new one is made although the key is unchanged.
    if (key == shownKey_ && current_) return;
    shownKey_ = key;
    // Forgets the panels Qt has deleted since the last change, so the list does not grow with
    // every selection.
    std::erase_if(discarded_, [](const QPointer<QWidget>& panel) { return panel.isNull(); });
    QPointer<QWidget> old = current_;
    current_ = make();
    // In the old panel's place and shown at once: no moment shows the panel empty.
    if (old)
        Style::putInPlace(layout_, old, current_);
    else
        layout_->insertWidget(0, current_);
    if (old) {
        Style::discard(old);
        // Kept until it is really deleted, because the destructor must be able to delete it ahead
        // of the model.
        discarded_.push_back(old);
    }
    // Another selection's panel starts at its top; the place scrolled to is this panel's.
    place_->toTop();
}

// Panels for a host, a folder and several documents come from the parts registry by name and get
// the window; the other two are made directly and share this frame's model. All of them get the
// stack as parent.
QWidget* InfoPanel::make() {
    auto& parts = KnowledgeBaseParts::shared();
    switch (model_->kind()) {
        case PanelKind::host: return parts.make(QStringLiteral("info-panel-host"), model_->window(), stack_);
        case PanelKind::folder: return parts.make(QStringLiteral("info-panel-folder"), model_->window(), stack_);
        case PanelKind::document: return new DocumentPanel(*model_, model_->panelDocument()->id, stack_, iconSource_);
        case PanelKind::multiSelection: return parts.make(QStringLiteral("info-panel-multi"), model_->window(), stack_);
        case PanelKind::empty: break;
    }
    return new EmptyPanel(*model_, stack_);
}

void InfoPanel::registerPart() {
    registerInspectorParts();
    KnowledgeBaseParts::shared().add(QStringLiteral("info-panel"),
                                     [](KnowledgeBaseViewModel& window, QWidget* parent) -> QWidget* {
                                         // No model is passed, so each frame made through the
                                         // registry creates and owns its own view-model.
                                         return new InfoPanel(window, nullptr, parent);
                                     });
}

}  // namespace kelvane
