#include "Kelvane/knowledge/ui/fields/FieldFooter.h"

#include "Kelvane/knowledge/KBFortschritt.h"
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/knowledge/ui/DocumentListColumns.h"
#include "Kelvane/knowledge/ui/DocumentListModel.h"
#include "Kelvane/knowledge/ui/fields/FieldColumnMenu.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseDialogs.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseParts.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseViewModel.h"
#include "Kelvane/knowledge/ui/settings/StoreSettingsSections.h"
#include "Kelvane/windowstate/MainViewState.h"
#include "Kelvane/ui/EllipsisLabel.h"
#include "Kelvane/ui/HeldDown.h"
#include "Kelvane/ui/ProgressRow.h"
#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"
#include "Kelvane/ui/MenuChoice.h"
#include "KelvaneCore/receipts/BelegdatenIndex.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QStringList>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvane {

namespace {

QPushButton* smallButton(const QString& text, const QString& name, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setAutoDefault(false);
    b->setFont(Style::font(11));
    return b;
}

QLabel* symbol(std::string_view name, SemanticColor color, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(Symbols::pixmap(name, Style::color(color, parent->palette()), 12));
    return label;
}

// Breaks only between the figures: each title, amount and currency code stays on one line.
QString wrappableTotals(const QString& line) {
    const QString dot = QStringLiteral(" \u00B7 ");
    QStringList parts = line.split(dot);
    for (auto& part : parts) part.replace(QLatin1Char(' '), QChar(0x00A0));
    return parts.join(QStringLiteral("\u00A0\u00B7 "));
}

}  // namespace

FieldFooter::FieldFooter(KnowledgeBaseViewModel& window, QWidget* parent)
    : QWidget(parent),
      list_(std::make_unique<DocumentListModel>(window)),
      model_(std::make_unique<FieldFooterModel>(*list_)) {
    setObjectName(QStringLiteral("field-footer"));
    setAttribute(Qt::WA_StyledBackground, true);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    v->addWidget(Style::divider(this));
    auto& state = window.state();
    const auto queue = [this] { queueRebuild(); };
    connect(&state, &KnowledgeBaseState::fieldTableChanged, this, queue);
    connect(&state, &KnowledgeBaseState::selectionChanged, this, queue);
    connect(&state, &KnowledgeBaseState::searchChanged, this, queue);
    connect(&window, &KnowledgeBaseViewModel::settingsChanged, this, queue);
    connect(&window, &KnowledgeBaseViewModel::servicesChanged, this, queue);
    connect(list_.get(), &DocumentListModel::dataChanged, this, queue);
    auto& manager = window.manager();
    watches_.emplace_back(manager.belegNachlese.changed, queue);
    watches_.emplace_back(manager.isAnalyzingBatch.changed, queue);
    watches_.emplace_back(manager.analyzeTotal.changed, queue);
    watches_.emplace_back(KBFortschritt::shared().analyzedCountChanged, queue);
    if (auto* index = window.belegIndex()) {
        watches_.emplace_back(index->saetzeChanged, queue);
        watches_.emplace_back(index->standGeaendert, queue);
    }
    if (auto* main = window.windowState()) watches_.emplace_back(main->kbViewModeChanged, queue);
    rebuild();
}

FieldFooter::~FieldFooter() {
    if (frage_) frage_->disconnect(this);
}

void FieldFooter::queueRebuild() {
    // A button that changes the state runs inside the content this replaces.
    if (queued_) return;
    queued_ = true;
    QTimer::singleShot(0, this, [this] {
        queued_ = false;
        rebuild();
    });
}

//! The menu open from one of `content`'s buttons, if any: replacing the content would close it.
static QMenu* openMenuIn(QWidget* content) {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    for (QObject* o = menu; o && content; o = o->parent())
        if (o == content) return menu;
    return nullptr;
}

