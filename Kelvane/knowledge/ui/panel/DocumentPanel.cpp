#include "Kelvane/knowledge/ui/panel/DocumentPanel.h"

#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/knowledge/browser/DocumentListRules.h"
#include "Kelvane/knowledge/ui/DocumentIcons.h"
#include "Kelvane/knowledge/ui/panel/InfoPanelViewModel.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseParts.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseViewModel.h"
#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QTabBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>

namespace kelvane {

//! A plain-text field whose height follows its text between two bounds, then scrolls.
class GrowingTextEdit final : public QPlainTextEdit {
public:
    //! Bounds in lines of the field's font, or, with `pixels`, in pixels.
    GrowingTextEdit(double least, double most, bool pixels, QWidget* parent)
        : QPlainTextEdit(parent), least_(least), most_(most), pixels_(pixels) {
        setTabChangesFocus(true);
        connect(this, &QPlainTextEdit::textChanged, this, [this] { fit(); });
        // Wrapped lines are known only once the text is laid out.
        connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
                [this] { fit(); });
        fit();
    }
    int lines() const {
        // An empty field shows its placeholder (a failed analysis's reason): it gets the lines it wraps to.
        if (document()->isEmpty() && !placeholderText().isEmpty()) {
            const int width = std::max(1, viewport()->width() - static_cast<int>(2 * document()->documentMargin()));
            const QRect shown =
                fontMetrics().boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap, placeholderText());
            const int line = std::max(1, fontMetrics().lineSpacing());
            return std::max(1, (shown.height() + line - 1) / line);
        }
        int count = 0;
        for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
            count += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
        return std::max(count, document()->blockCount());
    }
    void fit() {
        const int lineHeight = fontMetrics().lineSpacing();
        // Margins, frame and a few pixels of the last line's descent, so a text that fits shows no scroll bar.
        const int chrome = static_cast<int>(2 * document()->documentMargin()) + 2 * frameWidth() + 4;
        const double wanted = lines() * lineHeight + chrome;
        const double least = pixels_ ? least_ : least_ * lineHeight + chrome;
        const double most = pixels_ ? most_ : most_ * lineHeight + chrome;
        setFixedHeight(static_cast<int>(std::clamp(wanted, least, most)));
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QPlainTextEdit::resizeEvent(event);
        fit();
    }

private:
    double least_, most_;
    bool pixels_;
};

namespace {

QLabel* small(const QString& text, SemanticColor color, QWidget* parent, int size = 11) {
    return Style::label(text, size, color, parent);
}

//! The line under an editor that tells its text is not saved yet; hidden while it is.
QLabel* unsavedLine(const QString& identifier, QWidget* parent) {
    auto* label = Style::label({}, 10, SemanticColor::systemRed, parent);
    Style::tint(label, Style::color(SemanticColor::systemRed));
    Style::identify(label, identifier);
    label->setWordWrap(true);
    label->hide();
    return label;
}

void showUnsaved(QLabel* label, const QString& line) {
    label->setText(line);
    label->setVisible(!line.isEmpty());
}

QWidget* busyIndicator(QWidget* parent, const QString& identifier) {
    auto* bar = new QProgressBar(parent);
    bar->setObjectName(identifier);
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(16, 6);
    return bar;
}

//! A link-style command: symbol and text in 11 points, no frame.
QPushButton* linkButton(const QString& text, const char* symbol, const QString& identifier, QWidget* parent) {
    auto* button = new QPushButton(Symbols::icon(symbol, Style::color(SemanticColor::accent), 12), text, parent);
    button->setFlat(true);
    button->setFont(Style::font(11));
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 0; border: none; }"));
    Style::tint(button, Style::color(SemanticColor::accent));
    Style::identify(button, identifier);
    return button;
}

//! Zero-width spaces between the characters let an address wrap anywhere.
QString wrappable(const QString& text) {
    QString out;
    out.reserve(text.size() * 2);
    for (QChar c : text) {
        out += c;
        out += QChar(0x200B);
    }
    return out;
}

