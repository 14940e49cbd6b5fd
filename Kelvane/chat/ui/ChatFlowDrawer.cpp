/*
 * Explains the chat in six steps whose linked words lead to the matching settings, and scrolls to
 * a step when the shared settings state highlights it. The constructor wraps each step's view in a
 * highlight frame and remembers the frame by its step. A clicked link goes through handleLink to
 * open, which either jumps within the settings or brings up a project's settings tab through the
 * hooks. The way back is the backlink button, which asks the same state to jump to a step; the
 * drawer answers the state's highlight signal by scrolling after a short delay.
 */
#include "Kelvane/chat/ui/ChatFlowDrawer.h"

#include "Kelvane/chat/ui/ChatFlowIllustrations.h"
#include "Kelvane/chat/ui/SettingsHighlightFrame.h"
#include "Kelvane/settingsstate/SettingsWindowState.h"
#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace kelvane {
namespace {

QString raw(SettingsHighlight highlight) {
    auto text = rawValue(highlight);
    // The length is passed along, so the raw value need not end in a zero byte. The result becomes
    // part of the widgets' object names.
    return QString::fromUtf8(text.data(), int(text.size()));
}

QLabel* secondaryText(const QString& text, int pixelSize, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(Style::font(pixelSize));
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Style::color(SemanticColor::secondaryLabel));
    label->setPalette(palette);
    return label;
}

// The step's symbol on a 26 px circle of the accent colour at 0.14.
class Badge final : public QWidget {
public:
    Badge(std::string symbol, QWidget* parent) : QWidget(parent), symbol_(std::move(symbol)) { setFixedSize(26, 26); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = Style::color(SemanticColor::accent);
        fill.setAlphaF(0.14);
        painter.setPen(Qt::NoPen);
        // Without a pen the circle has no outline, and the accent colour is asked for at each
        // paint.
        painter.setBrush(fill);
        painter.drawEllipse(rect());
        // A 12 px symbol is centred in the 26 px badge at (26 − 12) / 2 = 7.
        painter.drawPixmap(7, 7, Symbols::pixmap(symbol_, Style::color(SemanticColor::accent), 12));
    }

private:
    std::string symbol_;
};

}  // namespace

// The texts are Markdown, and the host of each kv-settings link names the setting to open. The
// links are part of the translated strings, so a translation has to keep the addresses as they
// are; a host that settingsHighlightForHost does not know makes the link do nothing. The number is
// only for the title, while the step's id picks its frame and its drawing.
std::vector<ChatFlowDrawer::Step> ChatFlowDrawer::steps() {
    using H = SettingsHighlight;
    return {
        {H::step1, 1, "scissors", tr("Splitting into sections"),
         tr("Every document is cut into [sections](kv-settings://sections) of a few paragraphs. Contracts, statutes "
            "and manuals are cut at their headings, and each section remembers its heading path. Sections are what "
            "the search ranks and what an answer cites.")},
        {H::step2, 2, "point.3.connected.trianglepath.dotted", tr("Turning sections into vectors"),
         tr("The [embedding model](kv-settings://embeddingModel) turns each section into a numeric fingerprint of its "
            "meaning, called a vector. Texts that mean the same land close together even when they share no words – "
            "a question about “ending the contract” finds the section on the notice period. Switching the model means "
            "[re-indexing](kv-settings://index), because vectors of different models cannot be compared.")},
        {H::step3, 3, "text.bubble", tr("Preparing the question"),
         tr("A short follow-up such as “and gross?” is first rewritten by the language model into a standalone "
            "question, using the last turns of the conversation. Then the question gets its own vector. With an "
            "embedding model that takes an instruction, the store's [search hint](kv-settings://storeSearchHint) is "
            "placed in front of it.")},
        {H::step4, 4, "magnifyingglass", tr("Searching"),
         tr("Two searches run side by side: the vector search ranks sections by meaning, a keyword search ranks them "
            "by exact terms such as names or invoice numbers. Both rankings are merged, so a rare exact term can beat "
            "a vague match by meaning. The best [excerpts per question](kv-settings://topK) go on; those below the "
            "[minimum similarity](kv-settings://minSimilarity) are dropped unless they were exact keyword hits or "
            "your own PDF markups.")},
        {H::step5, 5, "brain", tr("Answering"),
         tr("The [language model](kv-settings://languageModel) receives one combined prompt: its ground rules, the "
            "store's [instructions](kv-settings://storeInstructions), the numbered excerpts, as much of the "
            "conversation as the [context window](kv-settings://contextWindow) allows, and your question. A [quick "
            "command](kv-settings://templates) is expanded into the question before this step. The model answers "
            "from the excerpts alone – it never reads whole documents unless a single document is in focus and "
            "fits.")},
        {H::step6, 6, "quote.opening", tr("Sources and trace"),
         tr("The [sources](kv-settings://sources) under an answer are the excerpts that were handed to the model, one "
            "per document and page – not what the model chose to use, which it cannot report. The "
            "[Trace](kv-settings://traceButton) shows every step above with its real numbers: which sections ranked "
            "where, what the prompt contained and how long each stage took.")},
    };
}