void FieldFooter::rebuild() {
    if (QMenu* open = openMenuIn(content_)) {
        // Built again once the menu is closed, after the chosen item ran.
        if (!deferred_) {
            deferred_ = true;
            connect(
                open, &QMenu::aboutToHide, this,
                [this] {
                    deferred_ = false;
                    queueRebuild();
                },
                Qt::SingleShotConnection);
        }
        return;
    }
    if (content_ && putOffWhileHeldDown(*content_, *this, [this] { queueRebuild(); })) return;
    if (content_) Style::discard(content_);
    row_ = nullptr;
    lines_ = nullptr;
    totals_ = nullptr;
    message_ = nullptr;
    content_ = new QWidget(this);
    content_->setObjectName(QStringLiteral("field-footer-row"));
    static_cast<QVBoxLayout*>(layout())->addWidget(content_);
    Style::restyle(this, QStringLiteral("#field-footer { background: %1; }")
                             .arg(Style::css(Style::color(SemanticColor::windowBackground, palette()))));

    FieldFooterModel& m = *model_;
    KnowledgeBaseViewModel& w = m.window();
    const auto& table = w.state().fieldTable();
    const auto summary = m.summary();
    setVisible(summary.visible);

    auto* lines = new QVBoxLayout(content_);
    lines->setContentsMargins(12, 6, 12, 6);
    lines->setSpacing(4);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    lines->addLayout(row);
    lines_ = lines;
    row_ = row;

    // 1. Reading status.
    switch (summary.status) {
        case FieldFooterModel::Status::ownRun:
        case FieldFooterModel::Status::nachlese: {
            auto* bar = new QProgressBar(content_);
            bar->setObjectName(QStringLiteral("kb-beleg-progress"));
            const auto [wert, gesamt] = m.balken();
            bar->setRange(0, gesamt);
            bar->setValue(wert);
            bar->setTextVisible(false);
            auto* stop = smallButton(tr("Stop"), QStringLiteral("kb-beleg-stop"), content_);
            connect(stop, &QPushButton::clicked, this, [this] { model_->stopRun(); });
            addProgressRow(row, bar, m.fortschrittText(), stop, content_)
                ->setObjectName(QStringLiteral("kb-beleg-progress-text"));
            break;
        }
        case FieldFooterModel::Status::lesen: {
            auto* lesen = smallButton(summary.readTitle, QStringLiteral("kb-beleg-lesen"), content_);
            lesen->setToolTip(summary.readHelp);
            connect(lesen, &QPushButton::clicked, this, [this] { model_->readAction(); });
            row->addWidget(lesen);
            break;
        }
        case FieldFooterModel::Status::none: break;
    }

    // 2. Import note.
    const QString hinweis = m.importHinweis();
    if (!hinweis.isEmpty()) {
        auto* box = new QWidget(content_);
        box->setObjectName(QStringLiteral("kb-beleg-import"));
        auto* h = new QHBoxLayout(box);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(4);
        h->addWidget(symbol("arrow.triangle.2.circlepath", SemanticColor::secondaryLabel, box));
        // A note beside the buttons: shortened with "…" where the row is narrow, whole in its tooltip.
        auto* text = new EllipsisLabel(hinweis, box);
        text->setObjectName(QStringLiteral("kb-beleg-import-text"));
        text->setFont(Style::font(11));
        QPalette palette = text->palette();
        palette.setColor(QPalette::WindowText, Style::color(SemanticColor::secondaryLabel, palette));
        text->setPalette(palette);
        h->addWidget(text, 1);
        row->addWidget(box);
    }

    // 4. Message.
    if (table.belegMeldung) {
        const auto& [text, url] = *table.belegMeldung;
        auto* box = new QWidget(content_);
        box->setObjectName(QStringLiteral("kb-beleg-meldung"));
        auto* h = new QHBoxLayout(box);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(6);
        h->addWidget(symbol(url ? "checkmark.circle.fill" : "info.circle",
                            url ? SemanticColor::systemGreen : SemanticColor::secondaryLabel, box));
        // A saved file's name keeps its end; a sentence loses whole words at its end, never
        // letters inside one. Both whole in the tooltip.
        QLabel* label = nullptr;
        if (url) {
            label = new MiddleTruncatedLabel(QString::fromStdString(text), box);
        } else {
            auto* sentence = new EllipsisLabel(QString::fromStdString(text), box);
            sentence->setWholeWords(true);
            label = sentence;
        }
        label->setObjectName(QStringLiteral("kb-beleg-meldung-text"));
        label->setFont(Style::font(11));
        // Whole where there is room, shorter only where there is not.
        label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // Gives way before the buttons: a row wider than the footer would run under them.
        label->setMinimumWidth(
            std::min(label->sizeHint().width(), label->fontMetrics().horizontalAdvance(QStringLiteral("Saved\u2026"))));
        h->addWidget(label, 1);
        if (url) {
            const std::filesystem::path file(*url);
            // The buttons keep their whole labels; the message gives way, or takes a line of its own.
            auto* oeffnen = smallButton(tr("Open"), QStringLiteral("kb-beleg-meldung-oeffnen"), box);
            oeffnen->setMinimumWidth(oeffnen->sizeHint().width());
            connect(oeffnen, &QPushButton::clicked, this,
                    [this, file] { model_->window().dialogs().environment().openFile(file); });
            h->addWidget(oeffnen);
            auto* visible = smallButton(tr("Show in File Manager"), QStringLiteral("kb-beleg-meldung-zeigen"), box);
            visible->setMinimumWidth(visible->sizeHint().width());
            connect(visible, &QPushButton::clicked, this,
                    [this, file] { model_->window().dialogs().environment().reveal({file}); });
            h->addWidget(visible);
        }
        auto* schliessen = new QToolButton(box);
        schliessen->setAutoRaise(true);
        schliessen->setIcon(
            QIcon(Symbols::pixmap("xmark.circle.fill", Style::color(SemanticColor::tertiaryLabel, palette()), 12)));
        Style::identifyIconOnly(schliessen, QStringLiteral("kb-beleg-meldung-schliessen"), tr("Close"));
        connect(schliessen, &QToolButton::clicked, this, [this] { model_->closeMessage(); });
        h->addWidget(schliessen);
        message_ = box;
        messageIndex_ = row->count();
        messageInline_ = true;
        // Never what keeps the footer wide in the row (placeMessage keeps it there only where it
        // fits): a narrower footer then reaches placeMessage, which gives it a line of its own.
        box->setMinimumWidth(1);
        row->addWidget(box);
    }

    row->addStretch(1);

    // 5. Totals: in the row where they fit whole, else on a line of their own (placeTotals).
    const QString& summen = summary.totalsLine;
    if (!summen.isEmpty()) {
        auto* label = new QLabel(wrappableTotals(summen), content_);
        label->setObjectName(QStringLiteral("kb-beleg-summen"));
        label->setTextFormat(Qt::PlainText);
        label->setFont(Style::font(11));
        label->setToolTip(summen);
        // Never what keeps the footer wide: once narrower, the totals move to a line of their own.
        label->setMinimumWidth(1);
        Style::tint(label, Style::color(SemanticColor::secondaryLabel, palette()));
        totals_ = label;
        totalsInline_ = true;
        row->addWidget(label);
    }

    // 6. Column menu.
    auto* spalten = new QToolButton(content_);
    spalten->setText(tr("Columns"));
    spalten->setFont(Style::font(11));
    spalten->setPopupMode(QToolButton::InstantPopup);
    Style::identify(spalten, QStringLiteral("kb-beleg-spalten"));
    spalten->setToolTip(tr("Columns"));
    auto* columnMenu = new QMenu(spalten);
    columnMenu->setObjectName(QStringLiteral("kb-beleg-spalten-menu"));
    connect(columnMenu, &QMenu::aboutToShow, this, [this, columnMenu] {
        columnMenu->clear();
        auto& columns = list_->columns();
        const auto shown = columns.listColumns();
        for (const auto column : columns.selectableListColumns()) {
            auto* action = columnMenu->addAction(DocumentListColumns::title(column));
            action->setObjectName(columnItemName(column));
            action->setCheckable(true);
            action->setChecked(std::find(shown.begin(), shown.end(), column) != shown.end());
            connect(action, &QAction::triggered, this, [this, column] { list_->columns().toggleListColumn(column); });
        }
        addBelegColumnMenuItems(columnMenu, model_->window());
        markColumnsWithoutRoom(columnMenu, columns);
    });
    spalten->setMenu(columnMenu);
    row->addWidget(spalten);

    // 7. Export menu.
    auto* exportButton = new QToolButton(content_);
    exportButton->setText(summary.exportTitel);
    exportButton->setFont(Style::font(11));
    exportButton->setIcon(
        QIcon(Symbols::pixmap("square.and.arrow.up", Style::color(SemanticColor::label, palette()), 12)));
    exportButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    exportButton->setPopupMode(QToolButton::InstantPopup);
    Style::identify(exportButton, QStringLiteral("kb-beleg-export"));
    exportButton->setToolTip(FieldFooterModel::exportHelp());
    exportButton->setEnabled(summary.exportEnabled);
    auto* menu = new QMenu(exportButton);
    menu->setObjectName(QStringLiteral("kb-beleg-export-menu"));
    const auto item = [this, menu](const QString& text, const char* name, std::function<void()> action) {
        auto* a = menu->addAction(text);
        a->setObjectName(QString::fromUtf8(name));
        // Most entries open a sheet or a file dialog: after the menu's click.
        onChosen(a, this, std::move(action));
    };
    item(tr("Check before export\u2026"), "kb-beleg-export-pruefen",
         [this] { model_->window().dialogs().openBelegPruefung(); });
    menu->addSeparator();
    item(tr("Save as Excel\u2026"), "kb-beleg-export-excel",
         [this] { model_->window().dialogs().belegExportStarten(BelegExport::Form::excel); });
    item(tr("Save as CSV\u2026"), "kb-beleg-export-csv",
         [this] { model_->window().dialogs().belegExportStarten(BelegExport::Form::csv); });
    item(tr("Copy to Clipboard"), "kb-beleg-export-zwischenablage", [this] {
        model_->belegExportieren(BelegExport::Form::zwischenablage, model_->belegGemerkteExportSpalten(), false,
                                 std::nullopt);
    });
    menu->addSeparator();
    item(tr("Pivot Table\u2026"), "kb-beleg-export-pivot", [this] { model_->belegAuswertung(false); });
    item(tr("Chart\u2026"), "kb-beleg-export-diagramm", [this] { model_->belegAuswertung(true); });
    exportButton->setMenu(menu);
    row->addWidget(exportButton);

    placeLines();
    followQuestion();
    // Made while shown: a layout would show it only on a later turn of the loop.
    content_->show();
}

