/*
 * Lays out one chat as a vertical stack and keeps it in step with a view-model that holds the
 * state. The widget starts nearly empty: the host's session id arrives as a dynamic property, and
 * the first one creates the model, then the answer actions, then the child widgets, in that order
 * because each needs the one before. From then on clicks and drops go to the model, its changed
 * signal runs follow(), and follow() copies the model's state back into the widgets. Previews,
 * inspections and type proposals arrive as signals from the answer actions, which keep the target
 * until the sheet or mail pane is closed.
 */
#include "Kelvane/chat/ui/ChatView.h"

#include "Kelvane/chat/ui/ChatInputRow.h"
#include "Kelvane/chat/ui/ContextInspectorSheet.h"
#include "Kelvane/chat/ui/SourceSheets.h"
#include "Kelvane/chat/ui/ChatMessageList.h"
#include "Kelvane/chat/ui/IndexingHintText.h"
#include "Kelvane/knowledge/KBFortschritt.h"
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/localmodels/MLXClient.h"
#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"
#include "Kelvane/ui/ViewRegistry.h"
#include "KelvaneCore/services/NotificationCenter.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "Kelvane/ui/ShownName.h"

#include <algorithm>

#include <QDesktopServices>
#include <QFrame>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvane {

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// Scales the alpha the colour already has instead of replacing it: an opaque colour at 0.16 gets
// alpha 0.16, one that is already half transparent gets 0.08.
QColor faded(const QColor& base, double opacity) {
    QColor c = base;
    c.setAlphaF(static_cast<float>(c.alphaF() * opacity));
    return c;
}

QLabel* symbolLabel(const std::string& symbol, const QColor& color, int size, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setPixmap(Symbols::pixmap(symbol, color, size));
    return l;
}

// A line of the chat's caption text: secondary, 16 at the sides and `top` above.
QWidget* captionRow(QWidget* parent, int top, QLabel** icon, QLabel** text) {
    auto* row = new QWidget(parent);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(16, top, 16, 0);
    h->setSpacing(6);
    *icon = new QLabel(row);
    *text = new QLabel(row);
    (*text)->setFont(Style::font(11));
    (*text)->setWordWrap(true);
    Style::tint(*text, Style::color(SemanticColor::secondaryLabel));
    h->addWidget(*icon, 0, Qt::AlignTop);
    h->addWidget(*text, 1);
    return row;
}

// The button has no text, so its id and help go through Style::identifyIconOnly. The 8 pixel cross
// sits in a fixed 14 pixel square, which keeps the chip as low as its text line.
QPushButton* removeButton(const QString& id, const QString& help, QWidget* parent, const QColor& color) {
    auto* b = new QPushButton(parent);
    b->setFlat(true);
    b->setIcon(Symbols::icon("xmark", color, 8));
    b->setIconSize(QSize(8, 8));
    b->setFixedSize(14, 14);
    Style::identifyIconOnly(b, id, help);
    return b;
}

// Builds a rounded label with a remove button and hands that button back through `remove`, so the
// caller decides what a click does. `id` must be unique in the view, as it names the chip and,
// with "-remove" added, its button.
QWidget* chip(const QString& id, const QString& text, const QColor& color, QWidget* parent, QPushButton** remove) {
    auto* c = new QWidget(parent);
    c->setObjectName(id);
    // A plain QWidget paints a style sheet background only with this attribute set. The selector
    // names the chip's own id so that the label and button inside don't take the background too.
    c->setAttribute(Qt::WA_StyledBackground);
    c->setStyleSheet(
        QStringLiteral("QWidget#%1 { background: %2; border-radius: 9px; }").arg(id, Style::css(faded(color, 0.16))));
    auto* h = new QHBoxLayout(c);
    h->setContentsMargins(8, 2, 6, 2);
    h->setSpacing(3);
    auto* label = new QLabel(text, c);
    QFont f = Style::font(11);
    f.setWeight(QFont::Medium);
    label->setFont(f);
    Style::tint(label, color);
    *remove = removeButton(id + QStringLiteral("-remove"), ChatView::tr("Remove"), c, color);
    h->addWidget(label);
    h->addWidget(*remove);
    return c;
}

