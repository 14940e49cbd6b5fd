/*
 * Draws one chat message from a copy of its record and routes clicks to the shared
 * ChatAnswerActions. The bubble's constructor stacks marks, image, attachment, text and action
 * row, and leaves out the parts the message lacks. Answer text is split into blocks, and its
 * citation links and the source chips both end in clickCitation(). State such as "filing" or
 * "filed" is read while the widgets are built, so a change shows only once the bubble is built
 * anew. The actions object is held by reference and has to outlive the widgets here.
 */
#include "Kelvane/chat/ui/ChatMessageBubble.h"

#include "Kelvane/chat/ui/ChatBildVorschau.h"
#include "Kelvane/chat/ui/ChatKontextMarken.h"
#include "Kelvane/chat/ui/ChatKontextMenue.h"
#include "Kelvane/chat/ui/ChatMessageList.h"
#include "Kelvane/chat/ui/ChatViewModel.h"
#include "Kelvane/chat/ui/UncitedSources.h"
#include "Kelvane/ui/ProjectIconView.h"
#include "Kelvane/ui/ShownName.h"
#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/WrapAnywhere.h"
#include "Kelvane/ui/Symbols.h"
#include "KelvaneCore/answers/Antwortblock.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "KelvaneCore/views/HexColor.h"
#include "content/defaults/LocalizedContent.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