void FieldFooter::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeLines();
}

void FieldFooter::placeLines() {
    const bool message = messageInline_;
    const bool totals = totalsInline_;
    placeMessage();
    placeTotals();
    // A line moved changes the footer's height at its width: the column asks for it again.
    if (message != messageInline_ || totals != totalsInline_) {
        lines_->activate();
        updateGeometry();
    }
}

void FieldFooter::placeMessage() {
    if (!message_ || !row_ || !lines_) return;
    // The row's other elements at their narrowest (the totals can wrap on a line of their own)
    // and the message at its shortest: where that is wider than the footer, the message takes
    // a line of its own below the row, so that no button of either is cut.
    const QMargins margins = lines_->contentsMargins();
    int needed = margins.left() + margins.right() + message_->minimumSizeHint().width();
    for (int i = 0; i < row_->count(); ++i) {
        QLayoutItem* item = row_->itemAt(i);
        QWidget* widget = item->widget();
        if (widget == message_ || widget == totals_ || (widget && widget->isHidden())) continue;
        needed += item->minimumSize().width() + row_->spacing();
    }
    const bool fits = !isVisible() || needed <= width();
    if (fits == messageInline_) return;
    messageInline_ = fits;
    if (fits) {
        lines_->removeWidget(message_);
        message_->setMinimumWidth(1);
        row_->insertWidget(messageIndex_, message_);
    } else {
        row_->removeWidget(message_);
        // On its own line as wide as its buttons whole and its text shortest, no narrower.
        message_->setMinimumWidth(0);
        // Right below the row, above totals of their own.
        lines_->insertWidget(1, message_);
    }
}

