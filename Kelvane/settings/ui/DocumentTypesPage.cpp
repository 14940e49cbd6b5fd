/*
 * Draws the table of document types and opens the dialogs around it, while its model member holds
 * the data and makes the changes. Clicks go down to the model and its signals come back: a reset
 * of the list model rebuilds the whole table, and other signals light a row, scroll to it, open
 * the import sheet, show the question or fill the red problem line. Row widgets and the pointers
 * to them therefore last only until the next rebuild. The sheets and the question open without
 * blocking and are tracked by guarded pointers, which turn null once a dialog is deleted.
 */
#include "Kelvane/settings/ui/DocumentTypesPage.h"

#include "Kelvane/editors/doctypes/ui/DocumentTypeEditorSheet.h"
#include "Kelvane/editors/doctypes/ui/DocumentTypeImportSheet.h"
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/settings/ui/SettingsPageRegistry.h"
#include "Kelvane/settings/ui/SettingsPageWidgets.h"
#include "Kelvane/settings/ui/SettingsViewState.h"
#include "Kelvane/shelllib/UpdaterService.h"
#include "Kelvane/ui/FileChooser.h"
#include "Kelvane/ui/FlowLayout.h"
#include "Kelvane/ui/Pill.h"
#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"
#include "KelvaneCore/services/LogManager.h"

#include <QHBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

namespace kelvane {

namespace W = SettingsPageWidgets;
using L = DocumentTypeListModel;

namespace {

QString qt(const std::string& text) {
    return QString::fromStdString(text);
}

QLabel* symbolLabel(std::string_view symbol, const QColor& color, QWidget* parent) {
    auto* icon = new QLabel(parent);
    icon->setPixmap(Symbols::pixmap(symbol, color, W::captionSize));
    return icon;
}

QFrame* divider(QWidget* parent) {
    QFrame* line = Style::divider(parent);
    line->setObjectName("doctype-divider");
    return line;
}

// Header and rows both build their columns from this with the same L::widths, which is what keeps
// them aligned without a grid layout. The layout takes the content over as a child of the frame,
// so the content may arrive without a parent. The stretch below pins short content to the top when
// a neighbouring cell makes the row taller.
QWidget* cell(QWidget* content, int width, QWidget* parent) {
    auto* frame = new QWidget(parent);
    frame->setFixedWidth(width);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content, 0, Qt::AlignTop | Qt::AlignLeft);
    layout->addStretch(1);
    return frame;
}

}  // namespace

void DocumentTypeRow::setHighlighted(bool on) {
    // Returning on an unchanged state spares a repaint, since highlightChanged calls this on every
    // row whenever one highlight moves.
    if (highlighted_ == on) return;
    highlighted_ = on;
    update();
}

void DocumentTypeRow::mouseDoubleClickEvent(QMouseEvent* event) {
    QWidget::mouseDoubleClickEvent(event);
    Q_EMIT doubleClicked();
}

void DocumentTypeRow::paintEvent(QPaintEvent* event) {
    // The tint is painted by the row itself, and Qt paints child widgets after their parent, so it
    // lies behind the labels, pills and buttons.
    QWidget::paintEvent(event);
    if (!highlighted_) return;
    QPainter painter(this);
    QColor fill = Style::color(SemanticColor::accent);
    fill.setAlphaF(highlightOpacity);
    painter.fillRect(rect(), fill);
}