ChatFlowDrawer::ChatFlowDrawer(SettingsWindowState& state, Hooks hooks, QWidget* parent)
    : QWidget(parent), state_(state), hooks_(std::move(hooks)) {
    setObjectName("settings-flow");
    setFixedWidth(drawerWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 14, 16, 8);
    auto* title = new QLabel(tr("How the Chat Works"), this);
    title->setObjectName("settings-flow-title");
    title->setFont(Style::font(13, true));
    auto* close = new QToolButton(this);
    close->setAutoRaise(true);
    close->setIcon(Symbols::icon("xmark.circle.fill", Style::color(SemanticColor::secondaryLabel), 16));
    Style::identifyIconOnly(close, "settings-flow-close", tr("Close"));
    // The button only changes the shared state; the drawer does not hide itself here.
    connect(close, &QToolButton::clicked, this, [this] { state_.setFlowDrawerOpen(false); });
    header->addWidget(title);
    header->addStretch();
    header->addWidget(close);
    column->addLayout(header);
    column->addWidget(Style::divider(this));

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName("settings-flow-scroll");
    // The content follows the width of the viewport, so the texts wrap to it; this is why the
    // horizontal scroll bar can stay off.
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll_);
    content->setObjectName("settings-flow-content");
    auto* stack = new QVBoxLayout(content);
    // The highlight frames reach 6 px beyond their steps without moving them.
    const int o = SettingsHighlightFrame::outset;
    // With an outset of 6 the margin is 10 and the spacing 8. A step's text then starts at 10 + 6
    // = 16, and two steps are 6 + 8 + 6 = 20 apart, just as if the frames were not there.
    stack->setContentsMargins(16 - o, 16, 16 - o, 16);
    stack->setSpacing(20 - 2 * o);
    auto* intro = secondaryText(tr("What happens between adding a document and reading an answer, in six steps. The "
                                   "linked words take you to the setting that shapes that step."),
                                12, content);
    intro->setObjectName("settings-flow-intro");
    // The introduction has no frame, so it adds the outset itself to line up with the steps and
    // keep the same distance from the first one. The closing text does this at its top.
    intro->setContentsMargins(o, 0, o, o);
    stack->addWidget(intro);
    for (const auto& step : steps()) {
        auto* frame = new SettingsHighlightFrame(step.id, state_, stepView(step), content);
        // Kept for lookup only, so that a highlight can find the frame to scroll to.
        frames_[step.id] = frame;
        stack->addWidget(frame);
    }
    auto* closing = secondaryText(
        tr("Every answer's Trace walks through exactly these steps with the numbers of that one question."), 12,
        content);
    closing->setObjectName("settings-flow-closing");
    closing->setContentsMargins(o, o, o, 0);
    stack->addWidget(closing);
    // Takes up spare height, so that the steps stay together at the top in a tall window.
    stack->addStretch();
    scroll_->setWidget(content);
    column->addWidget(scroll_, 1);

    // Connected last, when the scroll area and all frames the handler uses exist. The lambda holds
    // a bare pointer to the drawer, so the connection is kept in a member and not left on its own.
    highlightConnection_ = ScopedConnection(state_.highlightChanged, [this] { highlightChanged(); });
}

// Returns a view without a parent; the caller has to put it into a frame or layout that takes it
// over. The links of all steps end in the same handler.
QWidget* ChatFlowDrawer::stepView(const Step& step) {
    auto* view = new QWidget;
    view->setObjectName("settings-flow-" + raw(step.id));
    auto* stack = new QVBoxLayout(view);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    titleRow->addWidget(new Badge(step.symbol, view));
    // The title is filled in after the number, so a percent sign in it is not taken for a
    // placeholder. The pattern is translated too, which lets a language write "4. Searching" in
    // its own way.
    auto* title = new QLabel(tr("%1. %2").arg(step.number).arg(step.title), view);
    title->setObjectName("settings-flow-" + raw(step.id) + "-title");
    title->setFont(Style::font(13, true));
    titleRow->addWidget(title, 1);
    stack->addLayout(titleRow);

    auto* text = new QLabel(view);
    text->setObjectName("settings-flow-" + raw(step.id) + "-text");
    // Automatic detection recognises HTML but not Markdown, so the links would appear as literal
    // brackets and addresses.
    text->setTextFormat(Qt::MarkdownText);
    text->setText(step.text);
    text->setWordWrap(true);
    text->setFont(Style::font(12));
    // Links can be reached by mouse and keyboard, but the text cannot be selected.
    text->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // If the label opened links itself, it would not emit linkActivated and handleLink would never
    // run.
    text->setOpenExternalLinks(false);
    QPalette palette = text->palette();
    palette.setColor(QPalette::Link, Style::color(SemanticColor::accent));
    text->setPalette(palette);
    connect(text, &QLabel::linkActivated, this, [this](const QString& link) { handleLink(QUrl(link)); });
    stack->addWidget(text);
    // Two steps get a drawing below their text; the others end with the text.
    if (step.id == SettingsHighlight::step2) {
        auto* map = new EmbeddingMapView(QPointF(0.06, 0.76), view);
        map->setContentsMargins(0, 6, 0, 0);
        stack->addWidget(map);
    } else if (step.id == SettingsHighlight::step4) {
        auto* example = new SearchExampleView(view);
        example->setContentsMargins(0, 6, 0, 0);
        stack->addWidget(example);
    }
    return view;
}