// A value shown whole: where one of its words is wider than the label (a long number, a
// file name without spaces) the lines break inside that word too, rather than the word being
// cut at the label's edge. The label's text stays the value itself.
class ValueLabel final : public QLabel {
public:
    ValueLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {}
    int heightForWidth(int width) const override {
        const QMargins m = contentsMargins();
        const int inner = width - m.left() - m.right();
        if (!breaksWords(inner)) return QLabel::heightForWidth(width);
        return static_cast<int>(std::ceil(laidOut(inner)->boundingRect().height())) + m.top() + m.bottom();
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        const QRect area = contentsRect();
        if (!breaksWords(area.width())) {
            QLabel::paintEvent(event);
            return;
        }
        QPainter painter(this);
        painter.setPen(palette().color(foregroundRole()));
        laidOut(area.width())->draw(&painter, area.topLeft());
    }

private:
    bool breaksWords(int width) const {
        if (!wordWrap() || width <= 0) return false;
        const QFontMetrics metrics(font());
        for (const QString& word : text().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
            if (metrics.horizontalAdvance(word) > width) return true;
        return false;
    }
    std::unique_ptr<QTextLayout> laidOut(int width) const {
        auto layout = std::make_unique<QTextLayout>(text(), font());
        QTextOption option(alignment() & Qt::AlignHorizontal_Mask);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout->setTextOption(option);
        layout->beginLayout();
        qreal y = 0;
        for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
            line.setLineWidth(width);
            line.setPosition(QPointF(0, y));
            y += line.height();
        }
        layout->endLayout();
        return layout;
    }
};

}  // namespace

QWidget* infoRow(const QString& label, const QString& value, QWidget* parent) {
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("kb-info-row"));
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);
    // A long name and a long value wrap; the value gives up its width to the panel's column
    // rather than widening it.
    auto* name = Style::label(label, 11, SemanticColor::secondaryLabel, row);
    name->setObjectName(QStringLiteral("kb-info-row-label"));
    name->setTextFormat(Qt::PlainText);
    name->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    h->addWidget(name, 0, Qt::AlignTop);
    h->addSpacing(12);
    auto* text = new ValueLabel(value, row);
    text->setFont(Style::font(11));
    text->setWordWrap(true);
    QPalette valuePalette = text->palette();
    valuePalette.setColor(QPalette::WindowText, Style::color(SemanticColor::label, valuePalette));
    text->setPalette(valuePalette);
    text->setObjectName(QStringLiteral("kb-info-row-value"));
    text->setTextFormat(Qt::PlainText);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text->setAlignment(Qt::AlignRight | Qt::AlignTop);
    // Both give up width down to their minimum; the value wraps to what it keeps.
    text->setMinimumWidth(std::min(text->sizeHint().width(), 64));
    h->addWidget(text, 1, Qt::AlignTop);
    return row;
}

DocumentPanel::DocumentPanel(InfoPanelViewModel& panel, std::string docId, QWidget* parent,
                             std::optional<DocumentSource> iconSource)
    : QWidget(parent),
      panel_(panel),
      model_(std::make_unique<DocumentPanelViewModel>(panel, std::move(docId), panel.documentHooks)) {
    setObjectName(QStringLiteral("kb-panel-document"));
    build(std::move(iconSource));
    connect(model_.get(), &DocumentPanelViewModel::changed, this, &DocumentPanel::follow);
    connect(&panel_, &InfoPanelViewModel::draftsChanged, this, &DocumentPanel::followDrafts);
    follow();
    followDrafts();
}

DocumentPanel::~DocumentPanel() = default;