// The border drawn over the whole chat while a file is dragged over it.
class DropBorder final : public QWidget {
public:
    // Sits above the other widgets, so mouse events must pass through it. It hides itself here
    // because a child that was never hidden would appear together with its parent.
    explicit DropBorder(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("chat-drop-border"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Style::color(SemanticColor::accent), 2.5));
        painter.setBrush(Qt::NoBrush);
        // The inset keeps the thick pen inside the widget, since half its width falls outside the
        // path: 6 minus 1.25 leaves 4.75 pixels clear at the edge. Without it the sides would be
        // cut off.
        painter.drawRoundedRect(QRectF(rect()).adjusted(6, 6, -6, -6), 12, 12);
    }
};

}  // namespace

// One set of hooks for the whole process, created on first use. Views copy it when they get their
// first session, so a hook registered later does not reach a view that already has one.
ChatAnswerActions::Hooks& ChatView::answerHooks() {
    static ChatAnswerActions::Hooks hooks;
    return hooks;
}

// Must run before the first chat gets its session, because openDocument is copied from the shared
// hooks at that point. Staged copies are removed here, before this registration can produce a chat
// view.
void ChatView::registerView(std::function<void(const std::string& docId)> openDocument) {
    ChatViewModel::removeStagedCopies();
    answerHooks().openDocument = std::move(openDocument);
    SourceSheets::registerViews();
    ViewRegistry::shared().add(QStringLiteral("chat"), [](const ViewContext& context) -> QWidget* {
        // Passed on as a factory, not as finished services: the view calls it when its first
        // session arrives, with the window state it was made for.
        auto services = [](MainViewState* windowState) {
            ChatViewModel::Services s{ChatStore::shared(),       KnowledgeBaseManager::shared(),
                                      SettingsStore::standard(), NotificationCenter::shared(),
                                      KBFortschritt::shared(),   ModelLoadIndicator::shared()};
            s.windowState = windowState;
            return s;
        };
        return new ChatView(services, context.windowState, context.openLink, context.parent);
    });
}

// Makes just the parts that work without a session: the empty layout, the drop border and the stop
// shortcut. model_, answers_ and the widgets of build() stay null until showSession, so handlers
// that Qt may call earlier have to check model_.
ChatView::ChatView(ServicesFactory services, MainViewState* windowState, std::function<bool(const QString&)> openLink,
                   QWidget* parent)
    : QWidget(parent), services_(std::move(services)), windowState_(windowState), openLink_(std::move(openLink)) {
    setAcceptDrops(true);
    setAutoFillBackground(true);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    // Not put in the layout, since it covers the other widgets instead of taking a place among
    // them. resizeEvent and setDropTargeted set its geometry by hand.
    dropBorder_ = new DropBorder(this);
    // Esc stops the running answer, streamed or not; only while one runs, so Esc keeps its
    // other meanings the rest of the time.
    stopShortcut_ = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Limits Esc to the time when the focus is in this chat or one of its children, so another
    // view in the same window keeps the key.
    stopShortcut_->setContext(Qt::WidgetWithChildrenShortcut);
    stopShortcut_->setEnabled(false);
    connect(stopShortcut_, &QShortcut::activated, this, [this] {
        // Checked again although follow() switches the shortcut on and off, as the answer may have
        // ended since the last follow().
        if (model_ && model_->isAnsweringHere()) model_->cancelAnswer();
    });
}

ChatView::~ChatView() = default;

// Picks up the ids the host sets with setProperty. The flag merges changes: setting sessionId and
// then projectId in one go queues a single adoptProperties, which runs once control is back in the
// event loop and sees both values.
bool ChatView::event(QEvent* event) {
    if (event->type() == QEvent::DynamicPropertyChange && !adoptQueued_) {
        // The host sets both ids one after the other: take them together.
        adoptQueued_ = true;
        // With `this` as context the call is dropped if the view is destroyed before the timer
        // fires.
        QTimer::singleShot(0, this, [this] { adoptProperties(); });
    }
    return QWidget::event(event);
}

// The flag is cleared before the ids are read, so a change made while the session is being shown
// queues another pass. A property that was never set reads as an empty string; without a session
// id nothing happens, while an empty project id is passed on.
void ChatView::adoptProperties() {
    adoptQueued_ = false;
    const std::string session = property("sessionId").toString().toStdString();
    const std::string project = property("projectId").toString().toStdString();
    if (!session.empty()) showSession(session, project);
}

