/*
 * Keeps the pills and the field in step with two stores the host may own, the list and the draft,
 * and holds no copy of the list beyond the pills themselves. Typing and host reports of the draft
 * meet in draftChanged(), which drops a text equal to `gesehen_` and otherwise may lead to
 * commit(); commit() and remove() write the list through `setItems_` and then rebuild the pills
 * from `items_`. A host may report back in the middle of such a write, so `writing_` mutes the
 * echo of a draft write and `committing_` a nested commit.
 */
#include "Kelvane/ui/PillEditorView.h"

#include "Kelvane/ui/FlowLayout.h"
#include "Kelvane/ui/Pill.h"
#include "Kelvane/ui/Style.h"

#include "KelvaneCore/views/PillEintraege.h"

#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>

namespace kelvane {
namespace {

std::vector<std::string> asList(const QStringList& items) {
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(items.size()));
    for (const auto& item : items) out.push_back(item.toStdString());
    return out;
}

QStringList asQt(const std::vector<std::string>& items) {
    QStringList out;
    for (const auto& item : items) out.push_back(QString::fromStdString(item));
    return out;
}

}  // namespace

PillEditorView::PillEditorView(ListReader items, ListWriter setItems, QString placeholder, QColor tint, QWidget* parent)
    : QWidget(parent),
      items_(std::move(items)),
      setItems_(std::move(setItems)),
      placeholder_(std::move(placeholder)),
      tint_(tint) {
    setObjectName("pill-editor");
    flow_ = new FlowLayout(this, spacing);
    flow_->setContentsMargins(0, 0, 0, 0);
    field_ = new QLineEdit(this);
    field_->setObjectName("pill-editor-field");
    field_->setFrame(false);
    field_->setAttribute(Qt::WA_MacShowFocusRect, false);
    field_->setStyleSheet("QLineEdit { background: transparent; border: none; padding: 0; }");
    field_->setFont(Style::font(Pill::captionSize));
    field_->setPlaceholderText(placeholder_);
    field_->setAccessibleName(placeholder_);
    field_->installEventFilter(this);
    // textEdited reports typing only, not setText(), so texts set by code do not come back through
    // here.
    connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) {
        writeDraft(text);
        draftChanged(text);
    });
    flow_->addWidget(field_);
    fitField();
    reloadItems();
}

PillEditorView::~PillEditorView() {
    field_->removeEventFilter(this);
}

void PillEditorView::bindDraft(TextLesen draft, TextWriter setDraft) {
    draft_ = std::move(draft);
    setDraft_ = std::move(setDraft);
    // Taking the host's text as seen keeps a later report of that same text from committing it.
    gesehen_ = draft_ ? draft_() : QString();
    if (field_->text() != gesehen_) field_->setText(gesehen_);
    fitField();
}

QString PillEditorView::draft() const {
    return draft_ ? draft_() : eigenerDraft_;
}

void PillEditorView::reloadItems() {
    for (Pill* pill : pills_) {
        flow_->removeWidget(pill);
        // The rebuild may have been started by this very pill's remove action, so a direct
        // `delete` would destroy it under its running call.
        Style::discard(pill);
    }
    pills_.clear();
    flow_->removeWidget(field_);
    for (const QString& text : items_()) {
        auto* pill = new Pill(
            text, tint_, [this, text] { remove(text); }, this);
        flow_->addWidget(pill);
        pills_.push_back(pill);
    }
    flow_->addWidget(field_);
    updateGeometry();
}

void PillEditorView::writeDraft(const QString& text) {
    if (!setDraft_) {
        eigenerDraft_ = text;
        return;
    }
    // The host's change report of our own write is no news.
    writing_ = true;
    setDraft_(text);
    writing_ = false;
}

void PillEditorView::reloadDraft() {
    if (writing_) return;
    const QString text = draft();
    // setText() moves the cursor to the end, so an equal text is left alone.
    if (field_->text() != text) field_->setText(text);
    fitField();
    draftChanged(text);
}

// Sets draft, field and `gesehen_` without passing through draftChanged(), so the emptying after a
// commit counts as seen.
void PillEditorView::setDraftText(const QString& text) {
    if (draft() != text) writeDraft(text);
    if (field_->text() != text) field_->setText(text);
    gesehen_ = text;
    fitField();
}

void PillEditorView::draftChanged(const QString& text) {
    fitField();
    if (text == gesehen_) return;
    // Stored before commit(), which empties it again; stored afterwards it would keep "red,", and
    // pasting that text a second time would pass for a repeat.
    gesehen_ = text;
    if (PillEintraege::triggers(text.toStdString())) commit();
}

void PillEditorView::commit() {
    // Emptying the draft reports a change again; that one must not commit a second time.
    if (committing_) return;
    committing_ = true;
    const std::string text = draft().toStdString();
    PillEintraege::uebernehmen(
        text, [this] { return asList(items_()); }, [this](std::vector<std::string> neu) { setItems_(asQt(neu)); });
    setDraftText(QString());
    committing_ = false;
    reloadItems();
}

// `text` lives in the pill's stored action, so it is used up before reloadItems() discards that
// pill.
void PillEditorView::remove(const QString& text) {
    setItems_(asQt(PillEintraege::without(asList(items_()), text.toStdString())));
    reloadItems();
}

// An empty field is measured by its placeholder: a 40 px text gives 48 px, and no text at all
// gives 8.
void PillEditorView::fitField() {
    const QString shown = field_->text().isEmpty() ? placeholder_ : field_->text();
    const int width = field_->fontMetrics().horizontalAdvance(shown) + 8;
    field_->setFixedWidth(std::max(width, 8));
}

bool PillEditorView::eventFilter(QObject* watched, QEvent* event) {
    // Return commits here and goes no further: in a sheet it would also press the default
    // button.
    if (watched == field_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            commit();
            return true;
        }
    }
    if (watched == field_ && event->type() == QEvent::FocusOut) {
        // Another window or a popup taking the keyboard leaves the field focused in its
        // window; so does a window being hidden or torn down.
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason && isVisible()) commit();
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace kelvane