void DocumentPanel::build(std::optional<DocumentSource> iconSource) {
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(10);

    // Preview, with the script button over its top-leading corner.
    previewBox_ = new QWidget(this);
    previewBox_->setObjectName(QStringLiteral("kb-panel-preview"));
    previewBox_->setMaximumHeight(340);
    auto* previewLayout = new QVBoxLayout(previewBox_);
    previewLayout->setContentsMargins(0, 6, 0, 0);
    icon_ = new DocumentFileIcon(previewBox_, std::move(iconSource));
    icon_->setMaximumHeight(334);
    previewLayout->addWidget(icon_, 0, Qt::AlignHCenter);
    scriptButton_ = new QToolButton(previewBox_);
    scriptButton_->setIcon(Symbols::icon("play.fill", Style::color(SemanticColor::label), 13));
    scriptButton_->setAutoRaise(true);
    scriptButton_->setFixedSize(25, 25);
    scriptButton_->move(4, 10);
    scriptButton_->setStyleSheet(
        QStringLiteral("QToolButton { border-radius: 12px; background: rgba(128,128,128,60); }"));
    Style::identifyIconOnly(scriptButton_, QStringLiteral("kb-run-script"), tr("Run script in a terminal"));
    connect(scriptButton_, &QToolButton::clicked, this, &DocumentPanel::askToRun);
    v->addWidget(previewBox_);

    // The "Open" and trash row.
    auto* buttonRow = new QWidget(this);
    buttonRow->setObjectName(QStringLiteral("kb-panel-button-row"));
    buttonRow->setFixedHeight(30);
    auto* buttons = new QHBoxLayout(buttonRow);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(8);
    buttons->addStretch(1);
    openButton_ = new QPushButton(Symbols::icon("arrow.up.forward.app", Style::color(SemanticColor::label), 14),
                                  tr("Open"), buttonRow);
    Style::identify(openButton_, QStringLiteral("kb-panel-open"));
    connect(openButton_, &QPushButton::clicked, model_.get(), &DocumentPanelViewModel::open);
    buttons->addWidget(openButton_);
    buttons->addStretch(1);
    trashButton_ = new QPushButton(buttonRow);
    trashButton_->setIcon(Symbols::icon("trash", Style::color(SemanticColor::label), 14));
    trashButton_->setFixedWidth(28);
    trashButton_->setFlat(true);
    Style::identifyIconOnly(trashButton_, QStringLiteral("kb-panel-delete"), tr("Remove from document store"));
    connect(trashButton_, &QPushButton::clicked, model_.get(), &DocumentPanelViewModel::remove);
    buttons->addWidget(trashButton_);
    v->addWidget(buttonRow);

    // Name, with the naming indicator at its end.
    auto* nameRow = new QHBoxLayout();
    nameRow->setSpacing(6);
    name_ = new QLabel(this);
    name_->setObjectName(QStringLiteral("kb-panel-name"));
    name_->setTextFormat(Qt::PlainText);
    name_->setWordWrap(true);
    QFont nameFont = Style::font(13);
    nameFont.setWeight(QFont::DemiBold);
    name_->setFont(nameFont);
    name_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    name_->setMaximumHeight(3 * QFontMetrics(nameFont).lineSpacing());
    nameRow->addWidget(name_, 1, Qt::AlignTop);
    nameRow->addSpacing(4);
    namingBusy_ = busyIndicator(this, QStringLiteral("kb-panel-naming"));
    nameRow->addWidget(namingBusy_, 0, Qt::AlignTop);
    v->addLayout(nameRow);
    kindSize_ = small({}, SemanticColor::secondaryLabel, this);
    kindSize_->setObjectName(QStringLiteral("kb-panel-kind"));
    v->addWidget(kindSize_);

    // The action list, while the file is available.
    actions_ = new QWidget(this);
    actions_->setObjectName(QStringLiteral("kb-panel-actions"));
    auto* list = new QVBoxLayout(actions_);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(4);
    auto* open = linkButton(tr("Open"), "arrow.up.forward.app", QStringLiteral("kb-panel-open"), actions_);
    connect(open, &QPushButton::clicked, model_.get(), &DocumentPanelViewModel::open);
    list->addWidget(open);
    auto* look = linkButton(tr("Preview"), "eye", QStringLiteral("kb-panel-quicklook"), actions_);
    connect(look, &QPushButton::clicked, model_.get(), &DocumentPanelViewModel::preview);
    list->addWidget(look);
    auto* reveal = linkButton(tr("Show in File Manager …"), "folder", QStringLiteral("kb-panel-reveal"), actions_);
    connect(reveal, &QPushButton::clicked, model_.get(), &DocumentPanelViewModel::reveal);
    list->addWidget(reveal);
    editImage_ = linkButton(tr("Edit the image's text …"), "pencil", QStringLiteral("kb-panel-edit-image"), actions_);
    connect(editImage_, &QPushButton::clicked, model_.get(), &DocumentPanelViewModel::editImage);
    list->addWidget(editImage_);
    // Ctrl+O is the list's "Open": it acts only while the list is shown.
    openShortcut_ = new QAction(this);
    openShortcut_->setObjectName(QStringLiteral("kb-panel-open-shortcut"));
    openShortcut_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    // Within the panel only: the window's own Ctrl+O (the list's) stays unambiguous.
    openShortcut_->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(openShortcut_, &QAction::triggered, model_.get(), [this] {
        if (actions_->isVisible()) model_->open();
    });
    addAction(openShortcut_);
    v->addWidget(actions_);

    // The website block.
    website_ = new QWidget(this);
    website_->setObjectName(QStringLiteral("kb-panel-website"));
    auto* site = new QVBoxLayout(website_);
    site->setContentsMargins(0, 0, 0, 0);
    site->setSpacing(4);
    address_ = new QLabel(website_);
    address_->setObjectName(QStringLiteral("kb-panel-url"));
    address_->setFont(Style::font(11));
    address_->setWordWrap(true);
    address_->setTextFormat(Qt::PlainText);
    address_->setCursor(Qt::PointingHandCursor);
    address_->setMaximumHeight(2 * QFontMetrics(Style::font(11)).lineSpacing() + 2);
    Style::tint(address_, Style::color(SemanticColor::accent));
    address_->installEventFilter(this);
    site->addWidget(address_);
    auto* browse = linkButton(tr("Open Website in Browser"), "safari", QStringLiteral("kb-panel-open-url"), website_);
    connect(browse, &QPushButton::clicked, model_.get(), &DocumentPanelViewModel::openWebsite);
    site->addWidget(browse);
    auto* again = linkButton(tr("Fetch Again …"), "arrow.clockwise", QStringLiteral("kb-panel-recrawl"), website_);
    connect(again, &QPushButton::clicked, model_.get(), &DocumentPanelViewModel::recrawl);
    site->addWidget(again);
    v->addWidget(website_);

    // The summary, or the analysis running.
    analyzingRow_ = new QWidget(this);
    analyzingRow_->setObjectName(QStringLiteral("kb-panel-analyzing"));
    auto* analyzing = new QHBoxLayout(analyzingRow_);
    analyzing->setContentsMargins(0, 0, 0, 0);
    analyzing->setSpacing(6);
    analyzing->addWidget(busyIndicator(analyzingRow_, QStringLiteral("kb-panel-analyzing-busy")), 0, Qt::AlignVCenter);
    analyzing->addWidget(small(tr("Analyzing the document …"), SemanticColor::secondaryLabel, analyzingRow_), 1);
    v->addWidget(analyzingRow_);
    summary_ = new GrowingTextEdit(2, 6, false, this);
    QFont summaryFont = Style::font(12);
    summaryFont.setWeight(QFont::DemiBold);
    summary_->setFont(summaryFont);
    summary_->setFrameShape(QFrame::NoFrame);
    summary_->viewport()->setAutoFillBackground(false);
    summary_->setPlaceholderText(tr("Summary …"));
    Style::identify(summary_, QStringLiteral("kb-panel-summary"));
    summary_->fit();
    connect(summary_, &QPlainTextEdit::textChanged, this, [this] {
        if (applying_) return;
        if (const auto d = model_->document()) panel_.editSummary(*d, summary_->toPlainText().toStdString());
    });
    v->addWidget(summary_);
    summaryUnsaved_ = unsavedLine(QStringLiteral("kb-panel-summary-unsaved"), this);
    v->addWidget(summaryUnsaved_);

    // The tabs.
    tabs_ = new QTabBar(this);
    tabs_->setObjectName(QStringLiteral("kb-panel-tabs"));
    tabs_->setExpanding(true);
    tabs_->setDrawBase(false);
    // All three segments stay in view at the narrowest panel.
    tabs_->setUsesScrollButtons(false);
    tabs_->setElideMode(Qt::ElideRight);
    tabs_->setStyleSheet(QStringLiteral("QTabBar::tab { padding: 3px 4px; }"));
    tabs_->addTab(tr("Info"));
    tabs_->addTab(tr("Tags"));
    tabs_->addTab(tr("Notes"));
    connect(tabs_, &QTabBar::currentChanged, this, [this](int index) {
        if (applying_) return;
        static const char* values[] = {"info", "tags", "notes"};
        if (index >= 0 && index < 3) model_->setTab(values[index]);
    });
    v->addWidget(tabs_);

    infoTab_ = new QWidget(this);
    infoTab_->setObjectName(QStringLiteral("kb-panel-tab-info"));
    auto* info = new QVBoxLayout(infoTab_);
    info->setContentsMargins(0, 0, 0, 0);
    info->setSpacing(10);
    info->addWidget(Style::divider(infoTab_));
    details_ = new QWidget(infoTab_);
    details_->setObjectName(QStringLiteral("kb-panel-details"));
    auto* detailRows = new QVBoxLayout(details_);
    detailRows->setContentsMargins(0, 0, 0, 0);
    detailRows->setSpacing(5);
    info->addWidget(details_);
    placeSections(info, {"panel-fields", "panel-attributes", "panel-field-values", "panel-rows"}, infoTab_);
    v->addWidget(infoTab_);

    tagsTab_ = new QWidget(this);
    tagsTab_->setObjectName(QStringLiteral("kb-panel-tab-tags"));
    auto* tags = new QVBoxLayout(tagsTab_);
    tags->setContentsMargins(0, 0, 0, 0);
    tags->setSpacing(10);
    tags->addWidget(Style::divider(tagsTab_));
    placeSections(tags, {"panel-tags"}, tagsTab_);
    v->addWidget(tagsTab_);

    notesTab_ = new QWidget(this);
    notesTab_->setObjectName(QStringLiteral("kb-panel-tab-notes"));
    auto* notes = new QVBoxLayout(notesTab_);
    notes->setContentsMargins(0, 0, 0, 0);
    notes->setSpacing(6);
    notes->addWidget(Style::divider(notesTab_));
    auto* heading = small(tr("Notes"), SemanticColor::secondaryLabel, notesTab_);
    QFont headingFont = heading->font();
    headingFont.setWeight(QFont::DemiBold);
    heading->setFont(headingFont);
    notes->addWidget(heading);
    notes->addWidget(small(tr("The note is indexed with the document – chat and search will find it."),
                           SemanticColor::tertiaryLabel, notesTab_, 10));
    auto* noteEdit = new GrowingTextEdit(64, 120, true, notesTab_);
    note_ = noteEdit;
    note_->setFont(Style::font(11));
    note_->setFrameShape(QFrame::NoFrame);
    note_->setStyleSheet(QStringLiteral("QPlainTextEdit { border: 1px solid %1; border-radius: 5px; }")
                             .arg(Style::color(SemanticColor::quaternaryFill).name(QColor::HexArgb)));
    Style::identify(note_, QStringLiteral("kb-panel-note"));
    noteEdit->fit();
    connect(note_, &QPlainTextEdit::textChanged, this, [this] {
        if (!applying_) panel_.editNote(note_->toPlainText().toStdString());
    });
    notes->addWidget(note_);
    noteUnsaved_ = unsavedLine(QStringLiteral("kb-panel-note-unsaved"), notesTab_);
    notes->addWidget(noteUnsaved_);
    v->addWidget(notesTab_);
}