// Returns true only when the link led to a setting. A web address returns false even if the
// browser hook was called for it, as does a kv-settings link with an unknown host.
bool ChatFlowDrawer::handleLink(const QUrl& url) {
    if (url.scheme() == "kv-settings" && !url.host().isEmpty()) {
        if (auto target = settingsHighlightForHost(url.host().toLower().toStdString())) {
            open(*target);
            return true;
        }
    }
    // Everything else takes the desktop's way: web addresses to the browser, the rest nowhere.
    const QString scheme = url.scheme().toLower();
    // Without a browser hook a web address is ignored, as are all other schemes.
    if ((scheme == "http" || scheme == "https") && hooks_.openInBrowser) hooks_.openInBrowser(url);
    return false;
}

// Chooses among three ways. A target outside the store settings is a plain jump. A store setting
// opens directly when there is exactly one project, since the link does not say which one is
// meant. With no project or several, the list of stores is highlighted instead, so two ids lead
// there and one does not.
void ChatFlowDrawer::open(SettingsHighlight target) {
    if (!opensStoreSettings(target)) {
        state_.jump(target);
        return;
    }
    // A missing hook counts as no projects and so also ends at the list.
    const auto ids = hooks_.projectIds ? hooks_.projectIds() : std::vector<std::string>{};
    if (ids.size() != 1) {
        state_.jump(SettingsHighlight::storesList);
        return;
    }
    const std::string id = ids.front();
    // The window is opened only if the hook reports that none is open; without that hook its state
    // is unknown and nothing is opened here.
    if (hooks_.mainWindowOpen && !hooks_.mainWindowOpen() && hooks_.openMainWindow) hooks_.openMainWindow(id);
    // After the new window has come up.
    QPointer<ChatFlowDrawer> self(this);
    // Queued, so the tab is requested only after control has returned to the event loop. The id is
    // copied, as the local is gone by then, and the guarded pointer covers a drawer destroyed in
    // between.
    QMetaObject::invokeMethod(
        this,
        [self, id] {
            if (self && self->hooks_.openProjectTab) self->hooks_.openProjectTab(id, "settings");
        },
        Qt::QueuedConnection);
}

void ChatFlowDrawer::highlightChanged() {
    const auto highlight = state_.highlight();
    // Nothing to scroll to when the highlight was cleared or belongs to a setting outside the
    // drawer. Visibility is tested when the signal arrives, not after the delay.
    if (!highlight || !isDrawerStep(*highlight) || !isVisible()) return;
    QPointer<ChatFlowDrawer> self(this);
    const SettingsHighlight step = *highlight;
    // The step is captured now and not read again later, so two quick highlights scroll twice and
    // the later one wins. The drawer may be gone when the delay ends, hence the check.
    state_.executor().postAfter(scrollDelay, [self, step] {
        if (!self) return;
        // The frame's y is relative to the scrolled content, so as a scroll value it brings the
        // step to the top edge. The scroll bar limits it to its range, so the last steps may come
        // to rest lower down.
        if (auto* target = self->frame(step)) self->scroll_->verticalScrollBar()->setValue(target->y());
    });
}

SettingsHighlightFrame* ChatFlowDrawer::frame(SettingsHighlight step) const {
    auto found = frames_.find(step);
    // Uses find because the method is const and an unknown step must not add an entry; the caller
    // has to check for null. The frame still belongs to the content widget.
    return found == frames_.end() ? nullptr : found->second;
}

ChatFlowBacklink::ChatFlowBacklink(SettingsHighlight step, SettingsWindowState& state, QWidget* parent)
    : QPushButton(parent) {
    setObjectName("settings-flow-backlink-" + raw(step));
    setText(tr("Where in the chat flow?"));
    setIcon(Symbols::icon("list.number", Style::color(SemanticColor::accent), 11));
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    setFont(Style::font(11));
    QPalette palette = this->palette();
    palette.setColor(QPalette::ButtonText, Style::color(SemanticColor::accent));
    setPalette(palette);
    // The state is captured by reference and has to outlive the button; the step is copied.
    connect(this, &QPushButton::clicked, this, [&state, step] { state.jump(step); });
}

}  // namespace kelvane
