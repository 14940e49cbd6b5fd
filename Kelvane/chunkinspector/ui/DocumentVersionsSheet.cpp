/*
 * Shows one document's stored versions in a dialog and passes the user's actions on to the view
 * model it owns. The model answers through two signals: a new version list rebuilds the rows,
 * while a change of busy row, pending deletion or error updates the existing widgets in place. A
 * deletion takes a detour through a message box, opened when the model reports one as pending.
 * However the dialog ends, the model's closed() runs once, before the model itself is destroyed.
 */
#include "Kelvane/chunkinspector/ui/DocumentVersionsSheet.h"

#include "Kelvane/chunkinspector/VersionConflictRules.h"
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseParts.h"
#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"
#include "KelvaneCore/services/FileSizeText.h"
#include "Kelvane/ui/ShownName.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace kelvane {

namespace {

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

DocumentVersionsSheet::DocumentVersionsSheet(DocumentVersionsViewModel::Services services, KBDocument document,
                                             QWidget* parent)
    : QDialog(parent), model_(std::make_unique<DocumentVersionsViewModel>(std::move(services), std::move(document))) {
    setObjectName("document-versions");
    setFixedSize(640, 460);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);

    auto* title = Style::sheetTitle(tr("Versions of \u201C%1\u201D").arg(shownName(model_->document().filename)),
                                    "kb-version-title", this);
    title->setWordWrap(true);
    // Caps a long file name at two lines of the title's font plus 2 pixels, so with a line spacing
    // of 20 the title gets at most 42 pixels and the fixed-size dialog keeps its room for the
    // list.
    title->setMaximumHeight(title->fontMetrics().lineSpacing() * 2 + 2);
    layout->addWidget(title);
    auto* explanation = Style::label(tr("Only the active version is indexed – the chat answers from it. Activating "
                                        "another version re-indexes the document."),
                                     11, SemanticColor::secondaryLabel, this);
    explanation->setObjectName("kb-version-explanation");
    layout->addWidget(explanation);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName("kb-version-list");
    scroll->setWidgetResizable(true);
    scroll->setMinimumHeight(220);
    auto* list = new QWidget;
    rowsLayout_ = new QVBoxLayout(list);
    rowsLayout_->setContentsMargins(8, 4, 8, 4);
    rowsLayout_->setSpacing(0);
    // The stretch stays the last item: rebuildRows() inserts each row before it, which keeps a
    // short list at the top of the scroll area.
    rowsLayout_->addStretch(1);
    scroll->setWidget(list);
    layout->addWidget(scroll, 1);

    note_ = Style::label(DocumentVersionsViewModel::singleVersionNote(), 11, SemanticColor::secondaryLabel, this);
    note_->setObjectName("kb-version-note");
    layout->addWidget(note_);
    error_ = Style::label(QString(), 11, SemanticColor::systemRed, this);
    error_->setObjectName("kb-version-error");
    // The text can come from an exception, so it is shown literally; with automatic detection Qt
    // could take parts of it for markup.
    error_->setTextFormat(Qt::PlainText);
    layout->addWidget(error_);

    auto* buttons = new QDialogButtonBox(this);
    auto* doneButton = buttons->addButton(tr("Done"), QDialogButtonBox::AcceptRole);
    doneButton->setObjectName("kb-version-done");
    doneButton->setDefault(true);
    doneButton->setAutoDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);

    // Connected before load(), whose result arrives through versionsChanged. The first
    // rebuildRows() runs on an empty list and still matters: it ends in showState(), which hides
    // the note and the error line until there is something to say. Both labels must exist by then.
    connect(model_.get(), &DocumentVersionsViewModel::versionsChanged, this, &DocumentVersionsSheet::rebuildRows);
    connect(model_.get(), &DocumentVersionsViewModel::stateChanged, this, &DocumentVersionsSheet::showState);
    rebuildRows();
    model_->load();
}

// The rows go before the model they call.
DocumentVersionsSheet::~DocumentVersionsSheet() {
    // A sheet deleted without going through done() has not told the model yet; closed_ keeps the
    // call from happening twice.
    if (!closed_) model_->closed();
    // Left to Qt, the child widgets would be deleted in the base class destructor, after model_ is
    // already gone, although their connections capture this and use the model.
    for (auto* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) delete child;
}

// QDialog's accept() and reject() both end here, so "Done", Escape and the window's close button
// share this clean-up. The flag is set before the call, and a second done() or the destructor then
// skips it.
void DocumentVersionsSheet::done(int result) {
    if (!closed_) {
        closed_ = true;
        model_->closed();
    }
    QDialog::done(result);
}

