/*
 * Shows the current phase of the background work and the names of the documents in work. The model
 * turns the published values of the manager and the progress model into one changed() signal and
 * computes its answers at each call. The view answers that signal by throwing its contents away,
 * building them anew and fitting the popup around them, once per pass of the event loop. Since
 * nothing is updated in place, no state of a row or label lasts beyond a rebuild.
 */
#include "Kelvane/knowledge/ui/header/IndexingProgressPopover.h"

#include "Kelvane/knowledge/KBFortschritt.h"
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/knowledge/browser/WindowRules.h"
#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvane {

namespace {

//! One line, shortened in the middle so the beginning and the extension stay visible.
class MiddleElidedLabel final : public QLabel {
public:
    // The label's own text is only the shortened form, so the tooltip and the accessible name
    // carry the full one.
    MiddleElidedLabel(QString text, QWidget* parent) : QLabel(parent), full_(std::move(text)) {
        setToolTip(full_);
        setAccessibleName(full_);
        setMinimumWidth(1);
        // The width hint of the text is ignored, so a long file name cannot widen the popover; the
        // label takes the width the layout gives it and shortens its text to that.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        follow();
    }
    const QString& fullText() const { return full_; }

protected:
    // The shortening depends on the width, so it is worked out again at each resize, always from
    // full_ and not from the text already shortened.
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        follow();
    }

private:
    void follow() { setText(fontMetrics().elidedText(full_, Qt::ElideMiddle, std::max(1, width()))); }
    QString full_;
};

QFont fontOf(int size, QFont::Weight weight = QFont::Normal) {
    QFont f = Style::font(size);
    f.setWeight(weight);
    return f;
}

QLabel* text(const QString& t, const QFont& font, QWidget* parent, bool secondary = false) {
    auto* l = new QLabel(t, parent);
    l->setWordWrap(true);
    l->setFont(font);
    // Plain text keeps characters such as < and & as they are instead of letting the label guess
    // at rich text.
    l->setTextFormat(Qt::PlainText);
    if (secondary) Style::tint(l, Style::color(SemanticColor::secondaryLabel));
    return l;
}

const QFont& headline() {
    // Built at the first call rather than at static initialisation, when no application object
    // would exist yet for fonts.
    static const QFont f = fontOf(13, QFont::DemiBold);
    return f;
}

const QFont& callout() {
    static const QFont f = fontOf(12);
    return f;
}

}  // namespace

// ---- Model ----

IndexingProgressPopoverModel::IndexingProgressPopoverModel(KnowledgeBaseManager& manager, KBFortschritt& fortschritt,
                                                           QObject* parent)
    : QObject(parent), manager_(manager), fortschritt_(fortschritt) {
    // The lambda has the signal's name and hides it, hence the explicit this-> in the call.
    const auto changed = [this] { Q_EMIT this->changed(); };
    // Each value that phase(), analysisCount() and laufendeNamen() read has a watch here. A new
    // input to one of them needs its own, or the popover keeps showing the old answer until
    // something else changes.
    watches_.emplace_back(manager.isDownloadingModel.changed, changed);
    watches_.emplace_back(manager.isAnalyzingBatch.changed, changed);
    watches_.emplace_back(manager.analyzeTotal.changed, changed);
    watches_.emplace_back(manager.analyzingDocIds.changed, changed);
    watches_.emplace_back(manager.indexingDocIds.changed, changed);
    watches_.emplace_back(manager.documents.changed, changed);
    watches_.emplace_back(fortschritt.analyzedCountChanged, changed);
    watches_.emplace_back(fortschritt.analyzingChanged, changed);
    watches_.emplace_back(fortschritt.indexingChanged, changed);
}

IndexingProgressPopoverModel::Phase IndexingProgressPopoverModel::phase() const {
    if (manager_.isDownloadingModel()) return Phase::download;
    if (manager_.isAnalyzingBatch()) return Phase::analysis;
    return Phase::indexing;
}

