/*
 * Shows what a folder clean-up would remove and starts that removal for the checked entries. The
 * checked ids live in gewaehlt_, apart from the checkboxes, so the rows can be rebuilt for a new
 * filter text without losing a choice. rebuildList() makes the rows from sichtbar() and ends in
 * follow(), which derives the button texts, the counts and the spinner from the selection and the
 * run's state. ausfuehren() hands the ids to the model, whose callbacks lead back to follow(). A
 * run that kept nothing closes the sheet; one that kept something turns it into a report through
 * finished().
 */
#include "Kelvane/knowledge/ui/settings/AufraeumBlatt.h"
#include "Kelvane/ui/Plural.h"

#include "Kelvane/knowledge/ui/KnowledgeBaseDialogs.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseParts.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseViewModel.h"
#include "Kelvane/knowledge/ui/settings/StoreSettingsModel.h"
#include "Kelvane/knowledge/ui/settings/StoreSettingsSections.h"
#include "Kelvane/ui/ScreenFit.h"
#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"
#include "Kelvane/ui/ShownName.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvane {

using KBBrowser::CleanupKind;

namespace {

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// "%1$d" and "%2$d" filled in after the text has been localized.
QString twoCounts(const QString& format, int first, int second) {
    // QString::arg would replace just the "%1" and leave "$d" behind, so the placeholders are
    // replaced as plain text. With 3 and 7, "%1$d of %2$d selected" becomes "3 of 7 selected".
    QString out = format;
    return out.replace(QStringLiteral("%1$d"), QString::number(first))
        .replace(QStringLiteral("%2$d"), QString::number(second));
}

QLabel* caption(QWidget* parent, const QString& name) {
    auto* label = Style::label(QString(), 11, SemanticColor::secondaryLabel, parent, false);
    label->setObjectName(name);
    return label;
}

}  // namespace