// The first call builds everything; later ones keep the widgets and point the existing model at
// the other session. Nothing is redrawn directly in that case, the refresh comes through the
// model's changed signal.
void ChatView::showSession(const std::string& sessionId, const std::string& projectId) {
    if (model_) {
        // The open mail belongs to a citation of the session being left. When just the project
        // changes, the session id is equal and the mail stays open.
        if (sessionId != model_->sessionId()) closeMail();
        model_->showSession(sessionId, projectId);
        return;
    }
    model_ = std::make_unique<ChatViewModel>(services_(windowState_), sessionId, projectId);
    // A copy, so the openLink set below, which captures this view, does not end up in the hooks
    // shared by the other chats.
    auto hooks = answerHooks();
    hooks.openLink = [this](const QString& url) {
        activateLink(url);
        // Reports the link as handled in every case, even when activateLink opened nothing.
        return true;
    };
    answers_ = std::make_unique<ChatAnswerActions>(*model_, std::move(hooks));
    connect(answers_.get(), &ChatAnswerActions::previewRequested, this, &ChatView::presentPreview);
    connect(answers_.get(), &ChatAnswerActions::inspectionRequested, this, &ChatView::presentInspection);
    connect(answers_.get(), &ChatAnswerActions::typvorschlagRequested, this, &ChatView::presentTypvorschlag);
    // Needs model_ and answers_, which the child widgets receive by reference. It must also come
    // before the changed connection and the follow() below, because follow() uses the widgets
    // without checking them.
    build();
    connect(model_.get(), &ChatViewModel::changed, this, &ChatView::follow);
    // If the view is already on screen, its showEvent ran before there was a model and will not
    // come again. If it is still hidden, showEvent makes this call later.
    if (isVisible()) model_->appear();
    follow();
}

// May come before the first session, hence the check. Qt also sends show and hide events when the
// window system restores or minimizes the window, so appear and disappear can alternate many times
// for one session.
void ChatView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (model_) model_->appear();
}

void ChatView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (model_) model_->disappear();
}