namespace kelvane {

namespace {

// Scales the alpha the colour already has instead of replacing it: a colour at alpha 0.5 faded by
// 0.4 ends at 0.2.
QColor faded(QColor c, double opacity) {
    c.setAlphaF(static_cast<float>(c.alphaF() * opacity));
    return c;
}

QLabel* symbolLabel(std::string_view symbol, const QColor& tint, int size, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(Symbols::pixmap(symbol, tint, size));
    // A pixmap does not tell which symbol it came from, so the name is kept as a property. The
    // length is passed along because a string_view need not end in a null.
    label->setProperty("symbol", QString::fromUtf8(symbol.data(), static_cast<qsizetype>(symbol.size())));
    return label;
}

// A small capsule button of the action row; the save buttons in the accent colour, the
// trace and context ones quieter.
QPushButton* capsule(const QString& objectName, const QString& text, std::string_view symbol, bool loud,
                     const QString& help, QWidget* parent) {
    const QColor ink = Style::color(loud ? SemanticColor::accent : SemanticColor::secondaryLabel);
    auto* button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setIcon(Symbols::icon(symbol, ink, loud ? 10 : 9));
    QFont font = Style::font(loud ? 10 : 9);
    font.setWeight(loud ? QFont::Medium : QFont::DemiBold);
    button->setFont(font);
    button->setToolTip(help);
    button->setProperty("symbol", QString::fromUtf8(symbol.data(), static_cast<qsizetype>(symbol.size())));
    // The selector uses the object name, which keeps the style to this button. The background is
    // the ink colour itself at 0.15 of its alpha, so text and capsule match in both variants.
    button->setStyleSheet(QStringLiteral("QPushButton#%1 { background: %2; color: %3; border: none; border-radius: "
                                         "9px; padding: 3px 8px; }")
                              .arg(objectName, Style::css(faded(ink, 0.15)), Style::css(ink)));
    return button;
}

}  // namespace

// ---- Chips ----

SourceChip::SourceChip(ChatAnswerActions& actions, RAGSource source, int number, std::string messageId, QWidget* parent)
    : QPushButton(parent), source_(std::move(source)), number_(number), kind_(actions.chipKind(source_)) {
    // kind_ is worked out from source_, not from the parameter, which has been moved from by then.
    // This relies on source_ being declared before kind_ in the class.
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    setProperty("number", number_);
    const auto project = actions.chipProject(source_);
    // The grey fill is the fallback: it stays when there is no project, when the project has no
    // colour, or when its hex text cannot be parsed.
    fill_ = faded(Style::color(SemanticColor::secondaryLabel), 0.15);
    if (project && project->colorHex)
        if (auto colour = colorFromHex(*project->colorHex))
            fill_ = faded(QColor::fromRgbF(static_cast<float>(colour->red), static_cast<float>(colour->green),
                                           static_cast<float>(colour->blue)),
                          0.14);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 3, 8, 3);
    row->setSpacing(4);
    auto* numberLabel = new QLabel(tr("[%1]").arg(number_), this);
    QFont digits = Style::font(10);
    numberLabel->setFont(digits);
    row->addWidget(numberLabel);
    if (project) {
        hasIcon_ = true;
        row->addWidget(new ProjectIconView(*project, 11, this));
    }
    label_ = new QLabel(ChatAnswerRules::sourceLabel(source_), this);
    label_->setObjectName(QStringLiteral("chat-source-label"));
    // Plain text, so a source name holding markup characters is shown as written.
    label_->setTextFormat(Qt::PlainText);
    label_->setFont(Style::font(10));
    row->addWidget(label_);
    row->addWidget(symbolLabel("magnifyingglass", Style::color(SemanticColor::secondaryLabel), 8, this));
    // The labels and the icon lie on top of the button. Made transparent for the mouse, they leave
    // clicks and hovering to the button itself. The loop has to run after the last child is made,
    // since it finds only those that exist.
    for (auto* child : findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Question-and-answer chips get no object name, so a search for "chat-source" finds only the
    // other kinds.
    setObjectName(kind_ == ChatAnswerActions::ChipKind::qa ? QString() : QStringLiteral("chat-source"));
    switch (kind_) {
        case ChatAnswerActions::ChipKind::qa: setToolTip(tr("Show question and answer")); break;
        case ChatAnswerActions::ChipKind::pdf: setToolTip(tr("Open the source at the cited page")); break;
        case ChatAnswerActions::ChipKind::mail: setToolTip(tr("Show the e-mail beside the chat")); break;
        case ChatAnswerActions::ChipKind::document: setToolTip(tr("Open the source")); break;
    }
    setAttribute(Qt::WA_StyledBackground);
    // In a Qt style sheet the "::" of a namespaced class is written "--", hence the second
    // selector. Matching by class also covers the chips without an object name.
    setStyleSheet(
        QStringLiteral("SourceChip, kelvane--SourceChip { background: %1; border: none; border-radius: 9px; }")
            .arg(Style::css(fill_)));
    // A QPushButton takes its size hint from its own text and icon, both empty here, not from a
    // layout inside it. Without this minimum the chip could shrink below its labels. It is
    // measured once, so a label changed later would not widen the chip.
    setMinimumSize(row->sizeHint());
    // The click works on copies of the source, number and id. With a message id it goes through
    // the citation, addressed by number; without one the source itself is opened.
    connect(this, &QPushButton::clicked, this, [&actions, source = source_, number, messageId = std::move(messageId)] {
        if (messageId.empty())
            actions.clickChip(source);
        else
            actions.clickCitation(messageId, static_cast<std::size_t>(number));
    });
}

QString SourceChip::label() const {
    return label_->text();
}

// There are three outcomes: a plain row of chips when the text cites sources, nullptr when it
// cites but no chip results, and the folded UncitedSources when it cites nothing. Callers have to
// check for nullptr.
QWidget* makeSourceChips(ChatAnswerActions& actions, const std::vector<RAGSource>& sources,
                         const std::string& answerText, QWidget* parent, const std::string& messageId) {
    const auto cited = ChatAnswerRules::citedIndices(answerText);
    const auto offsets = ChatAnswerRules::chipOffsets(sources.size(), cited);
    // A factory rather than a finished row, because UncitedSources is handed the function itself.
    // It captures the sources, offsets and texts by value, so it can still run after this function
    // has returned; only the actions are held by reference.
    auto row = [&actions, sources, offsets, messageId, answerText](QWidget* into) {
        auto* box = new QWidget(into);
        box->setObjectName(QStringLiteral("chat-source-chips"));
        auto* h = new QHBoxLayout(box);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(6);
        for (const std::size_t offset : offsets) {
            RAGSource shown = sources[offset];
            // Offsets count from 0 and citation numbers from 1: offset 2 is the chip "[3]". The
            // page is set on the local copy, so the list of sources keeps its own.
            if (!messageId.empty()) shown.page = actions.chipPage(messageId, answerText, offset + 1, shown);
            h->addWidget(new SourceChip(actions, std::move(shown), static_cast<int>(offset) + 1, messageId, box));
        }
        h->addStretch();
        return box;
    };
    if (!cited.empty()) {
        if (offsets.empty()) return nullptr;
        return row(parent);
    }
    return new UncitedSources(static_cast<int>(sources.size()), row, parent);
}

// ---- Bubble ----

ChatMessageBubble::ChatMessageBubble(ChatAnswerActions& actions, ChatMessage message, AfterHook after, QWidget* parent)
    : QWidget(parent), actions_(actions), message_(std::move(message)), after_(std::move(after)) {
    // The message id serves as object name, so the bubble of a given message can be looked up
    // among the list's children.
    setObjectName(QString::fromStdString(message_.id));
    const bool mine = message_.role == ChatRole::user;
    setProperty("role", mine ? QStringLiteral("user") : QStringLiteral("assistant"));
    const Qt::Alignment side = mine ? Qt::AlignRight : Qt::AlignLeft;
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);