void DocumentPanel::placeSections(QVBoxLayout* layout, std::initializer_list<const char*> names, QWidget* parent) {
    auto& parts = KnowledgeBaseParts::shared();
    for (const char* name : names)
        if (parts.contains(QString::fromLatin1(name)))
            layout->addWidget(parts.make(QString::fromLatin1(name), panel_.window(), parent));
}

bool DocumentPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == address_ && event->type() == QEvent::MouseButtonRelease) {
        model_->openWebsite();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void DocumentPanel::follow() {
    const auto d = model_->document();
    if (!d) return;
    applying_ = true;
    icon_->setInput({d->id, d->filename, 168, true, KBBrowser::isEmailDoc(*d), d->fileRevision});
    const auto commands = model_->commands();
    scriptButton_->setVisible(commands.scriptButton);
    scriptButton_->raise();
    openButton_->setVisible(commands.openButton);
    trashButton_->setVisible(commands.trash);
    name_->setText(model_->name());
    namingBusy_->setVisible(model_->autoNaming());
    kindSize_->setText(model_->kindAndSize());
    actions_->setVisible(commands.openButton);
    openShortcut_->setEnabled(commands.openButton);
    editImage_->setVisible(commands.editImage);
    website_->setVisible(commands.websiteBlock);
    fullAddress_ = commands.websiteBlock ? QString::fromStdString(*d->sourceURL) : QString();
    address_->setToolTip(fullAddress_);
    resizeEvent(nullptr);
    const bool analyzing = model_->analyzing();
    analyzingRow_->setVisible(analyzing);
    summary_->setVisible(!analyzing);
    // Where the summary would be: the analysis that failed, and why.
    const QString failure = model_->analysisFailure();
    summary_->setPlaceholderText(failure.isEmpty() ? tr("Summary …") : failure);
    summary_->fit();
    const bool editable = model_->editable();
    summary_->setReadOnly(!editable);
    summary_->setEnabled(editable);
    note_->setReadOnly(!editable);
    note_->setEnabled(editable);
    tabs_->setTabText(0, tr("Info"));
    tabs_->setTabText(1, model_->tagsLabel());
    tabs_->setTabText(2, model_->notesLabel());
    const std::string tab = model_->tab();
    const int index = tab == "tags" ? 1 : tab == "notes" ? 2 : 0;
    tabs_->setCurrentIndex(index);
    infoTab_->setVisible(index == 0);
    tagsTab_->setVisible(index == 1);
    notesTab_->setVisible(index == 2);
    applying_ = false;
    if (index == 0) followDetails();
}

void DocumentPanel::followDetails() {
    auto* layout = static_cast<QVBoxLayout*>(details_->layout());
    while (auto* item = layout->takeAt(0)) {
        if (item->widget()) Style::discard(item->widget());
        delete item;
    }
    for (const auto& row : model_->detailRows())
        layout->addWidget(infoRow(tr(row.label.c_str()), QString::fromStdString(row.value), details_));
    const auto status = model_->indexStatus();
    auto* indexed = new QWidget(details_);
    indexed->setObjectName(QStringLiteral("kb-panel-index-status"));
    auto* h = new QHBoxLayout(indexed);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);
    h->addWidget(small(tr("Indexed"), SemanticColor::secondaryLabel, indexed), 0, Qt::AlignTop);
    h->addSpacing(12);
    h->addStretch(1);
    if (status.indexing) {
        h->addWidget(busyIndicator(indexed, QStringLiteral("kb-panel-indexing")));
        h->addSpacing(4);
        h->addWidget(small(tr("indexing …"), SemanticColor::secondaryLabel, indexed));
    } else {
        auto* button = new QPushButton(QString::fromStdString(status.text), indexed);
        button->setObjectName(QStringLiteral("kb-panel-indexed"));
        button->setFlat(true);
        QFont font = Style::font(11);
        font.setUnderline(true);
        button->setFont(font);
        button->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; }"));
        button->setCursor(Qt::PointingHandCursor);
        button->setToolTip(tr("Details"));
        connect(button, &QPushButton::clicked, model_.get(), &DocumentPanelViewModel::inspect);
        h->addWidget(button);
    }
    layout->addWidget(indexed);
}