// The sheet keeps its own copy of the entries but only a reference to the model, so the model has
// to outlive the sheet.
AufraeumBlatt::AufraeumBlatt(StoreSettingsModel& model, KBBrowser::AufraeumZiel ziel, QWidget* parent)
    : QDialog(parent), model_(model), ziel_(std::move(ziel)) {
    setObjectName(QStringLiteral("aufraeum"));
    // Every entry starts out checked. The loop reads ziel_ because the parameter ziel has already
    // been moved from.
    for (const auto& e : ziel_.eintraege) gewaehlt_.insert(e.id);
    setFixedWidth(600);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(20, 20, 20, 20);
    v->setSpacing(12);

    const bool duplikate = ziel_.art == CleanupKind::duplikate;
    auto* head = new QHBoxLayout();
    head->setSpacing(8);
    auto* symbol = new QLabel(this);
    symbol->setObjectName(QStringLiteral("aufraeumen-symbol"));
    symbol->setPixmap(Symbols::pixmap(
        duplikate ? "doc.on.doc" : "exclamationmark.triangle.fill",
        Style::color(duplikate ? SemanticColor::systemOrange : SemanticColor::systemRed, palette()), 20));
    head->addWidget(symbol);
    auto* title = Style::sheetTitle(titel(), QStringLiteral("aufraeumen-titel"), this);
    title->setFont(Style::font(15, true));
    head->addWidget(title, 1);
    v->addLayout(head);

    auto* text = Style::label(erklaerung(), 12, SemanticColor::secondaryLabel, this);
    text->setObjectName(QStringLiteral("aufraeumen-erklaerung"));
    v->addWidget(text);

    auto* selection = new QHBoxLayout();
    auswahl_ = new QPushButton(this);
    auswahl_->setObjectName(QStringLiteral("aufraeumen-auswahl"));
    // QDialog gives its push buttons autoDefault, and Return in the filter field would then press
    // one of them. That is why it is switched off here and on the two buttons at the bottom.
    auswahl_->setAutoDefault(false);
    auswahl_->setFont(Style::font(11));
    // Below the threshold filter_ and shown_ stay null. sichtbar(), follow() and finished() each
    // allow for that, and new code touching the two has to do the same.
    const bool lang = ziel_.eintraege.size() >= KBBrowser::cleanupFilterThreshold;
    if (lang) auswahl_->setToolTip(tr("Applies to the entries shown – narrow them with the filter first."));
    connect(auswahl_, &QPushButton::clicked, this, [this] {
        KBBrowser::toggleVisible(sichtbar(), gewaehlt_);
        // A checkbox reads gewaehlt_ when it is made, so a change made to the set from outside
        // shows up only after the rows are built anew.
        rebuildList();
    });
    selection->addWidget(auswahl_);
    if (lang) {
        filter_ = new QLineEdit(this);
        filter_->setObjectName(QStringLiteral("aufraeumen-filter"));
        filter_->setPlaceholderText(tr("Filter …"));
        filter_->setMaximumWidth(240);
        filter_->setClearButtonEnabled(true);
        connect(filter_, &QLineEdit::textChanged, this, [this] { rebuildList(); });
        selection->addWidget(filter_);
        shown_ = caption(this, QStringLiteral("aufraeumen-gezeigt"));
        selection->addWidget(shown_);
    }
    selection->addStretch(1);
    gewaehltText_ = caption(this, QStringLiteral("aufraeumen-gewaehlt"));
    selection->addWidget(gewaehltText_);
    v->addLayout(selection);

    liste_ = new QScrollArea(this);
    liste_->setObjectName(QStringLiteral("aufraeumen-liste"));
    // Lets the rows widget take the viewport's width, so that long names are cut in the middle
    // instead of widening the list.
    liste_->setWidgetResizable(true);
    liste_->setFixedHeight(KBBrowser::cleanupListHeight(ziel_.eintraege.size()));
    v->addWidget(liste_);

    kept_ = Style::label(QString(), 12, SemanticColor::label, this);
    kept_->setObjectName(QStringLiteral("aufraeumen-behalten"));
    kept_->setWordWrap(true);
    kept_->hide();
    v->addWidget(kept_);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName(QStringLiteral("aufraeumen-abbrechen"));
    cancel->setAutoDefault(false);
    cancel->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    closeButton_ = cancel;
    buttons->addWidget(cancel);
    auto* progress = new QProgressBar(this);
    progress->setObjectName(QStringLiteral("aufraeumen-spinner"));
    // An empty range from 0 to 0 makes Qt draw a busy indicator. The progress in numbers stands on
    // the run button instead.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedSize(16, 16);
    progress->hide();
    spinner_ = progress;
    buttons->addWidget(progress);
    ausfuehren_ = new QPushButton(this);
    ausfuehren_->setObjectName(QStringLiteral("aufraeumen-ausfuehren"));
    // Destructive, and deliberately without a key: the explanation is the warning.
    ausfuehren_->setAutoDefault(false);
    ausfuehren_->setDefault(false);
    Style::tint(ausfuehren_, Style::color(SemanticColor::systemRed, palette()));
    connect(ausfuehren_, &QPushButton::clicked, this, &AufraeumBlatt::ausfuehren);
    buttons->addWidget(ausfuehren_);
    v->addLayout(buttons);
    // Comes after the last widget is made, because rebuildList() and follow() write to the list,
    // the selection button, the counter, the run button and the spinner without testing them for
    // null.
    rebuildList();
    // Tall enough for the wrapped explanation and the list at the fixed width.
    v->activate();
    // The wrapped labels make the height depend on the width, so it is asked for at the sheet's
    // fixed 600 pixels; a plain size hint could assume another wrapping.
    const auto heightNeeded = [v] {
        return v->hasHeightForWidth() ? v->totalHeightForWidth(600) : v->totalSizeHint().height();
    };
    int height = heightNeeded();
    // On a small screen the list gives way (it scrolls), so that the buttons stay on screen.
    if (const int fits = ScreenFit::fitted(*this, {600, height}).height(); fits < height) {
        // The list gives up what is too much, but keeps at least 180 pixels. If 900 are needed and
        // 760 fit, a list of 400 shrinks by 140 to 260; a list of 300 would come to 160 and gets
        // 180. minimumHeight() is the list's current height here, as setFixedHeight() set it.
        liste_->setFixedHeight(std::max(180, liste_->minimumHeight() - (height - fits)));
        v->invalidate();
        v->activate();
        height = heightNeeded();
    }
    setMinimumHeight(height);
    resize(600, height);
}

