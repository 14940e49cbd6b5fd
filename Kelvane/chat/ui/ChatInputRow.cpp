/*
 * Connects the chat's input widgets to the view-model in both directions. User actions go out
 * through signal handlers that call the model, and follow() copies the model's state back into the
 * widgets. The constructor builds everything, connects it and calls follow() once; after that, a
 * change in the model shows only when follow() runs again. The flag following_ keeps text written
 * by follow() from being reported back as a new draft. The attach button's file chooser is shared
 * by all rows.
 */
#include "Kelvane/chat/ui/ChatInputRow.h"

#include "Kelvane/chat/ui/ChatBefehlsleiste.h"
#include "Kelvane/chat/ui/ChatViewModel.h"
#include "Kelvane/chat/ui/ContextBarView.h"
#include "Kelvane/ui/FileChooser.h"
#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"
#include "Kelvane/ui/ShownName.h"
#include "Kelvane/ui/TextHint.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QStringList>
#include <QMimeData>
#include <QPushButton>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvane {

namespace {

// One chooser for the whole process, created empty on first use. It is returned by reference so
// that setFileChooser() can replace it; while it is empty, the attach button falls back to
// dialogFile().
ChatInputRow::FileChooser& chooser() {
    static ChatInputRow::FileChooser c;
    return c;
}

// The program's file dialog: over the chat's window, the same in every place that opens files.
std::optional<std::filesystem::path> dialogFile(QWidget* parent) {
    kelvane::FileChooser::OpenRequest request;
    request.title = ChatInputRow::tr("Attach a photo or document");
    request.multiple = false;
    request.nameFilters = {ChatInputRow::chooserFilter()};
    const auto files = kelvane::FileChooser::open(parent, request);
    // A cancelled dialog gives an empty list, which becomes "no file". Otherwise the first entry
    // is the only one, since multiple selection is off.
    if (files.empty()) return std::nullopt;
    return files.front();
}

QToolButton* iconButton(const QString& id, const QString& help, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setAutoRaise(true);
    b->setIconSize(QSize(16, 16));
    Style::identifyIconOnly(b, id, help);
    return b;
}

}  // namespace

QString ChatInputRow::chooserFilter() {
    // Exactly what staging takes: a file the filter offers is never refused for its kind.
    QStringList patterns;
    // Goes through pointers so that neither list is copied. Lists holding "png" and "pdf" would
    // give the patterns "*.png *.pdf".
    for (const auto* list : {&ChatViewModel::imageExtensions(), &ChatViewModel::documentExtensions()})
        for (const auto& e : *list) patterns << QStringLiteral("*.") + QString::fromStdString(e);
    return tr("Photos and documents (%1)").arg(patterns.join(QLatin1Char(' ')));
}

// ---- Field ----

ChatInputField::ChatInputField(QWidget* parent) : QPlainTextEdit(parent) {
    // The style sheet below selects the field by this name; changing one without the other loses
    // the rounded corners.
    setObjectName(QStringLiteral("chat-input"));
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab moves on to the next control instead of inserting a tab character.
    setTabChangesFocus(true);
    document()->setDocumentMargin(8);
    setViewportMargins(4, 0, 4, 0);
    setStyleSheet(QStringLiteral("QPlainTextEdit#chat-input { border-radius: 10px; }"));
}

// Adds up the wrapped lines of all text blocks, counting a block that has no layout yet as one
// line. With a line spacing of 16 and the margin of 8, two lines give 2 * 16 + 2 * 8 + 2 = 50 px.
// Seven lines are clamped to five, giving 98 px, and the vertical scroll bar takes over.
int ChatInputField::wantedHeight() const {
    const int lineHeight = fontMetrics().lineSpacing();
    int lines = 0;
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next())
        lines += b.layout() && b.layout()->lineCount() > 0 ? b.layout()->lineCount() : 1;
    lines = std::clamp(lines, 1, maxLines);
    return lines * lineHeight + 2 * static_cast<int>(document()->documentMargin()) + 2;
}

