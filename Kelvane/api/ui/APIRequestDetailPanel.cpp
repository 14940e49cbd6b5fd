/*
 * Builds the widget that shows one recorded API request. The constructor resolves the attachment
 * first, then builds the header, the tab bar, the scroll area and, where a file is stored for the
 * request, a preview pane, because the later parts read what the earlier ones set. Switching a tab
 * stores the choice in the view model and rebuilds the content widget from the record, so a new
 * panel for another request opens on the same tab. Opening and copying go out through the hooks,
 * while saving runs here through a file dialog. Failures to save are reported as the model's
 * export note.
 */
#include "Kelvane/api/ui/APIRequestDetailPanel.h"
#include "Kelvane/ui/LatinDigits.h"

#include "Kelvane/api/APIRequestLog.h"
#include "Kelvane/api/APIRequestsExport.h"
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/ui/FileChooser.h"
#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"
#include "KelvaneCore/services/FileSizeText.h"
#include "Kelvane/ui/MonospaceFont.h"

#include <QDateTime>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPdfDocument>
#include <QPdfView>
#include <QScrollArea>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstdio>

namespace kelvane {
namespace fs = std::filesystem;
namespace {

// Stands for a value that is missing, so a reader can tell it from a real zero.
const QString dash = QStringLiteral("\u2013");

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// One decimal, rounded by printf: 2345 ms gives "2.3". The buffer is large enough for the widest
// 64-bit value, which has 16 digits before the point.
QString seconds(std::int64_t ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(ms) / 1000.0);
    return QString::fromLatin1(text);
}

// The record's time point is cut to whole milliseconds, and Qt then presents it in the system's
// time zone.
QDateTime localTime(Date date) {
    return QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count());
}

// An empty identifier leaves the button without one; the other settings apply either way.
QToolButton* borderless(const QString& text, std::string_view symbol, const QString& identifier, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setIcon(Symbols::icon(symbol, Style::color(SemanticColor::secondaryLabel), 13));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    button->setFont(Style::font(11));
    if (!identifier.isEmpty()) Style::identify(button, identifier);
    return button;
}

// The symbol is one code point drawn in the symbol font inside a span, with the text following in
// the label's own font. The text is HTML-escaped because the label is rich text: a model name such
// as "a<b" would otherwise be parsed as markup. The three values go in through a single arg call,
// so a "%1" inside the text is not replaced again.
QLabel* withSymbol(const QString& text, std::string_view symbol, QWidget* parent) {
    auto* label = new QLabel(parent);
    const int size = 11;
    label->setText(QStringLiteral("<span style=\"font-family:'%1'\">%2</span> %3")
                       .arg(Symbols::font(size).family(),
                            QString::fromUcs4(std::u32string(1, Symbols::glyph(symbol)).c_str(), 1),
                            text.toHtmlEscaped()));
    label->setTextFormat(Qt::RichText);
    return label;
}

// An image scaled to fit its area, centred on a faint rounded background.
class FittedImage final : public QWidget {
public:
    // The image is kept at full size and scaled only when painted, so repeated resizing of the
    // panel costs no quality.
    FittedImage(QImage image, QWidget* parent) : QWidget(parent), image_(std::move(image)) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        setMinimumSize(40, 40);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 6, 6);
        p.fillPath(shape, QColor(0, 0, 0, 10));
        // The picture grows or shrinks to the largest size that keeps its proportions. An 800x400
        // image in a 300x300 area becomes 300x150, and centring leaves 75 pixels above and below.
        QSize size = image_.size().scaled(this->size(), Qt::KeepAspectRatio);
        QRect target(QPoint(0, 0), size);
        target.moveCenter(rect().center());
        p.drawImage(target, image_);
    }

private:
    QImage image_;
};