// Runs once, from the first showSession. The order of the addWidget calls is the order on screen
// from top to bottom. Content that changes is left out here and filled in by follow().
void ChatView::build() {
    // 1. The disclaimer.
    disclaimer_ = new QWidget(this);
    disclaimer_->setObjectName(QStringLiteral("chat-disclaimer"));
    disclaimer_->setAttribute(Qt::WA_StyledBackground);
    disclaimer_->setStyleSheet(QStringLiteral("QWidget#chat-disclaimer { background: %1; }")
                                   .arg(Style::css(faded(Style::color(SemanticColor::secondaryLabel), 0.08))));
    {
        auto* h = new QHBoxLayout(disclaimer_);
        h->setContentsMargins(16, 8, 16, 8);
        h->setSpacing(8);
        h->addWidget(symbolLabel("info.circle", Style::color(SemanticColor::secondaryLabel), 12, disclaimer_));
        auto* text = new QLabel(tr("The AI can make mistakes and only sees excerpts of the document store. Verify "
                                   "important information in the original documents."),
                                disclaimer_);
        text->setFont(Style::font(11));
        text->setWordWrap(true);
        Style::tint(text, Style::color(SemanticColor::secondaryLabel));
        h->addWidget(text, 1);
        auto* dismiss = new QPushButton(disclaimer_);
        dismiss->setFlat(true);
        dismiss->setIcon(Symbols::icon("xmark", Style::color(SemanticColor::secondaryLabel), 9));
        Style::identifyIconOnly(dismiss, QStringLiteral("chat-disclaimer-dismiss"), tr("Hide this notice"));
        // Only tells the model; the row goes away when follow() next reads disclaimerDismissed.
        // The other buttons of this view work the same way, so the widgets never run ahead of the
        // model.
        connect(dismiss, &QPushButton::clicked, this, [this] { model_->dismissDisclaimer(); });
        h->addWidget(dismiss);
    }
    layout_->addWidget(disclaimer_);

    // 2.-3. The list, an e-mail a citation shows beside it, and a divider.
    auto* conversation = new QWidget(this);
    conversation->setObjectName(QStringLiteral("chat-conversation"));
    conversationRow_ = new QHBoxLayout(conversation);
    conversationRow_->setContentsMargins(0, 0, 0, 0);
    conversationRow_->setSpacing(0);
    list_ = new ChatMessageList(*model_, *answers_, conversation);
    conversationRow_->addWidget(list_, 1);
    layout_->addWidget(conversation, 1);
    layout_->addWidget(Style::divider(this));

    // 4. The hint line: plain or linked, or the indexing progress.
    hintRow_ = captionRow(this, 8, &hintIcon_, &hint_);
    hintRow_->setObjectName(QStringLiteral("chat-hint"));
    hint_->setObjectName(QStringLiteral("chat-hint-text"));
    hint_->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // With external links on, QLabel would open them itself and not emit linkActivated, and
    // activateLink would be bypassed.
    hint_->setOpenExternalLinks(false);
    connect(hint_, &QLabel::linkActivated, this, &ChatView::activateLink);
    layout_->addWidget(hintRow_);
    indexingRow_ = new QWidget(this);
    {
        auto* h = new QHBoxLayout(indexingRow_);
        h->setContentsMargins(16, 8, 16, 0);
        h->setSpacing(8);
        auto* spinner = new QProgressBar(indexingRow_);
        // An equal minimum and maximum of 0 makes QProgressBar show a busy animation instead of a
        // percentage.
        spinner->setRange(0, 0);
        spinner->setFixedSize(16, 16);
        spinner->setTextVisible(false);
        auto* text = new IndexingHintText(model_->progress(), indexingRow_);
        text->setFont(Style::font(11));
        Style::tint(text, Style::color(SemanticColor::secondaryLabel));
        h->addWidget(spinner);
        h->addWidget(text, 1);
    }
    layout_->addWidget(indexingRow_);

    // 5.-7. Chips.
    focusChips_ = new QWidget(this);
    focusChips_->setObjectName(QStringLiteral("chat-focus-chips"));
    focusChips_->setToolTip(
        tr("Answers only search the pinned documents – remove the chips to ask the whole knowledge store."));
    // A layout created with a widget as its parent installs itself there, so the result needs no
    // variable. followChips casts it back to QHBoxLayout; another layout type here would break
    // that cast.
    new QHBoxLayout(focusChips_);
    focusChips_->layout()->setContentsMargins(16, 6, 16, 0);
    focusChips_->layout()->setSpacing(6);
    layout_->addWidget(focusChips_);
    tagChips_ = new QWidget(this);
    tagChips_->setObjectName(QStringLiteral("chat-tag-chips"));
    new QHBoxLayout(tagChips_);
    tagChips_->layout()->setContentsMargins(16, 6, 16, 0);
    tagChips_->layout()->setSpacing(6);
    layout_->addWidget(tagChips_);
    attachmentChip_ = new QWidget(this);
    attachmentChip_->setObjectName(QStringLiteral("chat-attachment-chip"));
    new QVBoxLayout(attachmentChip_);
    attachmentChip_->layout()->setContentsMargins(16, 8, 16, 0);
    attachmentChip_->layout()->setSpacing(6);
    layout_->addWidget(attachmentChip_);

    // 8.-9. Notices.
    attachmentNotice_ = new QLabel(this);
    attachmentNotice_->setObjectName(QStringLiteral("chat-attachment-notice"));
    attachmentNotice_->setFont(Style::font(11));
    attachmentNotice_->setWordWrap(true);
    attachmentNotice_->setContentsMargins(16, 6, 16, 0);
    Style::tint(attachmentNotice_, Style::color(SemanticColor::systemRed));
    attachmentNotice_->hide();
    layout_->addWidget(attachmentNotice_);
    dictationError_ = new QLabel(this);
    dictationError_->setObjectName(QStringLiteral("chat-dictation-error"));
    dictationError_->setFont(Style::font(11));
    dictationError_->setContentsMargins(16, 6, 16, 0);
    Style::tint(dictationError_, Style::color(SemanticColor::systemRed));
    layout_->addWidget(dictationError_);
    QLabel* busyIcon = nullptr;
    auto* busyRow = captionRow(this, 6, &busyIcon, &busyElsewhere_);
    // follow() finds this row by its name, because busyElsewhere_ is just the text label and
    // hiding that would leave the hourglass standing. The name must be the same in both places, as
    // the lookup result is used unchecked.
    busyRow->setObjectName(QStringLiteral("chat-busy-elsewhere"));
    busyIcon->setPixmap(Symbols::pixmap("hourglass", Style::color(SemanticColor::secondaryLabel), 12));
    busyElsewhere_->setText(tr("An answer is running in another chat – send when it is done."));
    layout_->addWidget(busyRow);

    // 10. The input row.
    input_ = new ChatInputRow(*model_, this);
    layout_->addWidget(input_);
}