void FieldFooter::placeTotals() {
    if (!totals_ || !row_ || !lines_) return;
    // The row's own elements at their full width, the totals beside them at theirs: where
    // that is wider than the footer, the totals take a line of their own and wrap there, so
    // neither they nor the message need shortening.
    const QMargins margins = lines_->contentsMargins();
    int needed = margins.left() + margins.right() + totals_->fontMetrics().horizontalAdvance(totals_->text());
    for (int i = 0; i < row_->count(); ++i) {
        QWidget* widget = row_->itemAt(i)->widget();
        if (!widget || widget == totals_ || widget->isHidden()) continue;
        needed += widget->sizeHint().width() + row_->spacing();
    }
    // Until shown the footer is one row, as it is wherever there is room; its width comes with the show.
    const bool fits = !isVisible() || needed <= width();
    if (fits == totalsInline_) return;
    totalsInline_ = fits;
    if (fits) {
        lines_->removeWidget(totals_);
        totals_->setWordWrap(false);
        totals_->setMinimumWidth(1);
        // Before the Columns and Export buttons, the row's last two.
        row_->insertWidget(row_->count() - 2, totals_);
    } else {
        row_->removeWidget(totals_);
        totals_->setWordWrap(true);
        // As narrow as its longest figure, no narrower.
        totals_->setMinimumWidth(0);
        lines_->addWidget(totals_);
    }
}