// Throws the rows away and builds one per version in the model's order. Nothing typed is lost,
// because each comment field is filled from model_->comment(), which prefers the unsaved draft to
// the stored text.
void DocumentVersionsSheet::rebuildRows() {
    for (auto& row : rows_) Style::discard(row.widget);
    rows_.clear();
    const QColor accent = Style::color(SemanticColor::accent);
    const QColor secondary = Style::color(SemanticColor::secondaryLabel);
    int position = 0;
    // The date texts are made from the whole list in one call and then read by row position, so
    // dates must be collected in the same order as the loop below walks the versions.
    std::vector<Date> dates;
    for (const auto& version : model_->versions()) dates.push_back(version.createdAt);
    const auto dateTexts = VersionConflictRules::versionDateTexts(dates);
    for (const auto& version : model_->versions()) {
        auto* widget = new QWidget(rowsLayout_->parentWidget());
        widget->setObjectName(QStringLiteral("kb-version-row-%1").arg(qs(version.id)));
        auto* row = new QHBoxLayout(widget);
        row->setContentsMargins(0, 4, 0, 4);
        row->setSpacing(10);

        auto* column = new QVBoxLayout;
        column->setSpacing(4);
        auto* line = new QHBoxLayout;
        line->setSpacing(6);
        auto* date = new QLabel(qs(dateTexts[static_cast<std::size_t>(position)]), widget);
        date->setObjectName("kb-version-date");
        QFont dateFont = Style::font(12);
        dateFont.setWeight(QFont::Medium);
        date->setFont(dateFont);
        line->addWidget(date);
        if (version.isActive) {
            auto* badge = new QLabel(tr("Active"), widget);
            badge->setObjectName("kb-version-active");
            QFont badgeFont = Style::font(10);
            badgeFont.setWeight(QFont::DemiBold);
            badge->setFont(badgeFont);
            QColor fill = accent;
            fill.setAlphaF(0.18f);
            badge->setStyleSheet(QStringLiteral("background: rgba(%1, %2, %3, 0.18); border-radius: 7px; "
                                                "padding: 1px 6px;")
                                     .arg(fill.red())
                                     .arg(fill.green())
                                     .arg(fill.blue()));
            line->addWidget(badge);
        }
        // A negative size is raised to 0 before the cast; otherwise -1 would turn into
        // 18446744073709551615 bytes.
        auto* size =
            Style::label(qs(fileSizeText(static_cast<std::uint64_t>(std::max<std::int64_t>(0, version.byteSize)))), 11,
                         SemanticColor::secondaryLabel, widget, false);
        size->setObjectName("kb-version-size");
        line->addWidget(size);
        line->addStretch(1);
        column->addLayout(line);
        auto* comment = new QLineEdit(widget);
        comment->setObjectName("kb-version-comment");
        comment->setPlaceholderText(tr("Comment"));
        comment->setFont(Style::font(11));
        comment->setText(qs(model_->comment(version)));
        // textEdited reports the user's typing but not setText(), so filling the field does not
        // start a save. The version is captured by value, here and in the buttons below, because
        // the next load replaces the model's list while this row may still exist.
        connect(comment, &QLineEdit::textEdited, this,
                [this, version](const QString& text) { model_->setComment(version, text.toStdString()); });
        column->addWidget(comment);
        row->addLayout(column, 1);
        row->addSpacing(8);

        auto* busy = new QProgressBar(widget);
        busy->setObjectName("kb-version-busy");
        // A range of 0 to 0 makes Qt show a moving busy indicator without a percentage, as the
        // length of the work is unknown.
        busy->setRange(0, 0);
        busy->setTextVisible(false);
        busy->setFixedSize(32, 8);
        row->addWidget(busy);
        auto* preview = new QToolButton(widget);
        preview->setIcon(Symbols::icon("eye", secondary, 14));
        preview->setAutoRaise(true);
        Style::identifyIconOnly(preview, "kb-version-preview", tr("Preview"));
        connect(preview, &QToolButton::clicked, this, [this, version] { model_->preview(version); });
        row->addWidget(preview);
        // Stays null for the active version, which has nothing to activate; showState() checks for
        // that before using it.
        QPushButton* activate = nullptr;
        if (!version.isActive) {
            activate = new QPushButton(tr("Activate"), widget);
            activate->setObjectName("kb-version-activate");
            // Push buttons in a dialog are auto-default unless told otherwise. Turned off, focus
            // on this button does not take the default role away from "Done".
            activate->setAutoDefault(false);
            connect(activate, &QPushButton::clicked, this, [this, version] { model_->activate(version); });
            row->addWidget(activate);
        }
        auto* remove = new QToolButton(widget);
        remove->setObjectName("kb-version-delete");
        remove->setIcon(Symbols::icon("trash", secondary, 14));
        remove->setAutoRaise(true);
        remove->setAccessibleName(tr("Delete Version"));
        connect(remove, &QToolButton::clicked, this, [this, version] { model_->requestDelete(version); });
        row->addWidget(remove);

        // With two rows inserted the stretch has moved from index 0 to index 2, so position is
        // both the row's place and its index into dateTexts.
        rowsLayout_->insertWidget(position++, widget);
        // Rows come after the sheet is shown: shown at once, not on the next turn of the loop.
        widget->show();
        rows_.push_back({version.id, widget, busy, activate, remove, comment});
    }
    // New widgets start visible and enabled, so the busy bars, buttons and tooltips must be
    // brought in line with the model after every rebuild.
    showState();
}