// Shows the target the answer actions hold at the moment of the signal, and does nothing if there
// is none. Mail goes into the pane beside the list, a PDF into its own sheet, and every other kind
// into the question and answer sheet.
void ChatView::presentPreview() {
    const auto target = answers_->previewTarget();
    if (!target) return;
    if (target->kind == SourcePreviewTarget::Kind::mail) {
        showMail(*target);
        return;
    }
    QDialog* sheet = nullptr;
    if (target->kind == SourcePreviewTarget::Kind::pdf)
        sheet =
            new SourcePDFSheet(target->url, QString::fromStdString(target->title), target->page, target->docId, this);
    else
        sheet = new SourceQASheet(SourceQAView::reader(model_->manager().store()), target->docId,
                                  QString::fromStdString(target->question), model_->worker(), this);
    // open() returns at once, so the sheet has to live on the heap and delete itself on closing.
    // The finished connection clears the target then, however the dialog was closed.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(sheet, &QDialog::finished, answers_.get(), &ChatAnswerActions::clearPreview);
    sheet->open();
}

// Shows one mail at a time: an earlier pane is removed first, then a vertical line and the new
// pane are added to the right of the list.
void ChatView::showMail(const SourcePreviewTarget& target) {
    closeMail();
    auto* list = list_->parentWidget();
    auto* line = Style::divider(list);
    // Frees the divider's height so it can stretch as a vertical line: this call sets minimum and
    // maximum to the largest size, and the next one takes the minimum back to 0. The width is then
    // fixed at 1 instead.
    line->setFixedHeight(QWIDGETSIZE_MAX);
    line->setMinimumHeight(0);
    line->setFixedWidth(1);
    mailDivider_ = line;
    mail_ = new SourceMailView(QString::fromStdString(target.title), target.sections, target.citedSection, list);
    // Beside the conversation, which keeps the larger part.
    mail_->setMinimumWidth(260);
    mail_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    conversationRow_->addWidget(mailDivider_);
    conversationRow_->addWidget(mail_, 0);
    // Clearing the target is done here and not in closeMail, since showMail calls closeMail first,
    // when the target held is already the one about to be shown.
    connect(mail_, &SourceMailView::closeRequested, this, [this] {
        closeMail();
        answers_->clearPreview();
    });
    fitMail();
    mail_->show();
}

// May be called with no mail open. Deletion is deferred because the call can come from the pane's
// own closeRequested signal, and deleting the sender while it emits would crash. The pointers are
// cleared at once, so fitMail skips the pane on its way out.
void ChatView::closeMail() {
    if (mail_) mail_->deleteLater();
    if (mailDivider_) mailDivider_->deleteLater();
    mail_ = nullptr;
    mailDivider_ = nullptr;
}

void ChatView::fitMail() {
    // Two fifths of the chat, held between 260 and 460: a width of 1000 gives 400, 500 gives 260
    // instead of 200, and 1500 gives 460 instead of 600. Multiplying first matters, as 2 / 5 in
    // integers is 0.
    if (mail_) mail_->setFixedWidth(std::clamp(width() * 2 / 5, 260, 460));
}