void ChatInputField::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Only Shift prevents sending, so Return with another modifier such as Ctrl submits too. The
    // signal carries no text: the model already has the draft from textChanged.
    if (enter && !(event->modifiers() & Qt::ShiftModifier)) {
        Q_EMIT submitted();
        return;
    }
    if (enter) {
        // Starts a new text block, which wantedHeight() counts as at least one more line.
        insertPlainText(QStringLiteral("\n"));
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

bool ChatInputField::canInsertFromMimeData(const QMimeData* source) const {
    // One local file among the URLs is enough to refuse the whole drop. Web links go on to the
    // base class and can still be inserted.
    for (const auto& url : source->urls())
        if (url.isLocalFile()) return false;
    return QPlainTextEdit::canInsertFromMimeData(source);
}

// ---- Row ----

void ChatInputRow::setFileChooser(FileChooser c) {
    chooser() = std::move(c);
}

// Keeps only a reference to the model, which must outlive the row. The handlers are connected
// before the final follow(), so following_ already matters during that first fill.
ChatInputRow::ChatInputRow(ChatViewModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("chat-input-row"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    contextBarBox_ = new QWidget(this);
    auto* cb = new QVBoxLayout(contextBarBox_);
    cb->setContentsMargins(16, 10, 16, 2);
    contextBar_ = new ContextBarView(contextBarBox_);
    cb->addWidget(contextBar_);
    v->addWidget(contextBarBox_);

    commandBarBox_ = new QWidget(this);
    auto* kb = new QVBoxLayout(commandBarBox_);
    kb->setContentsMargins(16, 0, 16, 0);
    commandBar_ = new ChatBefehlsleiste([this](const std::string& name) { model_.pickCommand(name); }, commandBarBox_);
    kb->addWidget(commandBar_);
    v->addWidget(commandBarBox_);

    auto* controls = new QHBoxLayout;
    controls->setContentsMargins(12, 4, 12, 12);
    controls->setSpacing(8);

    tags_ = iconButton(QStringLiteral("chat-tag-filter"), tr("Only ask documents with the selected tags"), this);
    // A press opens the menu at once, so this button needs no clicked handler.
    tags_->setPopupMode(QToolButton::InstantPopup);
    tags_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    tagMenu_ = new QMenu(tags_);
    tagMenu_->setObjectName(QStringLiteral("chat-tag-filter-menu"));
    tags_->setMenu(tagMenu_);
    controls->addWidget(tags_);

    dictate_ = iconButton(QStringLiteral("chat-dictate"),
                          tr("Dictate your question – transcribed on this computer, audio never leaves it"), this);
    connect(dictate_, &QToolButton::clicked, this, [this] { model_.toggleDictation(); });
    controls->addWidget(dictate_);

    attach_ = iconButton(QStringLiteral("chat-attach-photo"),
                         tr("Attach a photo or document – or drop it into the chat"), this);
    attach_->setIcon(Symbols::icon("photo.badge.plus", Style::color(SemanticColor::secondaryLabel), 16));
    connect(attach_, &QToolButton::clicked, this, [this] {
        // The chooser is looked up at click time, so one set after the row was built still
        // applies. Without a chosen file the model is not called.
        const auto file = chooser() ? chooser()(this) : dialogFile(this);
        if (file) model_.pickFile(*file);
    });
    controls->addWidget(attach_);

    field_ = new ChatInputField(this);
    // The height follows every change of the text, but only changes made by the user become the
    // model's draft.
    connect(field_, &QPlainTextEdit::textChanged, this, [this] {
        growField();
        if (!following_) model_.setDraft(field_->toPlainText().toStdString());
    });
    connect(field_, &ChatInputField::submitted, this, [this] { model_.sendDraft(); });
    controls->addWidget(field_, 1);

    send_ = iconButton(QStringLiteral("chat-send"), tr("Send"), this);
    send_->setIconSize(QSize(24, 24));
    connect(send_, &QToolButton::clicked, this, [this] { model_.sendDraft(); });
    controls->addWidget(send_);
    stop_ = new QPushButton(tr("Cancel"), this);
    stop_->setObjectName(QStringLiteral("chat-cancel-answer"));
    stop_->setToolTip(tr("Stop this answer (Esc)"));
    // The font has to be set before the size hint is read below, because the hint depends on it.
    stop_->setFont(Style::font(12));
    // As wide as for "Cancel" when it reads "Stop": the field beside it keeps its width when
    // the text starts to stream.
    stop_->setMinimumWidth(stop_->sizeHint().width());
    stop_->hide();
    connect(stop_, &QPushButton::clicked, this, [this] { model_.cancelAnswer(); });
    controls->addWidget(stop_);
    v->addLayout(controls);

    connect(&model_, &ChatViewModel::focusInput, field_, [this] { field_->setFocus(); });
    follow();
}

void ChatInputRow::growField() {
    // A fixed height makes the layout give the field exactly this much; it therefore has to be set
    // again whenever the text changes.
    field_->setFixedHeight(field_->wantedHeight());
}

void ChatInputRow::follow() {
    // setPlainText() emits textChanged synchronously, so the flag must be set around it; otherwise
    // the handler would write the same draft back into the model.
    following_ = true;
    const QString draft = QString::fromStdString(model_.draft());
    // Replacing the text resets the cursor and the undo history, so it is skipped when the field
    // already matches, as it does while the user types. After a real replacement the cursor would
    // stand at the start, hence the move to the end.
    if (field_->toPlainText() != draft) {
        field_->setPlainText(draft);
        field_->moveCursor(QTextCursor::End);
    }
    showHint(field_, model_.placeholder());
    // Also needed when the text was left alone: a new row with an empty draft gets its first
    // height here.
    growField();
    following_ = false;

    const bool bar = model_.showsContextBar();
    contextBar_->setEstimate(bar ? model_.contextEstimate() : std::nullopt);
    // Two conditions: the model wants the bar and there is an estimate to show. If either is
    // missing, the whole box goes, margins included.
    contextBarBox_->setVisible(bar && model_.contextEstimate().has_value());
    commandBar_->show(model_.commandSuggestionGroups(), model_.befehlshinweis());
    commandBarBox_->setVisible(model_.showsCommandBar());
    // The top gap is 10 px only when no context bar sits above. isVisibleTo() answers correctly
    // even before the row itself is on screen, where isVisible() would still be false; it must be
    // asked after the box's visibility was set above.
    commandBarBox_->layout()->setContentsMargins(16, contextBarBox_->isVisibleTo(this) ? 0 : 10, 16, 0);

    const bool filtered = !model_.chatTagFilter().empty();
    // The button depends on the project having tags, while its filled, accented icon depends on a
    // filter being active.
    tags_->setVisible(!model_.projectTags().empty());
    tags_->setIcon(Symbols::icon(filtered ? "tag.fill" : "tag",
                                 Style::color(filtered ? SemanticColor::accent : SemanticColor::secondaryLabel), 15));
    rebuildTagMenu();

    dictate_->setVisible(model_.showsDictation());
    const bool recording = model_.isRecording();
    dictate_->setIcon(Symbols::icon(recording ? "mic.fill" : "mic",
                                    Style::color(recording ? SemanticColor::systemRed : SemanticColor::secondaryLabel),
                                    16));
    dictate_->setToolTip(recording ? tr("Stop dictation (also stops after a short pause)")
                                   : tr("Dictate your question – transcribed on this computer, audio never leaves it"));

    const bool answering = model_.isAnsweringHere();
    // Send and stop share one place, so exactly one of them is shown.
    send_->setVisible(!answering);
    stop_->setVisible(answering);
    // Reads "Cancel" until there is streamed text to display, then "Stop"; both call
    // cancelAnswer().
    stop_->setText(model_.streamingDisplay() ? tr("Stop") : tr("Cancel"));

    const bool can = model_.canSend();
    send_->setEnabled(can);
    QColor tint = Style::color(can ? SemanticColor::accent : SemanticColor::secondaryLabel);
    // Halves the tint's own alpha, so a colour at full opacity ends at 0.5 and a translucent one
    // goes lower still.
    if (!can) tint.setAlphaF(tint.alphaF() * 0.5f);
    send_->setIcon(Symbols::icon("arrow.up.circle.fill", tint, 24));
}

void ChatInputRow::rebuildTagMenu() {
    // The menu may be rebuilt from inside one of its own actions: those go later.
    for (QAction* old : tagMenu_->actions()) {
        tagMenu_->removeAction(old);
        // deleteLater() waits for the event loop, so an action whose handler led here outlives
        // that handler. Removing it from the menu first keeps it from showing beside its
        // replacement.
        old->deleteLater();
    }
    for (const auto& tag : model_.projectTags()) {
        const bool selected = model_.chatTagFilter().count(tag.id) > 0;
        auto* a = tagMenu_->addAction(shownNameOnControl(tag.name, givenname::NameKind::tag));
        a->setObjectName(QStringLiteral("chat-tag-") + QString::fromStdString(tag.id));
        a->setCheckable(true);
        a->setChecked(selected);
        // The handler runs long after this loop has ended, so it captures a copy of the id and not
        // the loop's reference.
        const std::string id = tag.id;
        // triggered comes only from activating the entry. toggled would also fire on setChecked(),
        // so it would be the wrong signal wherever the check mark is set from code.
        connect(a, &QAction::triggered, this, [this, id] { model_.toggleTag(id); });
    }
    // The separator and the clear entry exist only while at least one tag is selected.
    if (!model_.chatTagFilter().empty()) {
        tagMenu_->addSeparator();
        auto* clear = tagMenu_->addAction(tr("Clear Tag Filter"));
        clear->setObjectName(QStringLiteral("chat-tag-filter-clear"));
        connect(clear, &QAction::triggered, this, [this] { model_.clearTagFilter(); });
    }
}

}  // namespace kelvane