    const auto marksOn = actions_.model().settings().object(SettingsKeys::chatShowContextMarks);
    // The marks are on by default: a setting that is absent or not a boolean counts as on, and
    // only a stored false turns them off. The order of the tests matters, as get<bool>() is
    // reached only for a real boolean.
    if ((!marksOn || !marksOn->is_boolean() || marksOn->get<bool>()) && ChatKontextMarken::hatMarken(message_))
        stack->addWidget(new ChatKontextMarken(message_, this), 0, side);
    if (const auto image = ChatBubbleImageCache::bubbleImage(message_))
        stack->addWidget(new ChatBildVorschau(*image, this), 0, side);
    if (message_.attachmentName) {
        const QColor secondary = Style::color(SemanticColor::secondaryLabel);
        auto* chip = new QWidget(this);
        chip->setObjectName(QStringLiteral("chat-attachment"));
        chip->setAttribute(Qt::WA_StyledBackground);
        chip->setStyleSheet(QStringLiteral("QWidget#chat-attachment { background: %1; border-radius: 9px; }")
                                .arg(Style::css(faded(secondary, 0.12))));
        auto* h = new QHBoxLayout(chip);
        h->setContentsMargins(8, 3, 8, 3);
        h->setSpacing(4);
        h->addWidget(symbolLabel("doc.richtext", secondary, 11, chip));
        auto* name = Style::label(QString::fromStdString(*message_.attachmentName), 11, SemanticColor::secondaryLabel,
                                  chip, false);
        name->setObjectName(QStringLiteral("chat-attachment-name"));
        // The file name is shown literally, even if it looks like markup.
        name->setTextFormat(Qt::PlainText);
        h->addWidget(name);
        stack->addWidget(chip, 0, side);
    }
    // The stretch factors 4 and 1 give the text about four fifths of the width: in a list 500
    // pixels wide, about 400 for the bubble and 100 left blank. The blank part is on the left for
    // the user and on the right for an answer.
    auto* line = new QHBoxLayout;
    if (mine) line->addStretch(1);
    line->addWidget(makeText(), 4);
    if (!mine) line->addStretch(1);
    stack->addLayout(line);
    if (QWidget* row = makeRow()) stack->addWidget(row, 0, side);

    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // A new menu is made for each request, so its labels and the disabled state of condensing
        // are current. popup() returns at once, so the menu cannot be deleted here; it deletes
        // itself on closing.
        QMenu* menu = makeMenu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(mapToGlobal(at));
    });
}