DocumentTypesPage::DocumentTypesPage(SettingsViewState& view, DocumentTypesPageModel::Services services,
                                     QWidget* parent)
    : QWidget(parent), model_(view, std::move(services)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(Metrics::margin, Metrics::margin, Metrics::margin, Metrics::margin);
    column->setSpacing(12);

    auto* header = new QVBoxLayout;
    header->setSpacing(3);
    auto* title = new QLabel(tr("Document Types: Recognition, File Tags & Detail Extraction"), this);
    title->setObjectName("doctype-title");
    title->setFont(Style::font(Metrics::bodyFontSize, true));
    header->addWidget(title);
    auto* intro = W::caption(tr("Document types turn what the language model recognizes into your rules: the keywords "
                                "that identify a type, the file tags it gets, and the fields extracted from it. Every "
                                "dropped or watched file passes this list; the extraction also runs through the HTTP "
                                "interface."),
                             this, SemanticColor::secondaryLabel, W::calloutSize);
    intro->setObjectName("doctype-intro");
    header->addWidget(intro);
    column->addLayout(header);

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName("doctype-table");
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    grid_ = new QWidget(scroll_);
    grid_->setObjectName("doctype-grid");
    rows_ = new QVBoxLayout(grid_);
    rows_->setContentsMargins(0, 2, 0, 2);
    rows_->setSpacing(0);
    scroll_->setWidget(grid_);
    column->addWidget(scroll_, 1);

    auto* bar = new QHBoxLayout;
    auto* add =
        new QPushButton(Symbols::icon("plus", Style::color(SemanticColor::label)), tr("Add Document Type"), this);
    add->setObjectName("doctype-add");
    auto* exporter = new QPushButton(tr("Export Document Types \u2026"), this);
    exporter->setObjectName("doctype-export");
    auto* importer = new QPushButton(tr("Import Document Types \u2026"), this);
    importer->setObjectName("doctype-import-file");
    bar->addWidget(add);
    bar->addStretch(1);
    bar->addWidget(exporter);
    bar->addWidget(importer);
    column->addLayout(bar);
    importProblem_ = W::caption(QString(), this, SemanticColor::systemRed, W::calloutSize);
    importProblem_->setObjectName("doctype-import-problem");
    // The sentence can contain a file name or the message of a parser exception. QLabel would
    // otherwise guess the format and could render parts of it as rich text.
    importProblem_->setTextFormat(Qt::PlainText);
    importProblem_->setVisible(false);
    column->addWidget(importProblem_);

    connect(add, &QPushButton::clicked, this, &DocumentTypesPage::addRule);
    connect(exporter, &QPushButton::clicked, this, &DocumentTypesPage::exportDocumentTypes);
    connect(importer, &QPushButton::clicked, this, &DocumentTypesPage::importDocumentTypes);
    // Every change of the list arrives here as a model reset, whether it began on this page or in
    // the stored settings.
    connect(model_.list(), &QAbstractItemModel::modelReset, this, &DocumentTypesPage::rebuild);
    connect(&model_, &DocumentTypesPageModel::highlightChanged, this, &DocumentTypesPage::highlightChanged);
    connect(&model_, &DocumentTypesPageModel::highlighted, this, &DocumentTypesPage::scrollTo);
    connect(&model_, &DocumentTypesPageModel::importSheetRequested, this, &DocumentTypesPage::showImportSheet);
    connect(&model_, &DocumentTypesPageModel::frageChanged, this, &DocumentTypesPage::showQuestion);
    // The label follows the model completely: an empty sentence hides it, so starting another
    // import also removes the message of the last one.
    connect(&model_, &DocumentTypesPageModel::importProblemChanged, this, [this] {
        importProblem_->setText(model_.importProblem());
        importProblem_->setVisible(!model_.importProblem().isEmpty());
    });
    // The model filled its list in its own constructor, before the connections above existed, so
    // no reset signal announces the first rows. It must come after grid_ and rows_ are set.
    rebuild();
}

DocumentTypesPage::~DocumentTypesPage() {
    // The sheets hold references into the model.
    delete editor_;
    // As children of the page these dialogs would otherwise be deleted by the QWidget base
    // destructor, which runs after model_ is gone. Deleting a null QPointer does nothing, so
    // closed dialogs need no test.
    delete importSheet_;
    delete question_;
}