// Brings the existing widgets in line with the model without replacing them, so a comment field
// keeps its focus and cursor while another row is busy. It may run any number of times for the
// same state.
void DocumentVersionsSheet::showState() {
    const auto& m = *model_;
    for (auto& row : rows_) {
        // Without a busy version the optional is empty and equals no id, which hides the bar in
        // each row.
        row.busy->setVisible(m.busyVersionId() == row.versionId);
        if (row.activate) row.activate->setEnabled(m.canActivate());
        row.remove->setEnabled(m.canDelete());
        row.remove->setToolTip(m.deleteTooltip());
    }
    note_->setVisible(m.showsSingleVersionNote());
    error_->setVisible(m.errorText().has_value());
    error_->setText(qs(m.errorText().value_or("")));

    // stateChanged can arrive again while the question is open, for instance from a preview; the
    // check on confirmation_ prevents a second box.
    if (m.pendingDelete() && !confirmation_) {
        confirmation_ = new QMessageBox(QMessageBox::Warning, tr("Delete this version?"), tr("Delete this version?"),
                                        QMessageBox::NoButton, this);
        confirmation_->setObjectName("kb-version-confirm");
        confirmation_->setInformativeText(DocumentVersionsViewModel::deleteMessage(*m.pendingDelete()));
        auto* remove = confirmation_->addButton(tr("Delete Version"), QMessageBox::DestructiveRole);
        remove->setObjectName("kb-version-confirm-delete");
        auto* cancel = confirmation_->addButton(tr("Cancel"), QMessageBox::RejectRole);
        cancel->setObjectName("kb-version-confirm-cancel");
        confirmation_->setEscapeButton(cancel);
        // Enter and Escape both lead to "Cancel", so deleting takes a deliberate choice of the
        // other button.
        confirmation_->setDefaultButton(cancel);
        connect(confirmation_, &QMessageBox::buttonClicked, this, [this, remove](QAbstractButton* button) {
            if (button == remove)
                model_->confirmDelete();
            else
                model_->cancelDelete();
        });
        // Any other way of closing the dialog cancels too.
        connect(confirmation_, &QDialog::finished, this, [this] {
            // Deletion is deferred because the box is still emitting its own signal. Clearing the
            // pointer lets a later request open a new box. After a button click the pending
            // deletion has already been taken or withdrawn, so cancelDelete() then returns without
            // effect.
            confirmation_->deleteLater();
            confirmation_ = nullptr;
            model_->cancelDelete();
        });
        // open() returns at once instead of running a nested event loop, so the answer arrives
        // through the connections above.
        confirmation_->open();
    }
}

void DocumentVersionsSheet::registerSheet(KnowledgeBaseParts& parts) {
    parts.addSheet(QStringLiteral("document-versions"),
                   [](KnowledgeBaseViewModel&, const std::any& record, QWidget* parent) -> QDialog* {
                       // The pointer form of any_cast gives null instead of throwing when the
                       // record is empty or holds another type; no sheet is made then.
                       const auto* document = std::any_cast<KBDocument>(&record);
                       if (!document) return nullptr;
                       return new DocumentVersionsSheet(
                           DocumentVersionsViewModel::Services::shared(KnowledgeBaseManager::shared()), *document,
                           parent);
                   });
}

}  // namespace kelvane