// The user's words go into one plain-text label, so markup typed by the user is not interpreted.
// An answer is split into blocks, and its text blocks are rendered from Markdown to rich text.
// Both start from the same shortened text.
QWidget* ChatMessageBubble::makeText() {
    const bool mine = message_.role == ChatRole::user;
    auto* bubble = new QWidget(this);
    bubble->setObjectName(QStringLiteral("chat-bubble"));
    bubble->setProperty("role", mine ? QStringLiteral("user") : QStringLiteral("assistant"));
    bubble->setAttribute(Qt::WA_StyledBackground);
    const QColor fill = mine ? faded(Style::color(SemanticColor::accent), 0.18)
                             : faded(Style::color(SemanticColor::quaternaryFill), 0.4);
    bubble->setStyleSheet(
        QStringLiteral("QWidget#chat-bubble { background: %1; border-radius: 12px; }").arg(Style::css(fill)));
    auto* h = new QHBoxLayout(bubble);
    h->setContentsMargins(12, 8, 12, 8);
    h->setSpacing(6);
    // A long text is shown by its start: the label lays out all it holds at every width.
    const auto shown = ChatAnswerRules::shownText(message_.text);
    auto textLabel = [bubble](const QString& text, Qt::TextFormat format) {
        auto* label = new QLabel(bubble);
        label->setObjectName(QStringLiteral("chat-text"));
        label->setTextFormat(format);
        // One long word wraps inside the bubble instead of widening the whole list.
        setWrappingAnywhere(*label, text, format == Qt::RichText);
        label->setWordWrap(true);
        // Links react to the mouse only in rich text; for plain text NoTextInteraction adds no
        // flag. Without LinksAccessibleByMouse the linkActivated handler further down would not be
        // reached by a click.
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard |
                                       (format == Qt::RichText ? Qt::LinksAccessibleByMouse : Qt::NoTextInteraction));
        // The label takes the width on offer but no more height than its hint, so spare height
        // does not open gaps inside the bubble.
        label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return label;
    };
    if (mine) {
        // The device icon appears only for messages that name one, and is kept at the top so that
        // it stays beside the first line of a long text.
        if (message_.device) {
            auto* device = symbolLabel(ChatAnswerRules::deviceSymbol(*message_.device),
                                       Style::color(SemanticColor::secondaryLabel), 11, bubble);
            device->setObjectName(QStringLiteral("chat-device"));
            device->setToolTip(tr("Question from %1").arg(QString::fromStdString(*message_.device)));
            h->addWidget(device, 0, Qt::AlignTop);
        }
        auto* column = new QVBoxLayout;
        column->setSpacing(6);
        column->addWidget(
            textLabel(QString::fromUtf8(shown.text.data(), static_cast<qsizetype>(shown.text.size())), Qt::PlainText));
        if (shown.shortened) column->addWidget(makeShortenedLine(shown.characters, bubble));
        h->addLayout(column, 1);
        return bubble;
    }
    auto* blocks = new QVBoxLayout;
    blocks->setSpacing(10);
    // The "[n]" of the text open their source as its chip does.
    const auto sources = ChatAnswerActions::sources(message_);
    // Only the shown start is split into blocks, which keeps their number down for a very long
    // answer. The blocks are added in text order. A block whose type matches none of the three
    // branches is left out.
    for (const auto& block : Antwortblock::zerlege(std::string(shown.text))) {
        if (const auto* text = std::get_if<Antwortblock::Text>(&block.inhalt)) {
            // Markdown is rendered first and the citations are linked in its result. Where sources
            // are not shown, a count of 0 is passed instead of the real number.
            auto* label = textLabel(
                ChatAnswerRules::linkCitations(ChatAnswerRules::renderMarkdown(QString::fromStdString(text->text)),
                                               actions_.showsSources() ? sources.size() : 0),
                Qt::RichText);
            // With external links opened by the label itself, QLabel would not emit linkActivated,
            // and citations could not be told from other links.
            label->setOpenExternalLinks(false);
            // The sources are captured by value, since the local list is gone by the time of a
            // click.
            connect(label, &QLabel::linkActivated, this, [this, sources](const QString& link) {
                if (const auto number = ChatAnswerRules::citationOf(link)) {
                    // A citation link ends here even when its number is too high. With three
                    // sources, "[4]" does nothing, but it is not handed to activateLink() as an
                    // ordinary link either.
                    if (*number <= sources.size()) actions_.clickCitation(message_.id, *number);
                    return;
                }
                actions_.activateLink(link);
            });
            blocks->addWidget(label);
        } else if (const auto* table = std::get_if<AntwortTabelle>(&block.inhalt)) {
            blocks->addWidget(new AntwortTabelleView(*table, after_, bubble));
        } else if (const auto* code = std::get_if<Antwortblock::Code>(&block.inhalt)) {
            blocks->addWidget(new AntwortCodeAnsicht(code->sprache, code->inhalt, after_, bubble));
        }
    }
    if (shown.shortened) blocks->addWidget(makeShortenedLine(shown.characters, bubble));
    // Independent of the shortening above: that concerns what the bubble shows, this the message
    // itself. An answer can carry both lines.
    if (ChatAnswerRules::cutOffAtLimit(message_)) {
        auto* cut =
            Style::label(ChatAnswerRules::cutOffLine(message_), 11, SemanticColor::secondaryLabel, bubble, false);
        cut->setObjectName(QStringLiteral("chat-cut-off"));
        cut->setWordWrap(true);
        blocks->addWidget(cut);
    }
    h->addLayout(blocks, 1);
    return bubble;
}