// Counts all entries of the sheet, whatever is checked or filtered, so the title stays the same
// while the user chooses.
QString AufraeumBlatt::titel() const {
    const int n = static_cast<int>(ziel_.eintraege.size());
    return ziel_.art == CleanupKind::duplikate ? counted(n, tr("duplicate file"), tr("duplicate files"))
                                               : counted(n, tr("missing entry"), tr("missing entries"));
}

QString AufraeumBlatt::erklaerung() const {
    if (ziel_.art == CleanupKind::duplikate)
        return tr(
            "Checked files are moved to the Trash – they really leave the knowledge store's folder. The original "
            "each one duplicates stays; you can get the files back from the Trash.");
    return tr(
        "These files are no longer in the folder. Checked entries are removed now – with their index entries, "
        "tags, notes and summaries – instead of after seven days. If a file comes back later, it is read in like "
        "a new one.");
}

// Counts the checked entries, including those the filter hides, because the run takes them too.
// One checked missing entry gives "Remove 1 entry", three give "Remove 3 entries".
QString AufraeumBlatt::aktion() const {
    const int n = static_cast<int>(gewaehlt_.size());
    return ziel_.art == CleanupKind::duplikate
               ? pluralForm(n, tr("Move %1 file to the Trash"), tr("Move %1 files to the Trash")).arg(n)
               : pluralForm(n, tr("Remove %1 entry"), tr("Remove %1 entries")).arg(n);
}

// Worked out anew from ziel_ and the filter text on each call, so there is no stored list that
// could go stale. Without a filter field the filter text is empty.
std::vector<KBBrowser::CleanupEntry> AufraeumBlatt::sichtbar() const {
    return KBBrowser::visibleCleanupEntries(ziel_.eintraege, filter_ ? filter_->text().toStdString() : std::string());
}

// Replaces all rows instead of hiding some. The new widget has no parent until liste_->setWidget()
// takes ownership of it.
void AufraeumBlatt::rebuildList() {
    auto* rows = new QWidget();
    rows->setObjectName(QStringLiteral("aufraeumen-zeilen"));
    auto* v = new QVBoxLayout(rows);
    v->setContentsMargins(8, 4, 8, 4);
    v->setSpacing(0);
    for (const auto& e : sichtbar()) {
        auto* row = new QWidget(rows);
        row->setObjectName(QStringLiteral("aufraeumen-zeile-") + q(e.id));
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 2, 0, 2);
        auto* box = new QCheckBox(row);
        box->setObjectName(QStringLiteral("aufraeumen-eintrag-") + q(e.id));
        // Set before the connection below, so restoring a check mark does not run the handler.
        box->setChecked(gewaehlt_.count(e.id) != 0);
        box->setAccessibleName(shownName(e.name));
        // Takes the id by value, since e refers to an element of a temporary list that is gone
        // after the loop. It calls follow() and not rebuildList(), which would replace the very
        // checkbox that is sending the signal.
        connect(box, &QCheckBox::toggled, this, [this, id = e.id](bool on) {
            if (on)
                gewaehlt_.insert(id);
            else
                gewaehlt_.erase(id);
            follow();
        });
        h->addWidget(box, 0, Qt::AlignTop);
        auto* lines = new QVBoxLayout();
        lines->setSpacing(2);
        auto* name = new MiddleTruncatedLabel(shownName(e.name), row);
        name->setObjectName(QStringLiteral("aufraeumen-name"));
        lines->addWidget(name);
        auto* second = new MiddleTruncatedLabel(q(e.untertitel), row);
        second->setObjectName(QStringLiteral("aufraeumen-untertitel"));
        second->setFont(Style::font(11));
        Style::tint(second, Style::color(SemanticColor::secondaryLabel, palette()));
        lines->addWidget(second);
        h->addLayout(lines, 1);
        v->addWidget(row);
    }
    v->addStretch(1);
    if (zeilen_) Style::discard(zeilen_);
    zeilen_ = rows;
    liste_->setWidget(rows);
    follow();
}