// A preview area that opens the file on a double click anywhere in it.
class PreviewArea final : public QWidget {
public:
    // The picture and the labels placed inside do not accept mouse events, so Qt hands a double
    // click on them up to this widget. An empty callback makes the double click do nothing.
    PreviewArea(std::function<void()> open, QWidget* parent) : QWidget(parent), open_(std::move(open)) {}

protected:
    void mouseDoubleClickEvent(QMouseEvent*) override {
        if (open_) open_();
    }

private:
    std::function<void()> open_;
};

}  // namespace

QString APIRequestDetailPanel::durationText(const APIRequestRecord& record, bool withWaiting) {
    QString text = seconds(record.durationMs) + QStringLiteral(" s");
    // The optional is tested before it is read. A queue time of 99 ms adds nothing, while 1400 ms
    // adds " (waited 1.4 s)".
    if (withWaiting && record.queueMs && *record.queueMs >= 100)
        text += QLatin1Char(' ') + tr("(waited %1 s)").arg(seconds(*record.queueMs));
    return text;
}

// The record is the panel's own copy, whereas the model is held by reference and has to outlive
// the panel's use of it.
APIRequestDetailPanel::APIRequestDetailPanel(APIRequestsViewModel& model, APIRequestRecord record, Hooks hooks,
                                             QWidget* parent)
    : QWidget(parent), model_(model), record_(std::move(record)), hooks_(std::move(hooks)) {
    setObjectName(QStringLiteral("api-requests-detail"));
    // Must come before makeHeader and makePreview, which both read attachment_ for the file size
    // and the preview.
    attachment_ = APIRequestsExport::readableAttachment(record_, hooks_.privateFolder);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    v->addWidget(makeHeader());
    v->addWidget(Style::divider(this));
    auto* body = new QHBoxLayout;
    body->setSpacing(0);
    auto* column = new QVBoxLayout;
    column->setSpacing(0);
    tabs_ = new QTabBar(this);
    Style::identify(tabs_, QStringLiteral("api-requests-detail-tabs"));
    // The position of a title is cast to Einzelreiter and back, so this order has to match the
    // values of that enum. A title moved or inserted here without the enum would show another
    // tab's content under it.
    for (const QString& title :
         {tr("Request"), tr("Request raw"), tr("Answer"), tr("Answer raw"), tr("Prompt"), tr("Details")})
        tabs_->addTab(title);
    // Restores the tab last used. The change signal is connected only at the end of the
    // constructor, so this does not write back to the model or build the content before its layout
    // exists.
    tabs_->setCurrentIndex(static_cast<int>(model_.einzelReiter()));
    auto* tabRow = new QHBoxLayout;
    tabRow->setContentsMargins(14, 6, 14, 6);
    tabRow->addWidget(tabs_);
    tabRow->addStretch();
    column->addLayout(tabRow);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("api-requests-detail-content"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // With the bar permanently visible the text width stays the same for short and long content,
    // so wrapped lines do not shift between tabs.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* holder = new QWidget(scroll);
    contentLayout_ = new QVBoxLayout(holder);
    contentLayout_->setContentsMargins(14, 14, 14, 14);
    // The stretch stays the last item and pushes the content to the top; showTab inserts in front
    // of it.
    contentLayout_->addStretch();
    scroll->setWidget(holder);
    column->addWidget(scroll, 1);
    body->addLayout(column, 1);
    // The test is on the stored file, not on attachment_. A file that is stored but could not be
    // made readable still gets a pane, with an icon in place of its content. makePreview relies on
    // this test having passed.
    if (APIRequestLog::anhang(record_.id)) {
        body->addWidget(Style::divider(this));
        body->addWidget(makePreview());
    }
    v->addLayout(body, 1);
    showTab();
    // The model learns the new tab before the content is rebuilt; makeTabContent itself reads the
    // index from the tab bar.
    connect(tabs_, &QTabBar::currentChanged, this, [this](int index) {
        model_.setEinzelReiter(static_cast<APIRequestsViewModel::Einzelreiter>(index));
        showTab();
    });
}

// Fields whose source is missing, such as the model name, the request size or the file size, are
// left out rather than shown as a dash, so the row's length varies between requests.
QWidget* APIRequestDetailPanel::makeHeader() {
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("api-requests-detail-header"));
    auto* h = new QHBoxLayout(header);
    h->setContentsMargins(14, 6, 14, 6);
    h->setSpacing(10);
    const QColor secondary = Style::color(SemanticColor::secondaryLabel);
    // Returns the label so that the caller can name it or recolour it after the common font and
    // tint have been applied.
    auto add = [&](QLabel* label) {
        label->setFont(Style::font(11));
        Style::tint(label, secondary);
        h->addWidget(label);
        return label;
    };
    const QLocale locale;
    const QDateTime time = localTime(record_.createdAt);
    add(new QLabel(latinDigits(locale.toString(time.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
                               locale.toString(time.time(), QLocale::ShortFormat)),
                   header));
    add(new QLabel(q(record_.endpoint), header));
    if (record_.model && !record_.model->empty())
        add(withSymbol(q(*record_.model), "cpu", header))->setObjectName(QStringLiteral("api-requests-detail-model"));
    add(new QLabel(durationText(record_, false), header));
    auto* status = add(new QLabel(QString::number(record_.status), header));
    status->setObjectName(QStringLiteral("api-requests-detail-status"));
    // Has to follow add, whose secondary tint it replaces.
    Style::tint(status, Style::color(record_.status == 200 ? SemanticColor::systemGreen : SemanticColor::systemRed));
    if (auto raw = APIRequestsExport::rohText(record_, APIRequestLog::requestSuffix)) {
        // Both the raw text and the size read from it may be missing. A negative size is rejected
        // before the cast, since -1 as an unsigned number would show as an enormous file.
        if (auto size = APIRequestsExport::anfrageGroesse(*raw); size && *size >= 0)
            add(withSymbol(tr("Request %1").arg(q(fileSizeText(static_cast<std::uint64_t>(*size)))), "arrow.down.left",
                           header))
                ->setObjectName(QStringLiteral("api-requests-detail-size"));
    }
    std::error_code error;
    if (attachment_) {
        // The overload with an error code does not throw if the file has gone in the meantime; the
        // label is then simply left out.
        const auto bytes = fs::file_size(*attachment_, error);
        if (!error)
            add(withSymbol(tr("File %1").arg(q(fileSizeText(bytes))), "doc", header))
                ->setObjectName(QStringLiteral("api-requests-detail-file"));
    }
    h->addStretch();
    // Offered as soon as a file is stored, even when attachment_ is empty; saveAttachment then
    // answers the click with a note.
    if (APIRequestLog::anhang(record_.id)) {
        auto* download = borderless(tr("Download the Base64-transferred file"), "arrow.down.doc",
                                    QStringLiteral("api-requests-download"), header);
        connect(download, &QToolButton::clicked, this, [this] { saveAttachment(); });
        h->addWidget(download);
    }
    auto* copy = borderless(tr("Copy as JSON"), "doc.on.doc", QStringLiteral("api-requests-copy-json"), header);
    copy->setToolTip(tr("All values of this row as JSON \u2013 the same fields as the export."));
    connect(copy, &QToolButton::clicked, this, [this] {
        // The callback holds its own copy of the hook and nothing of the panel, so it stays valid
        // should the model call it after the panel has been replaced.
        auto copyText = hooks_.copy;
        model_.copyJSON(record_.id, [copyText](const std::string& text) {
            if (copyText) copyText(text);
        });
    });
    h->addWidget(copy);
    return header;
}

namespace {

// A small upper-case caption above a selectable, wrapped value in the monospace font. The returned
// block belongs to the given parent.
QWidget* labelledBlock(const QString& caption, const QString& value, QWidget* parent) {
    auto* block = new QWidget(parent);
    block->setObjectName(QStringLiteral("api-requests-block"));
    auto* v = new QVBoxLayout(block);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(3);
    auto* title = new QLabel(caption.toUpper(), block);
    title->setFont(Style::font(10, true));
    Style::tint(title, Style::color(SemanticColor::secondaryLabel));
    v->addWidget(title);
    auto* text = new QLabel(value, block);
    text->setObjectName(QStringLiteral("api-requests-block-value"));
    // Recorded questions and answers can contain tags; plain text shows them literally instead of
    // letting the label detect and render them as HTML.
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont mono = monospaceFont();
    mono.setPixelSize(12);
    text->setFont(mono);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    v->addWidget(text);
    return block;
}

// Treats a missing text and an empty one alike, so a tab is not left blank without a sign.
QString orDash(const std::optional<std::string>& text) {
    return text && !text->empty() ? QString::fromStdString(*text) : dash;
}

}  // namespace

// Creates a fresh widget for the current tab on each call and leaves the old one alone; showTab is
// the place that swaps them. The caption reuses the tab's own title, so both stay the same in each
// language.
QWidget* APIRequestDetailPanel::makeTabContent() {
    using Tab = APIRequestsViewModel::Einzelreiter;
    const auto tab = static_cast<Tab>(tabs_->currentIndex());
    const QString title = tabs_->tabText(tabs_->currentIndex());
    switch (tab) {
        case Tab::anfrage: return labelledBlock(title, q(record_.question), this);
        case Tab::roh:
            return labelledBlock(title, orDash(APIRequestsExport::rohText(record_, APIRequestLog::requestSuffix)),
                                 this);
        case Tab::antwort:
            // Status 0 marks a request still running, so its answer is replaced by a notice even
            // if part of it is already in the record.
            return labelledBlock(
                title, record_.status == 0 ? tr("The answer is still being written.") : orDash(record_.answer), this);
        case Tab::antwortRoh:
            return labelledBlock(title, orDash(APIRequestsExport::rohText(record_, APIRequestLog::responseSuffix)),
                                 this);
        case Tab::prompt: return labelledBlock(title, orDash(record_.system), this);
        case Tab::daten: return makeDataSheet();
    }
    // Reached only when the index matches none of the cases. An empty widget gives showTab
    // something to insert.
    return new QWidget(this);
}

QWidget* APIRequestDetailPanel::makeDataSheet() {
    auto* sheet = new QWidget(this);
    sheet->setObjectName(QStringLiteral("api-requests-data-sheet"));
    auto* grid = new QGridLayout(sheet);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(6);
    const QLocale locale;
    const QDateTime time = localTime(record_.createdAt);
    // Zero and missing stay distinct: 0 hits shows "0", no value shows the dash.
    auto number = [](const std::optional<std::int64_t>& n) { return n ? QString::number(*n) : dash; };
    QString cost = dash;
    if (record_.costUSD) {
        const std::string text = model_.betrag(*record_.costUSD);
        // The model may return an empty text for an amount; the dash set above then remains.
        if (!text.empty()) cost = q(text);
    }
    // The position of a row becomes part of its object name below: Time is "api-requests-data-0",
    // Status "api-requests-data-5". Inserting a row renames those after it.
    const std::vector<std::pair<QString, QString>> rows = {
        {tr("Time"), latinDigits(locale.toString(time.date(), QLocale::LongFormat) + QLatin1Char(' ') +
                                 locale.toString(time.time(), QLocale::ShortFormat))},
        {tr("Endpoint"), q(record_.endpoint)},
        {tr("Session"), record_.session ? q(*record_.session) : dash},
        {tr("Client"), record_.client ? q(*record_.client) : dash},
        {tr("Model"), orDash(record_.model)},
        {tr("Status"),
         record_.status == 0 ? tr("The answer is still being written.") : QString::number(record_.status)},
        {tr("Duration"), durationText(record_, true)},
        {tr("Tokens sent to the model (prompt)"), number(record_.tokensIn)},
        {tr("Tokens received from the model (answer)"), number(record_.tokensOut)},
        {tr("Cost"), cost},
        {tr("Hits"), number(record_.hits)},
        {tr("Trace"), record_.hasTrace || record_.traceJSON ? QStringLiteral("\u2713") : dash},
    };
    QFont mono = monospaceFont();
    mono.setPixelSize(12);
    int row = 0;
    for (const auto& [label, value] : rows) {
        auto* name = new QLabel(label, sheet);
        name->setFont(Style::font(11, true));
        Style::tint(name, Style::color(SemanticColor::secondaryLabel));
        name->setAlignment(Qt::AlignRight | Qt::AlignTop);
        auto* text = new QLabel(value, sheet);
        text->setObjectName(QStringLiteral("api-requests-data-") + QString::number(row));
        // A screen reader meets the value label on its own, so it carries the row's caption as its
        // name.
        text->setAccessibleName(label);
        text->setTextFormat(Qt::PlainText);
        text->setFont(mono);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Caption and value use different fonts and sizes; aligning on the baseline keeps them on
        // one line of writing.
        grid->addWidget(name, row, 0, Qt::AlignRight | Qt::AlignBaseline);
        grid->addWidget(text, row, 1, Qt::AlignLeft | Qt::AlignBaseline);
        ++row;
    }
    // Extra width goes to the values, which keeps the captions close to them.
    grid->setColumnStretch(1, 1);
    return sheet;
}

// The old content is discarded before its replacement is created. On the first call, from the
// constructor, there is none yet. Index 0 keeps the new widget ahead of the stretch.
void APIRequestDetailPanel::showTab() {
    if (content_) Style::discard(content_);
    content_ = makeTabContent();
    contentLayout_->insertWidget(0, content_);
}

// Requires a stored file for the record, which the constructor checks before calling. The content
// is chosen in order: a decoded image, then a PDF, then an icon with a notice for everything else,
// including an image that cannot be decoded.
QWidget* APIRequestDetailPanel::makePreview() {
    auto* pane = new QWidget(this);
    Style::identify(pane, QStringLiteral("api-requests-preview"));
    pane->setFixedWidth(320);
    auto* v = new QVBoxLayout(pane);
    v->setContentsMargins(10, 10, 10, 10);
    v->setSpacing(6);
    const auto stored = APIRequestLog::anhang(record_.id);
    // The argument of value_or is evaluated even when a name is found, so stored is dereferenced
    // in both cases and must hold a value.
    const std::string name = APIRequestsExport::anhangName(record_.id).value_or(stored->filename().string());
    // Only the part after the last dot counts, in lower case: "Report.PDF" gives "pdf",
    // "data.tar.gz" gives "gz".
    QString extension = QFileInfo(q(name)).suffix().toLower();
    std::error_code error;
    std::uint64_t size = 0;
    if (attachment_) {
        size = fs::file_size(*attachment_, error);
        // On failure file_size returns the largest unsigned value, so the size is set back to 0
        // before it reaches the facts line.
        if (error) size = 0;
    }
    // Shared by the double click and the "Open" button; without a readable file or a hook it does
    // nothing.
    auto open = [this] {
        if (attachment_ && hooks_.openFile) hooks_.openFile(attachment_->string());
    };
    auto* area = new PreviewArea(open, pane);
    area->setObjectName(QStringLiteral("api-requests-preview-area"));
    area->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* a = new QVBoxLayout(area);
    a->setContentsMargins(0, 0, 0, 0);
    const auto& images = KnowledgeBaseManager::imageExtensions();
    QImage image;
    if (attachment_ && images.count(extension.toStdString())) {
        QImageReader reader(q(attachment_->string()));
        // Applies the orientation stored in the picture, so a photo taken with the camera turned
        // appears upright.
        reader.setAutoTransform(true);
        image = reader.read();
    }
    if (!image.isNull()) {
        auto* picture = new FittedImage(std::move(image), area);
        picture->setObjectName(QStringLiteral("api-requests-preview-image"));
        a->addWidget(picture, 1);
    } else if (attachment_ && extension == QLatin1String("pdf")) {
        // Parented to the area, so the document lives as long as the view that shows it.
        auto* document = new QPdfDocument(area);
        document->load(q(attachment_->string()));
        auto* pdf = new QPdfView(area);
        pdf->setObjectName(QStringLiteral("api-requests-preview-pdf"));
        pdf->setDocument(document);
        pdf->setPageMode(QPdfView::PageMode::MultiPage);
        pdf->setZoomMode(QPdfView::ZoomMode::FitToWidth);
        a->addWidget(pdf, 1);
    } else {
        a->addStretch();
        auto* icon = new QLabel(area);
        icon->setObjectName(QStringLiteral("api-requests-preview-icon"));
        // The icon is looked up by the recorded name, not by the path of the readable copy.
        icon->setPixmap(QFileIconProvider().icon(QFileInfo(q(name))).pixmap(64, 64));
        icon->setAlignment(Qt::AlignCenter);
        a->addWidget(icon);
        a->addSpacing(8);
        auto* none = Style::label(tr("No preview for this file type."), 11, SemanticColor::secondaryLabel, area);
        none->setObjectName(QStringLiteral("api-requests-preview-none"));
        none->setAlignment(Qt::AlignCenter);
        a->addWidget(none);
        a->addStretch();
    }
    v->addWidget(area, 1);
    auto* info = new QHBoxLayout;
    info->setSpacing(8);
    auto* facts = Style::label(tr("%1 · %2").arg(extension.toUpper(), q(fileSizeText(size))), 11,
                               SemanticColor::secondaryLabel, pane, false);
    facts->setObjectName(QStringLiteral("api-requests-preview-facts"));
    info->addWidget(facts);
    info->addStretch();
    // Each button is appended after the stretch, which places the row of links at the right edge.
    auto link = [&](const QString& text, const QString& identifier) {
        auto* button = new QToolButton(pane);
        button->setText(text);
        button->setAutoRaise(true);
        button->setFont(Style::font(11));
        Style::tint(button, Style::color(SemanticColor::accent));
        Style::identify(button, identifier);
        info->addWidget(button);
        return button;
    };
    auto* openButton = link(tr("Open"), QStringLiteral("api-requests-preview-open"));
    connect(openButton, &QToolButton::clicked, this, open);
    auto* saveButton = link(tr("Save"), QStringLiteral("api-requests-preview-save"));
    connect(saveButton, &QToolButton::clicked, this, [this] { saveAttachment(); });
    v->addLayout(info);
    return pane;
}

// Serves the header's download button and the preview's "Save". A missing attachment and a failed
// copy each set the export note; a cancelled dialog ends silently, and success leaves the note
// untouched.
void APIRequestDetailPanel::saveAttachment() {
    if (!attachment_) {
        model_.setExportNote(tr("The file could not be opened.").toStdString());
        return;
    }
    // Prefers the name recorded for the attachment and falls back to the file name of the readable
    // copy, then lets suggestedName turn it into the proposal for the dialog.
    const std::string own = APIRequestsExport::anhangName(record_.id).value_or(attachment_->filename().string());
    FileChooser::SaveRequest request;
    request.proposedName = q(APIRequestsExport::suggestedName(record_, own));
    auto target = FileChooser::save(this, request);
    if (!target) return;
    // A returned value is the text of a failure; no value means there is nothing to report.
    if (auto failure = APIRequestsExport::anhangSichern(*attachment_, *target)) model_.setExportNote(*failure);
}

}  // namespace kelvane