// Shared by both kinds of message. The count comes from shownText(), and the line is added only
// when that reports a shortened text.
QWidget* ChatMessageBubble::makeShortenedLine(std::size_t characters, QWidget* parent) {
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("chat-shortened"));
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(6);
    auto* line =
        Style::label(ChatAnswerRules::shortenedLine(characters), 11, SemanticColor::secondaryLabel, row, false);
    line->setObjectName(QStringLiteral("chat-shortened-line"));
    line->setWordWrap(true);
    h->addWidget(line, 1);
    // The copy takes the whole message, made from the stored text at the click.
    auto* copy = new KopierKnopf([this] { return QString::fromStdString(message_.text); }, tr("Copy whole message"),
                                 after_, row);
    copy->setObjectName(QStringLiteral("chat-copy-whole"));
    h->addWidget(copy, 0, Qt::AlignTop);
    return row;
}

// Adds what the message offers and counts it in items. The count decides at the end whether the
// row is kept; nullptr tells the constructor to add none. A new kind of button has to raise the
// count, or a row holding only that button is thrown away.
QWidget* ChatMessageBubble::makeRow() {
    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("chat-actions"));
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(6);
    // This holds back the mail draft alone; chips, saving and trace follow their own conditions.
    const bool noInformation = LocalizedContent::istKeineAuskunft(message_.text);
    int items = 0;
    // Chips count only if a widget came back, because makeSourceChips() may return nullptr for an
    // answer whose citations lead to no chip.
    if (actions_.showsChips(message_))
        if (QWidget* chips =
                makeSourceChips(actions_, ChatAnswerActions::sources(message_), message_.text, row, message_.id)) {
            h->addWidget(chips);
            ++items;
        }
    if (!noInformation && actions_.replyMail(message_)) {
        auto* mail = capsule(QStringLiteral("chat-mail-draft"), tr("Open Draft in Mail"), "envelope", true,
                             tr("Creates a reply draft in your mail program – you review and send it there."), row);
        connect(mail, &QPushButton::clicked, this, [this] { actions_.openMailDraft(message_); });
        h->addWidget(mail);
        ++items;
    }
    if (actions_.offersSaveForm(message_)) {
        // A filed form shows a line of text in place of the button, so it cannot be saved a second
        // time from here. Either way one widget is added, which is why the count is raised once
        // after both branches.
        if (actions_.isFiled(message_)) {
            auto* saved = new QWidget(row);
            saved->setObjectName(QStringLiteral("chat-saved-form"));
            auto* s = new QHBoxLayout(saved);
            s->setContentsMargins(0, 0, 0, 0);
            s->setSpacing(4);
            s->addWidget(symbolLabel("checkmark", Style::color(SemanticColor::secondaryLabel), 10, saved));
            // A photo the store held already was not saved again: said so, with the document that has it.
            const auto before = actions_.filedBefore(message_);
            const QString said =
                before ? tr("Already saved as \u201C%1\u201D").arg(shownName(*before)) : tr("Saved as document");
            auto* text = Style::label(said, 10, SemanticColor::secondaryLabel, saved, false);
            QFont medium = text->font();
            medium.setWeight(QFont::Medium);
            text->setFont(medium);
            s->addWidget(text);
            h->addWidget(saved);
        } else {
            auto* save = capsule(QStringLiteral("chat-save-form"), tr("Save as document"), "tray.and.arrow.down", true,
                                 tr("Stores the photo as a document here, with the header fields as custom fields "
                                    "and the table as rows."),
                                 row);
            // Disabled while the form is being filed, so a second click cannot start another save.
            save->setEnabled(!actions_.isFiling(message_));
            // Saving draws this answer anew, its button disabled while the form is filed.
            connect(save, &QPushButton::clicked, this, [this] { actions_.saveForm(message_); });
            h->addWidget(save);
        }
        ++items;
    }
    if (actions_.offersDocumentType(message_)) {
        auto* type = capsule(QStringLiteral("chat-save-doctype"), tr("Save as document type"), "doc.badge.plus", true,
                             tr("Keeps the recognized field names, so the next sheet of this kind comes out with the "
                                "same keys."),
                             row);
        connect(type, &QPushButton::clicked, this, [this] { actions_.proposeDocumentType(message_); });
        h->addWidget(type);
        ++items;
    }
    // The switch yields at most one of the two buttons, so trace and context inspection do not
    // appear side by side.
    switch (actions_.traceButton(message_)) {
        case ChatAnswerActions::TraceButton::trace: {
            auto* trace = capsule(QStringLiteral("chat-trace"), tr("Trace"), "waveform.path.ecg", false,
                                  tr("What happened behind this answer: retrieval with ranks, the prompt, the model "
                                     "call, citations"),
                                  row);
            connect(trace, &QPushButton::clicked, this, [this] { actions_.openTrace(message_); });
            h->addWidget(trace);
            ++items;
            break;
        }
        case ChatAnswerActions::TraceButton::context: {
            // This button has an icon only: text and help are left empty, and its wording is given
            // to identifyIconOnly() instead.
            auto* context = capsule(QStringLiteral("chat-context-inspect"), {}, "curlybraces", false, {}, row);
            Style::identifyIconOnly(context, QStringLiteral("chat-context-inspect"),
                                    tr("Show the context used for this answer"));
            connect(context, &QPushButton::clicked, this, [this] { actions_.inspectContext(message_); });
            h->addWidget(context);
            ++items;
            break;
        }
        case ChatAnswerActions::TraceButton::none: break;
    }
    // The row is already a child of the bubble, though in no layout yet. Left alive it would lie
    // over the bubble's top left corner, so it is deleted, which also takes it off its parent.
    if (items == 0) {
        delete row;
        return nullptr;
    }
    // The stretch takes up spare width, so the items sit together at the left of the row.
    h->addStretch();
    return row;
}

// The handlers capture a copy of the message and the actions, not the bubble. A menu given another
// parent therefore still works after the list has replaced this bubble. Whether an answer is
// running is read once, when the menu is made.
QMenu* ChatMessageBubble::makeMenu(QWidget* parent) {
    const ChatMessage m = message_;
    auto& actions = actions_;
    auto* menu = new ChatKontextMenue(
        m, actions.model().chat().isAnswering(), [&actions, m](bool on) { actions.setPinned(m, on); },
        [&actions, m](bool on) { actions.setExcluded(m, on); }, [&actions, m] { actions.compact(m); }, parent);
    if (ChatAnswerActions::hasTrace(m)) {
        menu->addSeparator();
        auto* trace = menu->addAction(Symbols::icon("waveform.path.ecg", Style::color(SemanticColor::label)),
                                      tr("Show Trace\u2026"));
        trace->setObjectName(QStringLiteral("chat-context-trace"));
        // The menu is the context object, so the connection ends with it.
        connect(trace, &QAction::triggered, menu, [&actions, m] { actions.openTrace(m); });
    }
    return menu;
}

}  // namespace kelvane