void DocumentTypesPage::registerPage(SettingsPageRegistry& pages) {
    pages.add(SettingsTab::documentTypes, [](SettingsPageContext& context) -> QWidget* {
        // An empty version string becomes no value at all, so the export archive is given either a
        // real version or none.
        std::optional<std::string> version;
        if (auto built = UpdaterService::Configuration::ofThisBuild().version; !built.empty()) version = built;
        // The services are filled by position, so their order must match the struct. The lookup
        // function is called by the model on the worker pool, not on the main thread, while the
        // one that reads documents again is called from the answer to the question. The new page
        // belongs to context.parent.
        return new DocumentTypesPage(
            context.view,
            DocumentTypesPageModel::Services{
                LogManager::shared(),
                [](const TagRule& type) { return KnowledgeBaseManager::shared().belegDokumente(type); },
                [](std::vector<KBDocument> documents) {
                    KnowledgeBaseManager::shared().belegNachlesen(std::move(documents));
                },
                ThreadPool::shared(),
                MainExecutor::shared(),
                [] { return std::chrono::system_clock::now(); },
                version,
            },
            context.parent);
    });
}

// Null for an id that has no row. The pointer is valid only until the next rebuild, so callers
// look it up afresh.
DocumentTypeRow* DocumentTypesPage::row(const std::string& id) const {
    auto found = rowById_.find(id);
    return found == rowById_.end() ? nullptr : found->second;
}

void DocumentTypesPage::rebuild() {
    // The map goes first, because its pointers refer to the widgets discarded below.
    rowById_.clear();
    while (QLayoutItem* item = rows_->takeAt(0)) {
        // Deleting a layout item does not delete its widget, so both are handled; the closing
        // stretch is an item without a widget. The delete and keyword buttons sit inside these
        // rows and their clicks lead here synchronously, which is why the widgets go through
        // Style::discard and not a plain delete.
        if (QWidget* widget = item->widget()) Style::discard(widget);
        delete item;
    }

    auto* head = new QWidget(grid_);
    head->setObjectName("doctype-header");
    auto* headRow = new QHBoxLayout(head);
    headRow->setContentsMargins(0, 0, 0, rowPadding);
    headRow->setSpacing(columnSpacing);
    // Stops before the actions column, which has no title. The fixed spacer after the loop takes
    // its width instead, so the header is as wide as the rows.
    for (int c = L::name; c < L::actions; ++c)
        headRow->addWidget(cell(tagsColumnHeader(L::columnTitle(c)), L::widths[c], head));
    auto* actionsHead = new QWidget(head);
    actionsHead->setFixedSize(L::widths[L::actions], 1);
    headRow->addWidget(actionsHead);
    headRow->addStretch(1);
    rows_->addWidget(head);
    rows_->addWidget(divider(grid_));

    for (const auto& rule : model_.list()->rules()) {
        rows_->addWidget(makeRow(rule, grid_));
        rows_->addWidget(divider(grid_));
    }
    rows_->addStretch(1);
    // New rows start unlit, while the highlight itself lives in the view state. This lights the
    // right one again when a rebuild happens during a highlight.
    highlightChanged();
}