void DocumentPanel::followDrafts() {
    applying_ = true;
    const auto& drafts = panel_.drafts();
    const QString note = QString::fromStdString(drafts.note().text());
    if (note_->toPlainText() != note) note_->setPlainText(note);
    const QString summary = QString::fromStdString(drafts.summary().text());
    if (summary_->toPlainText() != summary) summary_->setPlainText(summary);
    applying_ = false;
    showUnsaved(noteUnsaved_, panel_.noteUnsavedLine());
    showUnsaved(summaryUnsaved_, panel_.summaryUnsavedLine());
}

void DocumentPanel::resizeEvent(QResizeEvent* event) {
    if (event) QWidget::resizeEvent(event);
    // The large "Open" takes three quarters of the panel's width.
    openButton_->setFixedWidth(std::max(40, static_cast<int>(width() * 0.75)));
    if (!fullAddress_.isEmpty()) {
        const QFontMetrics metrics(address_->font());
        const int room = std::max(40, width());
        // Two lines of room, less a little for the break between them.
        const QString elided =
            metrics.elidedText(fullAddress_, Qt::ElideMiddle, 2 * room - metrics.averageCharWidth() * 2);
        address_->setText(wrappable(elided));
    }
}

QString DocumentPanel::shownAddress() const {
    QString text = address_->text();
    text.remove(QChar(0x200B));
    return text;
}

void DocumentPanel::askToRun() {
    const QString question = model_->runQuestion();
    bool agreed = false;
    if (model_->hooks().confirm) {
        agreed = model_->hooks().confirm(question);
    } else {
        std::unique_ptr<QMessageBox> box(runQuestionBox(question, this));
        box->exec();
        agreed = box->buttonRole(box->clickedButton()) == QMessageBox::AcceptRole;
    }
    if (agreed) model_->runScript();
}

QMessageBox* DocumentPanel::runQuestionBox(const QString& question, QWidget* parent) {
    auto* box = new QMessageBox(QMessageBox::Question, tr("Run Script"), question, QMessageBox::NoButton, parent);
    box->setObjectName(QStringLiteral("kb-run-script-question"));
    box->addButton(tr("Run"), QMessageBox::AcceptRole);
    box->setDefaultButton(box->addButton(tr("Cancel"), QMessageBox::RejectRole));
    return box;
}

}  // namespace kelvane