void FieldFooter::followQuestion() {
    const bool fragen = model_->window().state().fieldTable().belegMitlesenFrage;
    if (!fragen) {
        if (frage_) {
            frage_->disconnect(this);
            frage_->close();
            frage_->deleteLater();
        }
        return;
    }
    if (frage_) return;
    auto* box = new QMessageBox(QMessageBox::Question, FieldFooterModel::questionTitle(),
                                FieldFooterModel::questionTitle(), QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("kb-beleg-frage"));
    box->setInformativeText(FieldFooterModel::frageText());
    auto* ja = box->addButton(tr("Yes, for this knowledge store"), QMessageBox::AcceptRole);
    ja->setObjectName(QStringLiteral("kb-beleg-frage-ja"));
    auto* onlyNow = box->addButton(tr("No, only now"), QMessageBox::AcceptRole);
    onlyNow->setObjectName(QStringLiteral("kb-beleg-frage-nur-jetzt"));
    auto* cancel = box->addButton(tr("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("kb-beleg-frage-abbrechen"));
    box->setEscapeButton(cancel);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    frage_ = box;
    connect(box, &QMessageBox::finished, this, [this, box, ja, onlyNow] {
        auto* gewaehlt = box->clickedButton();
        frage_ = nullptr;
        if (gewaehlt == ja)
            model_->frageJa();
        else if (gewaehlt == onlyNow)
            model_->answerOnlyNow();
        else
            model_->closeQuestion();
    });
    box->open();
}

void FieldFooter::registerPart(KnowledgeBaseParts* parts) {
    (parts ? *parts : KnowledgeBaseParts::shared())
        .add(QStringLiteral("field-footer"), [](KnowledgeBaseViewModel& window, QWidget* parent) -> QWidget* {
            return new FieldFooter(window, parent);
        });
}

}  // namespace kelvane