QWidget* DocumentTypesPage::nameCell(const TagRule& rule, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* stack = new QVBoxLayout(box);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(3);
    auto* name = new QLabel(qt(rule.displayName), box);
    name->setObjectName("doctype-name");
    // Type names are the user's text, so markup characters in them are shown as typed.
    name->setTextFormat(Qt::PlainText);
    name->setWordWrap(true);
    name->setFont(Style::font(Metrics::bodyFontSize, true));
    stack->addWidget(name);
    // At most one hint appears under the name, and the model decides which. A fallback type
    // without keywords gets the fallback line, not the warning.
    switch (DocumentTypesPageModel::zeilenHinweis(rule)) {
        case DocumentTypesPageModel::Hint::fallback: {
            auto* text = W::caption(tr("Fallback"), box);
            text->setWordWrap(false);
            auto* line = W::symbolLine("arrow.turn.down.right", text, SemanticColor::secondaryLabel, box);
            line->setObjectName("doctype-fallback");
            stack->addWidget(line);
            break;
        }
        case DocumentTypesPageModel::Hint::noKeywords: {
            auto* warning = new QWidget(box);
            warning->setObjectName("doctype-warning");
            auto* lines = new QVBoxLayout(warning);
            lines->setContentsMargins(0, 0, 0, 0);
            lines->setSpacing(1);
            auto* text = W::caption(tr("Never recognized: no keywords"), warning, SemanticColor::systemOrange);
            text->setWordWrap(false);
            lines->addWidget(
                W::symbolLine("exclamationmark.triangle.fill", text, SemanticColor::systemOrange, warning));
            auto* fix = new QPushButton(tr("Use name as keyword"), warning);
            fix->setObjectName(qt("doctype-fix-" + rule.id));
            fix->setFlat(true);
            fix->setCursor(Qt::PointingHandCursor);
            fix->setFont(Style::font(W::captionSize - 1));
            fix->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; text-align: left; color: %1; }")
                                   .arg(Style::css(Style::color(SemanticColor::accent))));
            lines->addWidget(fix, 0, Qt::AlignLeft);
            // The lambda holds its own copy of the rule, as the vector that the reference points
            // into is replaced by the next setRules. The model uses only the id of this copy and
            // reads the name from the stored list.
            connect(fix, &QPushButton::clicked, this, [this, rule] { model_.stichwortAusNamen(rule); });
            stack->addWidget(warning);
            break;
        }
        case DocumentTypesPageModel::Hint::none: break;
    }
    return box;
}

QWidget* DocumentTypesPage::statischePlaettchen(const std::vector<std::string>& values, SemanticColor tint,
                                                QWidget* parent) {
    // A dash marks an empty list, so the cell reads as deliberately empty and not as still
    // loading.
    if (values.empty()) {
        auto* dash = W::caption(QStringLiteral("\u2014"), parent, SemanticColor::tertiaryLabel);
        dash->setObjectName("doctype-none");
        return dash;
    }
    auto* box = new QWidget(parent);
    box->setObjectName("doctype-pills");
    auto* flow = new FlowLayout(box, 6);
    flow->setContentsMargins(0, 0, 0, 0);
    for (const auto& value : values) flow->addWidget(new Pill(qt(value), Style::color(tint), {}, box));
    return box;
}

QWidget* DocumentTypesPage::extractionStatus(const TagRule& rule, QWidget* parent) {
    const bool configured = DocumentTypesPageModel::extractionConfigured(rule);
    auto* box = new QWidget(parent);
    box->setObjectName("doctype-extraction");
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    QColor symbol = Style::color(configured ? SemanticColor::accent : SemanticColor::secondaryLabel);
    // Scales the colour's own opacity instead of setting a fixed one: 1.0 becomes 0.5, and a theme
    // colour already at 0.6 becomes 0.3.
    if (!configured) symbol.setAlphaF(symbol.alphaF() * 0.5);
    row->addWidget(symbolLabel(configured ? "checkmark.circle.fill" : "circle.dashed", symbol, box));
    auto* text = W::caption(configured ? tr("Configured") : tr("No Extraction"), box);
    text->setObjectName("doctype-extraction-text");
    text->setWordWrap(false);
    row->addWidget(text);
    row->addStretch(1);
    return box;
}