QString IndexingProgressPopoverModel::analysisCount() const {
    // Each arg() fills the lowest marker left: a count of 3 and a total of 12 give "Analysing 3 of
    // 12 …". Chaining works because a number never brings in a marker of its own.
    return tr("Analysing %1 of %2 …").arg(fortschritt_.analyzedCount()).arg(manager_.analyzeTotal());
}

// Both id collections and the batch flag are handed over; the picking of ids and their lookup
// among the documents happen in the shared rule, not here.
std::vector<std::string> IndexingProgressPopoverModel::laufendeNamen() const {
    return KBBrowser::laufendeNamen(manager_.isAnalyzingBatch(), manager_.analyzingDocIds(), manager_.indexingDocIds(),
                                    manager_.documents());
}

// ---- View ----

IndexingProgressPopover::IndexingProgressPopover(KnowledgeBaseManager& manager, KBFortschritt& fortschritt,
                                                 QWidget* parent)
    : QWidget(parent), model_(manager, fortschritt) {
    setObjectName(QStringLiteral("kb-indexing-progress"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(14, 14, 14, 14);
    column_->setSpacing(10);
    connect(&model_, &IndexingProgressPopoverModel::changed, this, [this] {
        // A burst of changes redraws once.
        if (queued_) return;
        queued_ = true;
        // A delay of zero runs this after the events at hand, so several values published in a row
        // end in one rebuild that sees all of them. With this as the context, the call is dropped
        // if the view is destroyed first.
        QTimer::singleShot(0, this, [this] {
            // Cleared before the rebuild, so a change that arrives during it queues another pass
            // instead of being lost.
            queued_ = false;
            rebuild();
            // The new pieces show only once they are shown: fitted before, the popup would
            // take the size of nothing and squeeze them.
            for (auto* piece : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
                if (!piece->testAttribute(Qt::WA_WState_ExplicitShowHide)) piece->show();
            fitPopup();
        });
    });
    rebuild();
}

void IndexingProgressPopover::fitPopup() {
    // A later phase's longer text would be squeezed into the height of the first one.
    QWidget* popup = window();
    // Without a surrounding window, window() is the view itself and there is no popup to fit; a
    // hidden popup has no place on the screen to keep.
    if (popup == this || !popup->isVisible()) return;
    const QRect before = popup->geometry();
    const QWidget* anchor = popup->parentWidget();
    // Decided from the old geometry, before adjustSize() changes it: the popup counts as above
    // when its centre lies higher than the anchor's. Without a parent widget as anchor it is
    // treated as below.
    const bool above = anchor && before.center().y() < anchor->mapToGlobal(anchor->rect().center()).y();
    popup->adjustSize();
    // Starts from the old top left corner, which is already right for a popup below its button.
    // For one above, the bottom edge is kept instead: top 500 and height 100 end at 599, so a new
    // height of 160 moves the top to 440.
    QRect placed(before.topLeft(), popup->size());
    // Above its button it grows upwards, below it downwards; either way it stays on the screen.
    if (above) placed.moveBottom(before.bottom());
    if (const QScreen* screen = popup->screen()) {
        const QRect free = screen->availableGeometry();
        // The inner max keeps the upper bound from falling under the lower one, which std::clamp
        // does not allow. With a screen from 0 to 799 and a popup 900 high, 799 - 900 = -101
        // becomes 0, so the top edge stays visible and the bottom runs over. Only the vertical
        // position is corrected.
        placed.moveTop(std::clamp(placed.top(), free.top(), std::max(free.top(), free.bottom() - placed.height())));
    }
    popup->move(placed.topLeft());
}

void IndexingProgressPopover::rebuild() {
    // takeAt() passes the layout item to the caller, and deleting that item leaves its widget
    // alive, so the two are disposed of separately.
    while (auto* item = column_->takeAt(0)) {
        if (auto* w = item->widget()) Style::discard(w);
        delete item;
    }
    const QFont body = fontOf(12);
    // The phase's pieces sit in one container, so the column holds a single item for them and the
    // container's object name tells which phase is shown.
    auto* block = new QWidget(this);
    auto* v = new QVBoxLayout(block);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(10);
    switch (model_.phase()) {
        case IndexingProgressPopoverModel::Phase::download:
            block->setObjectName(QStringLiteral("kb-progress-phase-download"));
            v->addWidget(text(tr("Downloading the embedding model"), headline(), block));
            v->addWidget(text(tr("The embedding model is downloaded once; indexing starts as soon as it is there."),
                              body, block));
            break;
        // The braces are required: this case declares initialised locals, and the jump to the next
        // case label may not pass over them in the same scope.
        case IndexingProgressPopoverModel::Phase::analysis: {
            block->setObjectName(QStringLiteral("kb-progress-phase-analysis"));
            v->addWidget(text(tr("Analysing the new documents"), headline(), block));
            auto* count = text(model_.analysisCount(), body, block, true);
            count->setObjectName(QStringLiteral("kb-progress-analysis-count"));
            v->addWidget(count);
            v->addWidget(text(tr("The text has already been read and split into sections – that is what the Sections "
                                 "column shows, and the documents can be searched already. The language model now "
                                 "reads each document once more and writes down:"),
                              body, block));
            auto* list = new QWidget(block);
            list->setObjectName(QStringLiteral("kb-progress-analysis-list"));
            auto* lv = new QVBoxLayout(list);
            lv->setContentsMargins(0, 0, 0, 0);
            lv->setSpacing(4);
            // The table holds untranslated literals: QT_TR_NOOP only marks them for the
            // translation files, and tr(line.text) below looks them up at each rebuild.
            const struct {
                const char* text;
                const char* symbol;
            } lines[] = {
                {QT_TR_NOOP("a summary of one to three sentences"), "text.alignleft"},
                {QT_TR_NOOP("attributes such as sender, date, amounts and reference numbers"), "list.bullet.rectangle"},
                {QT_TR_NOOP("values for the knowledge store's own fields – only where they are still empty"),
                 "tablecells"},
                {QT_TR_NOOP("one to three tags when the document has none yet"), "tag"},
            };
            for (const auto& line : lines) {
                auto* row = new QWidget(list);
                row->setProperty("kb-symbol", QString::fromLatin1(line.symbol));
                auto* h = new QHBoxLayout(row);
                h->setContentsMargins(0, 0, 0, 0);
                h->setSpacing(6);
                auto* icon = new QLabel(row);
                icon->setPixmap(Symbols::pixmap(line.symbol, Style::color(SemanticColor::label), 12));
                icon->setAlignment(Qt::AlignTop);
                // Aligned to the top, the symbol stays beside the first line when the text wraps.
                h->addWidget(icon, 0, Qt::AlignTop);
                h->addWidget(text(tr(line.text), callout(), row), 1);
                lv->addWidget(row);
            }
            v->addWidget(list);
            v->addWidget(text(tr("Pause and Stop are safe: what is analysed stays, the rest can be added later."),
                              callout(), block, true));
            break;
        }
        case IndexingProgressPopoverModel::Phase::indexing:
            block->setObjectName(QStringLiteral("kb-progress-phase-indexing"));
            v->addWidget(text(tr("Reading and indexing the new documents"), headline(), block));
            v->addWidget(text(tr("Each file is read (scans and photos with text recognition), split into sections and "
                                 "turned into search vectors with the embedding model. The analysis with the language "
                                 "model follows once everything is read, so the two models do not have to take turns "
                                 "in memory."),
                              body, block));
            break;
    }
    column_->addWidget(block);
    const auto names = model_.laufendeNamen();
    // With no document in work the column ends at the phase text, without a divider that has
    // nothing below it.
    if (names.empty()) return;
    auto* divider = Style::divider(this);
    divider->setObjectName(QStringLiteral("kb-progress-divider"));
    column_->addWidget(divider);
    // Rows are told apart by their position: two documents may share a name.
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The prefix is part of the shortened string, so the cut in the middle may fall into it or
        // into the name, depending on the width.
        auto* row = new MiddleElidedLabel(tr("Current document: %1").arg(QString::fromStdString(names[i])), this);
        row->setObjectName(QStringLiteral("kb-progress-row-") + QString::number(i));
        row->setFont(callout());
        column_->addWidget(row);
    }
}

}  // namespace kelvane