void ChatView::presentInspection() {
    const auto entries = answers_->contextInspection();
    if (!entries) return;
    auto* sheet = new ContextInspectorSheet(*entries, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(sheet, &QDialog::finished, answers_.get(), &ChatAnswerActions::clearInspection);
    sheet->open();
}

// The sheet's content comes from the view registry, so without a registered view under that name
// nothing opens.
void ChatView::presentTypvorschlag() {
    const auto proposal = answers_->typvorschlag();
    const QString view = QString::fromLatin1(ChatAnswerActions::typeSheetView);
    if (!proposal || !ViewRegistry::shared().contains(view)) return;
    auto* sheet = new QDialog(this);
    // The proposal travels as dynamic properties on the dialog, the data as dumped text. They are
    // set before the view is made so that it can read them from the start.
    sheet->setProperty("typvorschlagId", QString::fromStdString(proposal->id));
    sheet->setProperty("daten", QString::fromStdString(proposal->daten.dump()));
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(ViewRegistry::shared().make(view, ViewContext{sheet, windowState_}), 1);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(sheet, &QDialog::finished, answers_.get(), &ChatAnswerActions::clearTypvorschlag);
    sheet->open();
}

// The host's handler gets the link first and ends the matter by returning true; it may also be
// unset. What it declines goes to the desktop only for http and https, so a file: or mailto: link
// does nothing here.
void ChatView::activateLink(const QString& url) {
    if (openLink_ && openLink_(url)) return;
    const QUrl link(url);
    if (link.scheme() == QLatin1String("http") || link.scheme() == QLatin1String("https"))
        QDesktopServices::openUrl(link);
}

// Brings all widgets in line with the model and runs on every change, so it must be repeatable and
// cheap. That is why followChips and followAttachment compare a signature before they rebuild
// anything.
void ChatView::follow() {
    if (!model_) return;
    disclaimer_->setVisible(!model_->disclaimerDismissed());
    list_->follow();
    followHint();
    followChips();
    followAttachment();
    const auto& notice = model_->attachmentNotice();
    attachmentNotice_->setVisible(notice.has_value());
    if (notice) attachmentNotice_->setText(*notice);
    const auto error = model_->dictationError();
    dictationError_->setVisible(error.has_value());
    if (error) dictationError_->setText(*error);
    findChild<QWidget*>(QStringLiteral("chat-busy-elsewhere"))->setVisible(model_->showsBusyElsewhere());
    input_->follow();
    // Enabled just while an answer runs in this chat. Left on, the shortcut would swallow Esc even
    // with nothing to stop.
    stopShortcut_->setEnabled(model_->isAnsweringHere());
}

// At most one of the two rows is visible: the spinner row while indexing, the text row for the
// other hints, neither for none. The hidden row keeps its old text until it is needed again.
void ChatView::followHint() {
    using Kind = ChatViewModel::HintKind;
    const auto hint = model_->hint();
    indexingRow_->setVisible(hint.kind == Kind::indexing);
    const bool line = hint.kind != Kind::none && hint.kind != Kind::indexing;
    hintRow_->setVisible(line);
    if (!line) return;
    hintIcon_->setPixmap(Symbols::pixmap(hint.symbol, Style::color(SemanticColor::secondaryLabel), 12));
    // Only the linked hint is read as Markdown; the others show their characters as they are.
    hint_->setTextFormat(hint.kind == Kind::emptyStoreLinked ? Qt::MarkdownText : Qt::PlainText);
    hint_->setText(hint.text);
}

// Rebuilds both chip rows, but only if their content changed; otherwise each model change would
// replace the buttons, even one being pressed.
void ChatView::followChips() {
    // Everything a chip shows must be part of this text, or a change to it would not be drawn.
    // Document 7 named a.pdf and tag 3 named Tax in #ff0000 give "f7:a.pdf|t3:Tax#ff0000|"; a tag
    // that can't be found adds "t3:-|", so its chip appears once it can.
    std::string signature;
    for (const auto& d : model_->focusDocs()) signature += "f" + d.id + ":" + d.filename + "|";
    for (const auto& id : model_->chatTagFilter()) {
        auto tag = model_->chatTag(id);
        signature += "t" + id + ":" + (tag ? tag->name + tag->colorHex.value_or("") : std::string("-")) + "|";
    }
    if (signature == chipsSignature_) return;
    chipsSignature_ = signature;
    for (QWidget* row : {focusChips_, tagChips_}) {
        // takeAt hands the layout item to the caller but leaves its widget alive under the parent,
        // so both have to be disposed of. The stretch at the end is an item without a widget.
        while (auto* item = row->layout()->takeAt(0)) {
            if (item->widget()) Style::discard(item->widget());
            delete item;
        }
    }
    const QColor accent = Style::color(SemanticColor::accent);
    auto* focus = static_cast<QHBoxLayout*>(focusChips_->layout());
    focus->addWidget(
        symbolLabel("doc.text.magnifyingglass", Style::color(SemanticColor::secondaryLabel), 10, focusChips_));
    for (const auto& d : model_->focusDocs()) {
        QPushButton* remove = nullptr;
        focus->addWidget(
            chip(QStringLiteral("chat-focus-chip-") + q(d.id), shownName(d.filename), accent, focusChips_, &remove));
        // The handler needs its own copy, because `d` is a reference that ends with the loop while
        // the button lives on.
        const std::string id = d.id;
        connect(remove, &QPushButton::clicked, this, [this, id] { model_->removeFocusDoc(id); });
    }
    focus->addStretch();
    focusChips_->setVisible(!model_->focusDocs().empty());

    auto* tags = static_cast<QHBoxLayout*>(tagChips_->layout());
    tags->addWidget(symbolLabel("tag.fill", Style::color(SemanticColor::secondaryLabel), 10, tagChips_));
    for (const auto& id : model_->chatTagFilter()) {
        const auto tag = model_->chatTag(id);
        if (!tag) continue;
        QColor color = tag->colorHex ? QColor(q(*tag->colorHex)) : QColor();
        // Covers a tag without a colour as well as a colour text that QColor can't read.
        if (!color.isValid()) color = Style::color(SemanticColor::secondaryLabel);
        QPushButton* remove = nullptr;
        tags->addWidget(chip(QStringLiteral("chat-tag-chip-") + q(id), shownName(tag->name, givenname::NameKind::tag),
                             color, tagChips_, &remove));
        connect(remove, &QPushButton::clicked, this, [this, id] { model_->toggleTag(id); });
    }
    tags->addStretch();
    tagChips_->setVisible(!model_->chatTagFilter().empty());
}

// Shows the pending photo or document with a remove button and the hints that go with it. As with
// the chips, the content is rebuilt only when the signature changes; visibility is set every time.
void ChatView::followAttachment() {
    const auto& image = model_->pendingImage();
    const auto& document = model_->pendingAttachment();
    const std::string signature = std::string(image ? "i" + std::to_string(image->size()) : "") +
                                  (document ? "d" + document->string() : "") +
                                  (model_->pendingImageNeedsVisionHint() ? "v" : "");
    attachmentChip_->setVisible(image || document);
    if (signature == attachmentSignature_) return;
    attachmentSignature_ = signature;
    auto* v = static_cast<QVBoxLayout*>(attachmentChip_->layout());
    while (auto* item = v->takeAt(0)) {
        if (item->widget()) Style::discard(item->widget());
        // The row of the last build is a nested layout. Deleting it would not delete the widgets
        // it arranged, so they are taken out one by one first.
        if (item->layout()) {
            while (auto* inner = item->layout()->takeAt(0)) {
                if (inner->widget()) Style::discard(inner->widget());
                delete inner;
            }
        }
        delete item;
    }
    if (!image && !document) return;
    const QColor secondary = Style::color(SemanticColor::secondaryLabel);
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    if (image) {
        const QImage preview = ChatViewModel::previewOf(*image);
        // A photo that gives no preview gets neither thumbnail nor caption, but the remove button
        // below is still added, so the user can get rid of it.
        if (!preview.isNull()) {
            auto* thumb = new QLabel(attachmentChip_);
            thumb->setObjectName(QStringLiteral("chat-photo-preview"));
            QPixmap pix(44, 44);
            // A new pixmap has undefined content. The transparent fill is what shows at the four
            // corners the rounded clip leaves unpainted.
            pix.fill(Qt::transparent);
            {
                // The block ends the painter before the pixmap is handed to the label, as a pixmap
                // should not be copied while it is being painted on.
                QPainter painter(&pix);
                painter.setRenderHint(QPainter::Antialiasing);
                QPainterPath clip;
                clip.addRoundedRect(QRectF(0, 0, 44, 44), 6, 6);
                painter.setClipPath(clip);
                painter.drawImage(QRect(0, 0, 44, 44),
                                  preview.scaled(44, 44, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
            }
            thumb->setPixmap(pix);
            auto* attached = new QLabel(tr("Photo attached"), attachmentChip_);
            attached->setObjectName(QStringLiteral("chat-photo-attached"));
            attached->setFont(Style::font(11));
            Style::tint(attached, secondary);
            row->addWidget(thumb);
            row->addWidget(attached);
        }
    }
    if (document) {
        row->addWidget(symbolLabel("doc.richtext", secondary, 12, attachmentChip_));
        auto* name = new QLabel(q(document->filename().string()), attachmentChip_);
        name->setObjectName(QStringLiteral("chat-attachment-name"));
        name->setFont(Style::font(11));
        Style::tint(name, secondary);
        row->addWidget(name);
    }
    auto* remove = new QPushButton(attachmentChip_);
    remove->setFlat(true);
    remove->setIcon(Symbols::icon("xmark.circle.fill", secondary, 14));
    Style::identifyIconOnly(remove, QStringLiteral("chat-remove-photo"), tr("Remove photo"));
    connect(remove, &QPushButton::clicked, this, [this] { model_->removeAttachment(); });
    row->addWidget(remove);
    row->addStretch();
    // The row has no parent widget until this call, which is why its widgets were given
    // attachmentChip_ as their parent when they were created.
    v->addLayout(row);
    if (model_->showsTableHint()) {
        auto* table = new QLabel(tr("Send without a question and the data will be read out as a table · “/extract” "
                                    "forces it, “/extract Invoice” with a document type"),
                                 attachmentChip_);
        table->setObjectName(QStringLiteral("chat-table-hint"));
        table->setFont(Style::font(11));
        table->setWordWrap(true);
        Style::tint(table, secondary);
        v->addWidget(table);
    }
    if (model_->pendingImageNeedsVisionHint()) {
        auto* vision = new QLabel(tr("The selected AI model can't see images. Only the text that recognition finds "
                                     "in the photo will be used."),
                                  attachmentChip_);
        vision->setObjectName(QStringLiteral("chat-vision-hint"));
        vision->setFont(Style::font(11));
        vision->setWordWrap(true);
        Style::tint(vision, Style::color(SemanticColor::systemOrange));
        v->addWidget(vision);
    }
}

// ---- Drop ----

void ChatView::dragEnterEvent(QDragEnterEvent* event) {
    if (!model_ || !event->mimeData()->hasUrls()) return;
    bool local = false;
    for (const auto& url : event->mimeData()->urls()) local = local || url.isLocalFile();
    if (!local) return;
    setDropTargeted(true);
    event->acceptProposedAction();
}

void ChatView::dragLeaveEvent(QDragLeaveEvent* event) {
    setDropTargeted(false);
    QWidget::dragLeaveEvent(event);
}

void ChatView::dropEvent(QDropEvent* event) {
    // Qt sends no leave event after a drop, so the border has to be taken away here, before the
    // early return.
    setDropTargeted(false);
    if (!model_) return;
    // Items that are not local files keep their place as empty entries: a file, a web link and a
    // file become path, nothing, path. The model thus sees the whole drop and decides whether to
    // take it.
    std::vector<std::optional<std::filesystem::path>> items;
    for (const auto& url : event->mimeData()->urls())
        items.push_back(url.isLocalFile() ? std::optional<std::filesystem::path>(url.toLocalFile().toStdString())
                                          : std::nullopt);
    if (model_->handleDrop(items))
        event->acceptProposedAction();
    else
        event->ignore();
}

// The border and the mail pane get their size by hand, from the view's size, so both must be
// updated whenever it changes.
void ChatView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    dropBorder_->setGeometry(rect());
    fitMail();
}

void ChatView::setDropTargeted(bool targeted) {
    dropTargeted_ = targeted;
    dropBorder_->setGeometry(rect());
    dropBorder_->setVisible(targeted);
    // The widgets from build() were created after the border and therefore lie above it; without
    // raising it they would cover it.
    dropBorder_->raise();
}

}  // namespace kelvane