QWidget* DocumentTypesPage::makeRow(const TagRule& rule, QWidget* parent) {
    auto* row = new DocumentTypeRow(parent);
    row->setObjectName(qt("doctype-row-" + rule.id));
    auto* cells = new QHBoxLayout(row);
    cells->setContentsMargins(0, rowPadding, 0, rowPadding);
    cells->setSpacing(columnSpacing);
    cells->addWidget(cell(nameCell(rule, row), L::widths[L::name], row));
    cells->addWidget(
        cell(statischePlaettchen(rule.keywords, SemanticColor::secondaryLabel, row), L::widths[L::keywords], row));
    cells->addWidget(cell(statischePlaettchen(rule.tags, SemanticColor::accent, row), L::widths[L::tags], row));
    cells->addWidget(cell(extractionStatus(rule, row), L::widths[L::extraction], row));

    auto* actions = new QWidget(row);
    actions->setFixedWidth(L::widths[L::actions]);
    auto* buttons = new QHBoxLayout(actions);
    buttons->setContentsMargins(0, 0, 0, 0);
    // This gap is part of a fixed sum, 23 + 6 + 23 = 52. Changing it or the button size means
    // changing the actions width too.
    buttons->setSpacing(6);
    const QColor secondary = Style::color(SemanticColor::secondaryLabel);
    // Two icon buttons and their gap fill the 52 px column exactly.
    constexpr int buttonSize = 23;
    auto* edit = new QToolButton(actions);
    edit->setFixedSize(buttonSize, buttonSize);
    edit->setIconSize(QSize(14, 14));
    edit->setAutoRaise(true);
    edit->setIcon(Symbols::icon("pencil", secondary));
    // The id in the name makes each row's button findable on its own.
    Style::identifyIconOnly(edit, qt("doctype-edit-" + rule.id), tr("Edit document type"));
    auto* remove = new QToolButton(actions);
    remove->setFixedSize(buttonSize, buttonSize);
    remove->setIconSize(QSize(14, 14));
    remove->setAutoRaise(true);
    remove->setIcon(Symbols::icon("trash", secondary));
    remove->setToolTip(tr("Delete document type"));
    remove->setAccessibleName(tr("Delete document type"));
    buttons->addWidget(edit);
    buttons->addWidget(remove);
    cells->addWidget(actions, 0, Qt::AlignTop);
    // Takes up the width left over in a wide window, so the fixed columns stay at the left under
    // their headers.
    cells->addStretch(1);

    const std::string id = rule.id;
    // The pencil and a double click on the row share one path. Both open the rule as it was when
    // the row was built; if the type has been deleted by the time the sheet saves, the model drops
    // the save.
    connect(edit, &QToolButton::clicked, this, [this, rule] { this->edit(rule); });
    connect(row, &DocumentTypeRow::doubleClicked, this, [this, rule] { this->edit(rule); });
    // At once and without a question, as the list's delete always is.
    connect(remove, &QToolButton::clicked, this, [this, id] { model_.deleteRule(id); });
    // Duplicate ids would still give two rows, but the map keeps only the last, so lighting and
    // scrolling would reach that one alone.
    rowById_[id] = row;
    return row;
}

void DocumentTypesPage::addRule() {
    // Nothing is stored yet: the model only hands out a target for a new type, which joins the
    // list when the sheet saves it.
    openEditor(model_.addRule());
}

void DocumentTypesPage::edit(const TagRule& rule) {
    // The false says that the type already exists. That flag travels through the save callback and
    // keeps a type deleted in the meantime from being added back.
    openEditor(DocumentTypeEditTarget{rule, false});
}