// Brings the texts and states around the list in line with the members. Call it after each change
// to gewaehlt_, laeuft_ or erledigt_; it leaves the rows alone.
void AufraeumBlatt::follow() {
    const auto shown = sichtbar();
    auswahl_->setText(KBBrowser::allVisibleSelected(shown, gewaehlt_) ? tr("Deselect All") : tr("Select All"));
    // The filter field is made together with shown_, so this test covers filter_ as well.
    if (shown_) {
        // Shown while anything is typed, even only blanks.
        shown_->setVisible(!filter_->text().isEmpty());
        shown_->setText(tr("%1 shown").arg(static_cast<int>(shown.size())));
    }
    gewaehltText_->setText(twoCounts(tr("%1$d of %2$d selected"), static_cast<int>(gewaehlt_.size()),
                                     static_cast<int>(ziel_.eintraege.size())));
    ausfuehren_->setEnabled(!gewaehlt_.empty() && !laeuft_);
    // While a run is on, the button doubles as the progress display: 2 done of 7 reads "2 of 7 …".
    ausfuehren_->setText(laeuft_ ? twoCounts(tr("%1$d of %2$d …"), erledigt_, laufGesamt_) : aktion());
    spinner_->setVisible(laeuft_);
}

// The flag is set before the model is called, so a second click during the run returns at once.
void AufraeumBlatt::ausfuehren() {
    if (laeuft_ || gewaehlt_.empty()) return;
    laeuft_ = true;
    auto ids = KBBrowser::cleanupRunList(ziel_.eintraege, gewaehlt_);
    // Read before ids is moved into the call below. The total is fixed here, so checking or
    // unchecking entries during the run does not change it.
    laufGesamt_ = static_cast<int>(ids.size());
    follow();
    QPointer<AufraeumBlatt> self(this);
    // Fetched now because the end callback may come when the sheet, and with it model_, can no
    // longer be reached.
    QPointer<KnowledgeBaseViewModel> window(&model_.window());
    model_.cleanUp(
        ziel_.art, std::move(ids), QPointer<QObject>(this),
        [self](int n) {
            self->erledigt_ = n;
            self->follow();
        },
        [self, window](const std::string& kept) {
            if (self) {
                // Cleared before follow(), which would otherwise keep the spinner and the progress
                // text.
                self->laeuft_ = false;
                self->follow();
            }
            // The window is told of the end even if the sheet has been closed meanwhile, so this
            // stands before the return for a missing sheet.
            if (window) window->dialogs().cleanupFinished();
            if (!self) return;
            if (kept.empty()) {
                self->accept();
                return;
            }
            // What stayed, and why, is read before the sheet goes.
            self->finished(kept);
        });
}

// Turns the sheet into a report. The run button stays hidden from here on, so a sheet makes at
// most one run that reaches this point, and "Done" closes it through the old Cancel connection.
void AufraeumBlatt::finished(const std::string& kept) {
    kept_->setText(q(kept));
    kept_->show();
    // The list and its selection showed what the run was to do, not what is left: the line
    // says what stayed and why.
    for (QWidget* before :
         {static_cast<QWidget*>(liste_), static_cast<QWidget*>(auswahl_), static_cast<QWidget*>(filter_),
          static_cast<QWidget*>(shown_), static_cast<QWidget*>(gewaehltText_)})
        if (before) before->hide();
    ausfuehren_->hide();
    spinner_->hide();
    closeButton_->setText(tr("Done"));
    closeButton_->setDefault(true);
    // The sheet's height was fitted to the list; now to the wrapped line at the fixed width.
    auto* v = layout();
    // Hidden widgets take no space in a layout, but its cached sizes still include them until it
    // is invalidated and activated.
    v->invalidate();
    v->activate();
    const int height = v->hasHeightForWidth() ? v->totalHeightForWidth(width()) : v->totalSizeHint().height();
    setMinimumHeight(height);
    resize(width(), height);
}

void AufraeumBlatt::registerSheet() {
    KnowledgeBaseParts::shared().addSheet(
        QStringLiteral("aufraeum"),
        [](KnowledgeBaseViewModel& window, const std::any& record, QWidget* parent) -> QDialog* {
            // The pointer form of any_cast gives null instead of throwing when the record holds
            // another type, and then no sheet is made. The constructor takes *ziel by value, so
            // the sheet does not depend on the record afterwards.
            const auto* ziel = std::any_cast<KBBrowser::AufraeumZiel>(&record);
            if (!ziel) return nullptr;
            return new AufraeumBlatt(StoreSettingsModel::of(window), *ziel, parent);
        });
}

}  // namespace kelvane
