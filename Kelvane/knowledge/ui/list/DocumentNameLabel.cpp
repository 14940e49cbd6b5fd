/*
 * Shows a document's name as a label and swaps in a line edit while the window's rename state
 * names this document. That state is what both sides share: typing writes the text into it, and
 * follow() reads it back on renameChanged and picks the page of the stack. Keys and focus loss on
 * the field go through eventFilter(), which only asks DocumentCommands to commit or cancel; the
 * page itself changes in follow() alone.
 */
#include "Kelvane/knowledge/ui/list/DocumentNameLabel.h"

#include "KelvaneCore/services/GivenName.h"
#include "Kelvane/knowledge/ui/list/DocumentCommands.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseState.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseViewModel.h"
#include "Kelvane/ui/ShownName.h"

#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStackedLayout>

namespace kelvane {

DocumentNameLabel::DocumentNameLabel(DocumentCommands& commands, KBDocument document, const QFont& font, int lineLimit,
                                     bool centered, QWidget* parent)
    : QWidget(parent), commands_(commands), document_(std::move(document)) {
    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    const Qt::Alignment alignment = (centered ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter;
    label_ = new QLabel(shownName(document_.filename), this);
    label_->setObjectName(QStringLiteral("kb-document-name"));
    label_->setFont(font);
    label_->setAlignment(alignment);
    label_->setWordWrap(lineLimit > 1);
    // A limit of zero or less leaves the height free. With two lines at a spacing of 16 the cap is
    // 16 * 2 + 2 = 34 pixels.
    if (lineLimit > 0) label_->setMaximumHeight(label_->fontMetrics().lineSpacing() * lineLimit + 2);
    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("kb-inline-rename"));
    field_->setFont(font);
    field_->setAlignment(alignment);
    field_->setMinimumWidth(minimumFieldWidth);
    field_->setAccessibleName(tr("Name"));
    field_->installEventFilter(this);
    stack_->addWidget(label_);
    stack_->addWidget(field_);

    auto& window = commands_.window();
    // textEdited fires for the user's typing only, so the setText() in follow() does not echo back
    // into the state.
    connect(field_, &QLineEdit::textEdited, this, [&window](const QString& text) {
        window.state().updateRename([&](auto& r) { r.inlineRenameText = text.toStdString(); });
    });
    connect(&window.state(), &KnowledgeBaseState::renameChanged, this, &DocumentNameLabel::follow);
    // A label made while its document is already being renamed starts out as the field.
    follow();
}

DocumentNameLabel::~DocumentNameLabel() {
    // The field loses the focus as it goes: that is no leaving that renames.
    field_->removeEventFilter(this);
}

bool DocumentNameLabel::isEditing() const {
    return commands_.window().state().rename().inlineRenameDocId == document_.id;
}

void DocumentNameLabel::follow() {
    const bool editing = isEditing();
    if (editing) {
        const auto text = QString::fromStdString(commands_.window().state().rename().inlineRenameText);
        // Typing comes back here with an equal text; setting it again would throw the cursor to
        // the end.
        if (field_->text() != text) field_->setText(text);
    }
    // Past this point the page really changes. Without this return each typed letter would select
    // the whole text again, and the next letter would replace it.
    if (editing == (stack_->currentWidget() == field_)) return;
    stack_->setCurrentWidget(editing ? static_cast<QWidget*>(field_) : label_);
    if (editing) {
        field_->setFocus(Qt::OtherFocusReason);
        field_->selectAll();
        // The page is switched by now, so a follow() set off by this write returns at the page
        // check above.
        if (!commands_.window().state().rename().inlineRenameFocused)
            commands_.window().state().updateRename([](auto& r) { r.inlineRenameFocused = true; });
    }
}

bool DocumentNameLabel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_ && isEditing()) {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Escape) {
                commands_.cancelInlineRename();
                return true;
            }
            // Taken here: a line edit passes Return on to its parents, where the files area,
            // which has the focus once the field closed, would open the field again.
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                commands_.commitInlineRename();
                return true;
            }
        }
        // Leaving the field renames; after a Return the field is closed and this finds nothing.
        // The field's own menu and another window in front keep the focus where it was.
        if (event->type() == QEvent::FocusOut) {
            const auto reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason) commands_.commitInlineRename();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void DocumentNameLabel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // follow() may have asked for the focus in the constructor, before the widget was on screen,
    // so it is asked for again here.
    if (isEditing() && !field_->hasFocus()) field_->setFocus(Qt::OtherFocusReason);
}

}  // namespace kelvane