void DocumentTypesPage::openEditor(DocumentTypeEditTarget target) {
    // One editor at a time. Since the sheet deletes itself on closing and editor_ is a QPointer,
    // the next call finds null and may open again.
    if (editor_) return;
    // Read before the target is moved into the sheet, because the save callback needs it long
    // afterwards.
    const bool istNeu = target.istNeu;
    auto* sheet = new DocumentTypeEditorSheet(
        std::move(target), model_.tagRules(),
        [this, istNeu](const TagRule& saved) { model_.typGespeichert(saved, istNeu); }, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    editor_ = sheet;
    sheet->open();
}

void DocumentTypesPage::exportDocumentTypes() {
    auto file = FileChooser::save(
        this,
        FileChooser::SaveRequest{
            tr("Export Document Types"), tr("JSON (*.json)"), tr("Document Types") + QStringLiteral(".json"), {}});
    // A cancelled chooser ends here without a log entry.
    if (!file || file->empty()) return;
    model_.exportDocumentTypes(*file);
}

void DocumentTypesPage::importDocumentTypes() {
    auto files = FileChooser::open(
        this, FileChooser::OpenRequest{tr("Import Document Types"), false, false, {tr("JSON (*.json)")}, {}, {}});
    // No file chosen leaves everything as it was, including the message of an earlier failed
    // import, which is cleared only when a new import starts.
    if (files.empty() || files.front().empty()) return;
    model_.importDocumentTypes(files.front());
}

void DocumentTypesPage::showImportSheet() {
    if (importSheet_) {
        // Its import was settled when this one began; closing it cancels nothing.
        importSheet_->disconnect(this);
        // Closing a visible QDialog rejects it. With the connection still in place, the old sheet
        // would call cancelDocumentTypeImport after the new import has stored its state, and so
        // finish the new import with nothing overwritten.
        importSheet_->close();
    }
    // The sheet shows only the differing types. The ids to overwrite are read from the model's
    // sheetOverwrite when the import is applied, so they need not be passed to the callback.
    auto* sheet = new DocumentTypeImportSheet(
        model_.view().transient().typeImportEntries, model_.sheetOverwrite(),
        [this] { model_.applyDocumentTypeImport(); }, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // Escape and the window's close button count as cancelling. If the import has already been
    // applied, the model sees that no sheet is pending and ignores the call.
    connect(sheet, &QDialog::rejected, this, [this] { model_.cancelDocumentTypeImport(); });
    importSheet_ = sheet;
    sheet->open();
}

void DocumentTypesPage::showQuestion() {
    const auto& frage = model_.belegNachleseFrage();
    if (question_) {
        // A newer check replaces the open question; closing the old one answers nothing.
        QMessageBox* old = question_;
        // Cleared before closing so that even a late finished signal finds a different box in
        // question_ and is not taken for an answer.
        question_ = nullptr;
        old->disconnect(this);
        old->close();
    }
    // The signal also announces that the question was answered or put off; then there is nothing
    // to open.
    if (!frage) return;
    auto* box = new QMessageBox(this);
    box->setObjectName("doctype-reread-question");
    box->setIcon(QMessageBox::Question);
    box->setText(DocumentTypesPageModel::questionTitle(*frage));
    box->setInformativeText(DocumentTypesPageModel::frageText(*frage));
    auto* now = box->addButton(tr("Read again now"), QMessageBox::AcceptRole);
    now->setObjectName("doctype-reread-now");
    auto* later = box->addButton(tr("Later"), QMessageBox::RejectRole);
    later->setObjectName("doctype-reread-later");
    box->setDefaultButton(now);
    // Escape and closing the window count as "Later", so dismissing the box never starts model
    // calls.
    box->setEscapeButton(later);
    box->setAttribute(Qt::WA_DeleteOnClose);
    question_ = box;
    // Without the receiver and the comparison, a replaced box could answer the question that took
    // its place.
    connect(box, &QMessageBox::finished, this, [this, box, now] {
        if (question_ != box) return;
        // Must precede the answer. Both model calls emit frageChanged, which runs showQuestion at
        // once, and that would otherwise try to close the box that is just finishing.
        question_ = nullptr;
        if (box->clickedButton() == now)
            model_.nachlesen();
        else
            model_.later();
    });
    box->open();
}

void DocumentTypesPage::highlightChanged() {
    const auto lit = model_.typeHighlight();
    // Covers all rows, so the one lit before goes dark in the same pass. With no highlight set,
    // every row is unlit.
    for (auto& [id, row] : rowById_) row->setHighlighted(lit && *lit == id);
}

void DocumentTypesPage::scrollTo(const QString& id) {
    DocumentTypeRow* target = row(id.toStdString());
    // The type may have left the list before the signal arrived.
    if (!target) return;
    // The signal usually follows a rebuild directly, when the new rows have not been laid out yet.
    // Without this the positions read below would be stale.
    grid_->adjustSize();
    const int centre = target->mapTo(grid_, QPoint(0, target->height() / 2)).y();
    // Puts the middle of the row in the middle of the viewport: a centre at 900 in a viewport 400
    // high gives 700. The scroll bar clamps values beyond its range, so the first and last rows
    // just end up as near as possible.
    scroll_->verticalScrollBar()->setValue(centre - scroll_->viewport()->height() / 2);
}

}  // namespace kelvane
