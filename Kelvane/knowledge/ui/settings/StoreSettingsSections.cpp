/*
 * Builds the widgets of a store window's settings and registers a factory for each part under a
 * name, so that a page can be assembled from them. A factory asks StoreSettingsModel::of for the
 * window's model when the part is made, and the user's clicks and typing go straight to that model
 * or, for the two free texts, through it to the drafts. What is shown comes back by signals:
 * Rebuilt sections throw their content away and build it anew, while editors and pickers stay and
 * merely follow the value. Rebuilt sections show nothing until follow() has been called, which
 * connects the signals and makes the first build. registerParts() has to run before a page asks
 * for one of the names.
 */
#include "Kelvane/knowledge/ui/settings/StoreSettingsSections.h"
#include "Kelvane/ui/LatinDigits.h"

#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/knowledge/ui/settings/AufraeumBlatt.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseParts.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseViewModel.h"
#include "Kelvane/knowledge/ui/settings/StoreSettingsModel.h"
#include "Kelvane/ui/HeldDown.h"
#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"
#include "Kelvane/ui/MonospaceFont.h"
#include "Kelvane/ui/Plural.h"
#include "Kelvane/ui/ShownName.h"

#include <QApplication>
#include <QLocale>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QTextBlock>
#include <QToolButton>
#include <QStringList>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <optional>

namespace kelvane {

using KBBrowser::appDefaultAuswahl;

// ---- MiddleTruncatedLabel ----

MiddleTruncatedLabel::MiddleTruncatedLabel(const QString& text, QWidget* parent) : QLabel(parent), full_(text) {
    // Plain text, since a path may hold characters that QLabel would otherwise take for markup.
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    // Ignored lets the layout give whatever width is left, narrower than the whole text or wider;
    // the text is then cut to fit that width.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    elide();
}

// Replaces the whole text and shortens it for the present width; the shown text is derived from
// full_ and is not a source of its own.
void MiddleTruncatedLabel::setFullText(const QString& text) {
    full_ = text;
    elide();
}

// A width of zero keeps a long path from forcing a minimum width on the page; only the height of
// one line is asked for.
QSize MiddleTruncatedLabel::minimumSizeHint() const {
    return {0, fontMetrics().height()};
}

// Measured on full_ and not on the shortened text: otherwise a label once cut would ask for less
// room and could not grow back.
QSize MiddleTruncatedLabel::sizeHint() const {
    return {fontMetrics().horizontalAdvance(full_), fontMetrics().height()};
}

// Shortening starts from full_ at each new size, so a wider label gets its letters back. The text
// set here does not alter either size hint, so it starts no round of layouts.
void MiddleTruncatedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide();
}

// Measures with the font the label has at this moment; a font set afterwards counts from the next
// resize or setFullText. The width is held at 1 or more for a label squeezed to nothing.
void MiddleTruncatedLabel::elide() {
    // Selecting copies what is shown; the whole text is also the tooltip.
    setText(fontMetrics().elidedText(full_, Qt::ElideMiddle, std::max(width(), 1)));
    setToolTip(full_);
}

namespace StoreSettingsSections {

namespace {

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// The format must hold exactly one %lld, which is why the count is cast to long long: "%lld
// missing" with 3 gives "3 missing". A translation has to keep that placeholder.
QString counted(const QString& format, std::int64_t n) {
    // The format is localized first; the count goes in as a 64-bit value.
    return QString::asprintf(format.toUtf8().constData(), static_cast<long long>(n));
}

// Resolved from the widget's palette when called; the colour is a plain value afterwards and does
// not follow a later palette change.
QColor orange(const QWidget* w) {
    return Style::color(SemanticColor::systemOrange, w->palette());
}

QLabel* iconLabel(std::string_view symbol, const QColor& color, int size, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(Symbols::pixmap(symbol, color, size));
    return label;
}

//! A symbol and a text in one colour and size.
QWidget* symbolText(std::string_view symbol, const QString& text, const QColor& color, int size, QWidget* parent,
                    const QString& name) {
    // The box carries the given name and its label the same name with "-text" added.
    // NeedsFolderState looks the label up by that suffix to change its font and wrapping.
    auto* box = new QWidget(parent);
    box->setObjectName(name);
    auto* h = new QHBoxLayout(box);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(4);
    h->addWidget(iconLabel(symbol, color, size, box));
    auto* label = new QLabel(text, box);
    label->setObjectName(name + QStringLiteral("-text"));
    label->setTextFormat(Qt::PlainText);
    label->setFont(Style::font(size));
    label->setWordWrap(true);
    Style::tint(label, color);
    // The stretch gives the wrapping text the rest of the row, while the symbol keeps its own
    // size.
    h->addWidget(label, 1);
    return box;
}

using Setting = StoreSettingsModel::Setting;

//! What a section's key holds of its settings' failed writes: a new failure builds the section
//! again from what is stored, also when that did not change.
QStringList failureKey(const StoreSettingsModel& m, std::initializer_list<Setting> settings) {
    // Three entries for each failed setting, none for the others. The number tells a repeat from
    // the failure before it: the same sentence failing twice gives "failed, 4, …" and then
    // "failed, 5, …", so the section is built again and its control goes back to the stored value.
    QStringList key;
    for (const auto setting : settings)
        if (const auto* failure = m.failure(setting))
            key << QStringLiteral("failed") << QString::number(failure->number) << failure->sentence;
    return key;
}

//! The sentence of the setting's last failed write, under its control; null when there is none.
QWidget* failureLine(const StoreSettingsModel& m, Setting setting, const QString& name, QWidget* parent) {
    // The pointer belongs to the model and is used only within this call; the label gets the
    // sentence itself. Callers test the result, since a null widget must not go into a layout.
    const auto* failure = m.failure(setting);
    if (!failure) return nullptr;
    return symbolText("exclamationmark.triangle.fill", failure->sentence,
                      Style::color(SemanticColor::systemOrange, parent->palette()), 12, parent, name);
}

QPushButton* button(const QString& text, const QString& name, QWidget* parent, int size = 0) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    // In a dialog a push button is an auto-default one, and Enter could press it while the user is
    // elsewhere on the page.
    b->setAutoDefault(false);
    // Size 0 stands for the button's usual font.
    if (size > 0) b->setFont(Style::font(size));
    return b;
}

QLabel* header(const QString& text, const QString& name, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setFont(Style::font(13, true));
    return label;
}

QLabel* footer(const QString& text, const QString& name, QWidget* parent) {
    auto* label = Style::label(text, 11, SemanticColor::secondaryLabel, parent);
    label->setObjectName(name);
    return label;
}

//! A piece whose content is made again on every update of what it shows.
class Rebuilt : public QWidget {
public:
    // Sets up only the outer layout, which holds one content widget at a time. Nothing is built
    // here, because build() is virtual and the derived class does not exist yet while this
    // constructor runs.
    Rebuilt(StoreSettingsModel& model, QWidget* parent) : QWidget(parent), model_(&model) {
        auto* v = new QVBoxLayout(this);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(0);
    }
    // To be called once, after the section is fully constructed: it connects the chosen signals
    // and makes the first build. A second call would connect them twice and so update twice per
    // signal. With both flags false the section is built once and stays as it is.
    void follow(bool folder, bool records) {
        if (folder) connect(model_, &StoreSettingsModel::folderChanged, this, &Rebuilt::update_);
        if (records) connect(model_, &StoreSettingsModel::recordsChanged, this, &Rebuilt::update_);
        update_();
    }

protected:
    // Fills one fresh content widget. Every widget made here belongs under `into`, as the whole of
    // it is discarded at the next build; a widget parented to the section itself would stay behind
    // and pile up.
    virtual void build(QWidget* into, QVBoxLayout* v) = 0;
    //! What the section shows, where it can say so: while that stays the same, an update (the
    //! figures of another store arriving) leaves the section as it is, and a click on one of
    //! its controls is not lost to a twin built under the pointer.
    virtual std::optional<QString> shownKey() const { return std::nullopt; }
    // Dereferences without a check, so it may be called only while the model lives, as it does
    // whenever one of its signals is being delivered.
    StoreSettingsModel& model() const { return *model_; }

private:
    // Decides whether to build, builds the new content beside the old, swaps the two, moves the
    // focus and discards the old one, in that order. A section without a key is built again on
    // each signal.
    void update_() {
        auto key = shownKey();
        // The first call has no content yet and therefore builds whatever the key says.
        if (inner_ && key && key == shownKey_) return;
        // A tick box held down would go with the old build, and the click being made with it.
        if (inner_ && putOffWhileHeldDown(*inner_, *this, [this] { update_(); })) return;
        // Stored only once the build is really going ahead. Stored before the held-down test, a
        // postponed update would find its own key here later and return without having shown
        // anything.
        shownKey_ = std::move(key);
        // The control that has the focus (the tick box just clicked) hands it to its twin in the
        // new build: gone with the old one, the focus would pass to the next control further down
        // and the page would scroll to it, away from the pointer.
        QWidget* focused = QApplication::focusWidget();
        // Only a focus inside this section's content is handed on; one elsewhere on the page must
        // not be pulled here by a background update.
        const bool hadFocus = inner_ && focused && inner_->isAncestorOf(focused);
        // The twin is found by object name, so controls that can take the focus need a name that
        // is unique within their section and the same from build to build.
        const QString focusedName = hadFocus ? focused->objectName() : QString();
        // Keeps hold of the old content while inner_ already means the new one; null on the first
        // build.
        QPointer<QWidget> old = inner_;
        inner_ = new QWidget(this);
        inner_->setObjectName(QStringLiteral("kb-settings-content"));
        auto* v = new QVBoxLayout(inner_);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(6);
        // The content is filled before it goes into the page, so the swap puts in a finished
        // widget and not an empty one that grows.
        build(inner_, v);
        // In the old build's place and shown at once: the page never shows this section twice
        // (every section would be squeezed into the page's height for a moment) nor without it.
        Style::putInPlace(layout(), old, inner_);
        // Done after the swap and before the old content goes. The twin may be missing: once a
        // folder is bound, "Choose Folder…" has given way to other buttons, and then the section
        // itself takes the focus so that it stays at this place on the page.
        if (hadFocus) {
            QWidget* twin = focusedName.isEmpty() ? nullptr : inner_->findChild<QWidget*>(focusedName);
            if (twin && twin->isVisibleTo(inner_) && twin->focusPolicy() != Qt::NoFocus)
                twin->setFocus(Qt::OtherFocusReason);
            else
                setFocus(Qt::OtherFocusReason);
        }
        // Comes last, since until here the old content held the place in the layout and possibly
        // the focus.
        if (old) Style::discard(old);
    }
    // Turns null when the model is destroyed; the section neither owns the model nor keeps it
    // alive.
    QPointer<StoreSettingsModel> model_;
    QPointer<QWidget> inner_;
    // The key of the content now shown: none before the first build, and none for a section that
    // does not override shownKey().
    std::optional<QString> shownKey_;
};

//! The sentences of failed writes, under their controls; hidden while there is none.
class FailureLines final : public Rebuilt {
public:
    // Each pair is a setting and the object name of its line; the lines appear in the order given.
    FailureLines(StoreSettingsModel& m, std::vector<std::pair<Setting, QString>> lines, QWidget* parent)
        : Rebuilt(m, parent), lines_(std::move(lines)) {}

protected:
    // Without failures the key is an empty string, which is still a key: the usual update then
    // compares equal and costs no build. It changes when a failure comes, is replaced by a newer
    // one, or is gone.
    std::optional<QString> shownKey() const override {
        QStringList key;
        for (const auto& [setting, name] : lines_) key << failureKey(model(), {setting});
        // The zero character keeps neighbouring entries apart: "ab" and "c" must not give the same
        // key as "a" and "bc".
        return key.join(QChar(0));
    }
    void build(QWidget* w, QVBoxLayout* v) override {
        bool any = false;
        for (const auto& [setting, name] : lines_)
            if (auto* line = failureLine(model(), setting, name, w)) {
                v->addWidget(line);
                any = true;
            }
        // Hides the section itself and not just its content. A hidden widget counts as empty for a
        // box layout, so no gap is left under the control while nothing has failed.
        setVisible(any);
    }

private:
    std::vector<std::pair<Setting, QString>> lines_;
};

// Made apart from rebuilt() because the constructor takes the lines as a further argument. It
// follows recordsChanged alone; a folder's status says nothing about failed writes.
QWidget* failureLines(StoreSettingsModel& m, std::vector<std::pair<Setting, QString>> lines, QWidget* parent) {
    auto* section = new FailureLines(m, std::move(lines), parent);
    section->follow(false, true);
    return section;
}

// ---- Folder ----

class FolderSection final : public Rebuilt {
public:
    using Rebuilt::Rebuilt;

protected:
    // Has one of two faces, bound or unbound, with the error and the explanations below either.
    // There is no key, so it is built again on each signal it follows.
    void build(QWidget* w, QVBoxLayout* v) override {
        auto& m = model();
        v->addWidget(header(tr("Folder"), QStringLiteral("kb-folder-header"), w));
        // Read once for the whole build, so that path, figures and error all come from the same
        // status.
        const auto status = m.folderStatus();
        // The branch reads the status and its path without a further test, so it relies on
        // folderBound() being true only when both are there.
        if (KBBrowser::folderBound(status)) {
            auto* path = new QHBoxLayout();
            path->setSpacing(8);
            path->addWidget(iconLabel("folder.fill", Style::color(SemanticColor::accent, palette()), 14, w));
            // Cut in the middle, a long path keeps its beginning and the name of its last folder,
            // the two ends that tell folders apart.
            auto* text = new MiddleTruncatedLabel(q(*status->path), w);
            text->setObjectName(QStringLiteral("kb-folder-path"));
            QFont mono = monospaceFont(Style::font(12));
            text->setFont(mono);
            text->setTextInteractionFlags(Qt::TextSelectableByMouse);
            path->addWidget(text, 1);
            auto* reveal = button(tr("Show in File Manager"), QStringLiteral("kb-folder-reveal"), w);
            // The model is the context object as well as the captured reference: the connection
            // ends with the model, so the reference is not used after it. The other buttons here
            // are connected in the same way.
            QObject::connect(reveal, &QPushButton::clicked, &m, [&m] { m.revealFolder(); });
            path->addWidget(reveal);
            v->addLayout(path);

            auto* figures = new QHBoxLayout();
            figures->setSpacing(12);
            // While the watcher compares, the counts, warnings and the Remove button are left out;
            // Change and Detach stay in both cases.
            if (status->isScanning) {
                auto* spinner = new QProgressBar(w);
                spinner->setObjectName(QStringLiteral("kb-folder-spinner"));
                // An equal minimum and maximum of 0 makes Qt show a busy indicator without a
                // percentage.
                spinner->setRange(0, 0);
                spinner->setTextVisible(false);
                spinner->setFixedSize(16, 16);
                figures->addWidget(spinner);
                auto* scanning =
                    Style::label(tr("Comparing folder and index …"), 12, SemanticColor::secondaryLabel, w, false);
                scanning->setObjectName(QStringLiteral("kb-folder-scanning"));
                figures->addWidget(scanning);
            } else {
                // Only documents with sections are found by a search: the others are counted apart.
                const auto counts = m.indexFigures();
                // The qualified name picks the counting function that takes a singular and a
                // plural word; unqualified, the name would mean the printf-style helper above.
                auto* indexed = Style::label(
                    tr("%1 indexed").arg(kelvane::counted(counts.indexed, tr("document"), tr("documents"))), 12,
                    SemanticColor::secondaryLabel, w, false);
                indexed->setObjectName(QStringLiteral("kb-folder-indexed"));
                figures->addWidget(indexed);
                // The indexed count is shown even at zero, the others only when there is something
                // to tell: 12 indexed, 0 waiting and 1 failed give the first label and the
                // warning, with nothing in between.
                if (counts.notIndexed > 0) {
                    auto* waiting = Style::label(tr("%1 not indexed").arg(counts.notIndexed), 12,
                                                 SemanticColor::secondaryLabel, w, false);
                    waiting->setObjectName(QStringLiteral("kb-folder-not-indexed"));
                    figures->addWidget(waiting);
                }
                if (counts.failed > 0)
                    figures->addWidget(symbolText(
                        "exclamationmark.triangle.fill",
                        counts.failed == 1 ? tr("1 could not be read") : tr("%1 could not be read").arg(counts.failed),
                        orange(this), 12, w, QStringLiteral("kb-folder-failed")));
                // This count comes from the watcher's status, not from indexFigures(), which
                // counts documents whose files are there. The two therefore do not overlap.
                if (status->missing >= 1) {
                    figures->addWidget(symbolText("exclamationmark.triangle.fill",
                                                  counted(tr("%lld missing"), status->missing), orange(this), 12, w,
                                                  QStringLiteral("kb-folder-missing")));
                    auto* remove = button(tr("Remove"), QStringLiteral("kb-folder-remove"), w, 12);
                    remove->setToolTip(
                        tr("Removes the entries of files that are no longer in the folder – now instead of after seven "
                           "days."));
                    // The click deletes nothing by itself: it prepares the clean-up of missing
                    // entries and sets it as the window's target.
                    QObject::connect(remove, &QPushButton::clicked, &m,
                                     [&m] { m.oeffneAufraeumen(KBBrowser::CleanupKind::fehlende); });
                    figures->addWidget(remove);
                }
                // Tested apart from the missing files, as a folder can have both at once.
                if (status->downloading >= 1)
                    figures->addWidget(
                        symbolText("icloud.and.arrow.down",
                                   counted(tr("%lld being downloaded from the cloud"), status->downloading),
                                   Style::color(SemanticColor::secondaryLabel, palette()), 12, w,
                                   QStringLiteral("kb-folder-downloading")));
            }
            // Takes up the free width and so pushes Change and Detach to the right edge, however
            // many figures stand before them.
            figures->addStretch(1);
            auto* change = button(tr("Change Folder…"), QStringLiteral("kb-folder-change"), w, 12);
            QObject::connect(change, &QPushButton::clicked, &m, [&m] { m.chooseProjectFolder(); });
            figures->addWidget(change);
            auto* detach = button(tr("Detach"), QStringLiteral("kb-folder-detach"), w, 12);
            QObject::connect(detach, &QPushButton::clicked, &m, [&m] { m.detachFolder(); });
            figures->addWidget(detach);
            v->addLayout(figures);
        } else {
            auto* row = new QHBoxLayout();
            auto* none = Style::label(tr("No folder chosen yet."), 13, SemanticColor::secondaryLabel, w, false);
            none->setObjectName(QStringLiteral("kb-folder-none"));
            row->addWidget(none);
            row->addStretch(1);
            auto* choose = button(tr("Choose Folder…"), QStringLiteral("kb-folder-choose"), w);
            QObject::connect(choose, &QPushButton::clicked, &m, [&m] { m.chooseProjectFolder(); });
            row->addWidget(choose);
            v->addLayout(row);
        }
        // Outside the two branches, so an error is shown with a bound folder as well as after a
        // choice that left the store without one.
        if (status && status->lastError)
            v->addWidget(symbolText("exclamationmark.triangle.fill", q(*status->lastError), orange(this), 12, w,
                                    QStringLiteral("kb-folder-error")));
        auto* lines = new QVBoxLayout();
        lines->setSpacing(4);
        lines->addWidget(footer(tr("Everything in this folder – including subfolders – is indexed and answers "
                                   "questions. Files stay where they are; Kelvane never keeps a second copy."),
                                QStringLiteral("kb-folder-footer-1"), w));
        lines->addWidget(footer(tr("A file taken out of the folder drops out of search and chat right away; its entry "
                                   "(tags, notes, summary) is kept for seven days in case it comes back. Renaming or "
                                   "moving inside the folder keeps everything."),
                                QStringLiteral("kb-folder-footer-2"), w));
        // Speaks of the contents of a folder already chosen, so it is left out while there is
        // none.
        if (KBBrowser::folderBound(status))
            lines->addWidget(footer(tr("Cloud placeholders (iCloud Drive, Dropbox “online only”) are downloaded and "
                                       "indexed."),
                                    QStringLiteral("kb-folder-footer-3"), w));
        v->addLayout(lines);
    }
};

// ---- Needs folder ----

class NeedsFolderState final : public Rebuilt {
public:
    using Rebuilt::Rebuilt;

protected:
    // The equal stretches above and below keep the column in the middle of the page. Without a key
    // it is built again on each folderChanged, which is also sent when the number of documents
    // changes, so the count below stays current.
    void build(QWidget* w, QVBoxLayout* v) override {
        auto& m = model();
        v->addStretch(1);
        auto* column = new QVBoxLayout();
        column->setSpacing(14);
        auto* symbol =
            iconLabel("folder.badge.questionmark", Style::color(SemanticColor::secondaryLabel, palette()), 34, w);
        symbol->setObjectName(QStringLiteral("kb-needs-folder-symbol"));
        column->addWidget(symbol, 0, Qt::AlignHCenter);
        auto* title = new QLabel(tr("This knowledge store has no folder yet"), w);
        title->setObjectName(QStringLiteral("kb-needs-folder-title"));
        title->setFont(Style::font(15, true));
        title->setAlignment(Qt::AlignCenter);
        column->addWidget(title, 0, Qt::AlignHCenter);
        auto* text = centred(tr("A knowledge store is a folder on your disk: everything in it – including subfolders – "
                                "is indexed and answers questions. Choose the folder, and its contents are read in."),
                             12, QStringLiteral("kb-needs-folder-text"), w);
        column->addWidget(text, 0, Qt::AlignHCenter);
        // A store filled without a folder (through the API, say) is not an empty one.
        if (const long long held = m.storedDocuments(); held > 0) {
            // Singular and plural are whole sentences of their own, because more than the noun
            // changes between them. The number gets the locale's grouping first (1234 becomes
            // 1,234 in an English locale) and then passes through latinDigits.
            const QString line =
                held == 1 ? tr("It already holds one document: it stays, answers questions and is listed under All "
                               "Knowledge Stores. Choosing the folder adds the folder's files to it.")
                          : tr("It already holds %1 documents: they stay, answer questions and are listed under All "
                               "Knowledge Stores. Choosing the folder adds the folder's files to them.")
                                .arg(latinDigits(QLocale().toString(held)));
            column->addWidget(centred(line, 12, QStringLiteral("kb-needs-folder-documents"), w), 0, Qt::AlignHCenter);
        }
        // Made by hand and not with button(), which turns auto-default off: this is the page's one
        // main action and, in a dialog, the button Enter presses.
        auto* choose = new QPushButton(Symbols::icon("folder", Style::color(SemanticColor::label, palette()), 16),
                                       tr("Choose Folder…"), w);
        choose->setObjectName(QStringLiteral("kb-needs-folder"));
        choose->setDefault(true);
        choose->setFont(Style::font(15));
        choose->setMinimumHeight(32);
        choose->setMaximumWidth(220);
        QObject::connect(choose, &QPushButton::clicked, &m, [&m] { m.chooseProjectFolder(); });
        column->addWidget(choose, 0, Qt::AlignHCenter);
        const auto status = m.folderStatus();
        // The whole block exists only when there is an error, so no empty space is kept for it.
        if (status && status->lastError) {
            auto* block = new QWidget(w);
            block->setObjectName(QStringLiteral("kb-needs-folder-error-block"));
            auto* bv = new QVBoxLayout(block);
            bv->setContentsMargins(0, 8, 0, 0);
            bv->setSpacing(6);
            auto* caption = symbolText("exclamationmark.triangle.fill", tr("The folder could not be set:"),
                                       orange(this), 12, block, QStringLiteral("kb-needs-folder-error-title"));
            // Found by the name symbolText() derives. Wrapping is turned off because the caption
            // is centred without a fixed width, where a wrapping label may be laid out too narrow.
            // Were the name to change, the caption would merely keep its ordinary look.
            if (auto* label = caption->findChild<QLabel*>(QStringLiteral("kb-needs-folder-error-title-text"))) {
                QFont f = Style::font(12);
                f.setWeight(QFont::Medium);
                label->setFont(f);
                label->setWordWrap(false);
            }
            bv->addWidget(caption, 0, Qt::AlignHCenter);
            auto* error = centred(q(*status->lastError), 11, QStringLiteral("kb-needs-folder-error"), block);
            error->setTextInteractionFlags(Qt::TextSelectableByMouse);
            bv->addWidget(error, 0, Qt::AlignHCenter);
            // The advice fits a refused access only; other errors are shown without it.
            if (status->lastErrorIsAccess)
                bv->addWidget(centred(tr("Folders on network or cloud-synced drives sometimes refuse this. A folder on "
                                         "this computer always works."),
                                      10, QStringLiteral("kb-needs-folder-hint"), block),
                              0, Qt::AlignHCenter);
            column->addWidget(block, 0, Qt::AlignHCenter);
        }
        v->addLayout(column);
        v->addStretch(1);
    }

private:
    // For text in a centred column. The font must be final before the measuring below, since width
    // and height are fixed from it once and are not adjusted later.
    QLabel* centred(const QString& text, int size, const QString& name, QWidget* parent) {
        auto* label = Style::label(text, size, SemanticColor::secondaryLabel, parent);
        label->setObjectName(name);
        label->setAlignment(Qt::AlignCenter);
        // A wrapped label in a centred column gets its height only when told.
        const int width = std::min(420, label->fontMetrics().horizontalAdvance(text) + 2);
        label->setFixedWidth(width);
        label->setMinimumHeight(label->heightForWidth(width));
        return label;
    }
};

// ---- Instructions and search hint ----

//! A plain-text editor bound to one draft: shows the draft, writes every change of the user's.
class DraftEditor final : public QPlainTextEdit {
public:
    // `draft` is read whenever the editor has to show the stored draft, and `write` gets the full
    // text after each change by the user. Both are kept for the editor's life, so what they refer
    // to must live as long.
    DraftEditor(std::function<std::string()> draft, std::function<void(const std::string&)> write, QWidget* parent)
        : QPlainTextEdit(parent), draft_(std::move(draft)), write_(std::move(write)) {
        setFont(Style::font(12));
        // Tab goes on to the next control instead of putting a tab character into the text.
        setTabChangesFocus(true);
        // Filled before the connection is made, so the first showing of a draft is not taken for
        // typing.
        follow();
        QObject::connect(this, &QPlainTextEdit::textChanged, this, [this] {
            // Skips the changes follow() makes; otherwise a draft shown by the program would be
            // written back as if the user had typed it.
            if (!following_) write_(toPlainText().toStdString());
        });
    }
    // Brings the editor to the draft. While the user types, the draft already equals the text and
    // the call returns at once; that matters because setPlainText() would drop the undo history
    // and move the cursor on each keystroke.
    void follow() {
        const QString wanted = q(draft_());
        if (toPlainText() == wanted) return;
        following_ = true;
        setPlainText(wanted);
        // setPlainText() leaves the cursor at the start; at the end the user can go on writing.
        moveCursor(QTextCursor::End);
        following_ = false;
    }

private:
    std::function<std::string()> draft_;
    std::function<void(const std::string&)> write_;
    // True only during the setPlainText() in follow(). That is enough because textChanged is
    // delivered directly, within that call.
    bool following_ = false;
};

// Built once and kept, unlike the Rebuilt sections: a new editor on each update would lose the
// cursor, the selection and the undo history. Only the failure line beneath it is rebuilt.
QWidget* instructionsSection(StoreSettingsModel& m, QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(6);
    auto& state = m.window().state();
    // The functions hold references to the window's state and to the model, so both have to
    // outlive the editor.
    auto* editor = new DraftEditor([&state] { return state.settingsDrafts().instructionsDraft; },
                                   [&m](const std::string& text) { m.setInstructionsDraft(text); }, w);
    editor->setObjectName(QStringLiteral("kb-instructions"));
    editor->setMinimumHeight(64);
    editor->setMaximumHeight(160);
    // A label lying on the viewport stands in for the editor's own placeholder; whether it shows
    // is decided by `show` below.
    auto* placeholder =
        new QLabel(QObject::tr("e.g. Answer briefly and always name the sources you used."), editor->viewport());
    placeholder->setObjectName(QStringLiteral("kb-instructions-placeholder"));
    placeholder->setFont(Style::font(12));
    Style::tint(placeholder, Style::color(SemanticColor::tertiaryLabel, w->palette()));
    // Clicks pass through to the editor, so clicking on the example text puts the cursor into the
    // field.
    placeholder->setAttribute(Qt::WA_TransparentForMouseEvents);
    // With Qt's usual document margin of 4 this is x = 4 + 4 - 4 = 4 and y = 1 + 4 - 4 = 1. A
    // larger margin moves the label along with the text.
    placeholder->move(4 + static_cast<int>(editor->document()->documentMargin()) - 4,
                      1 + static_cast<int>(editor->document()->documentMargin()) - 4);
    placeholder->adjustSize();
    // Text and placeholder change together. The placeholder goes by the draft and not by the
    // editor, so while the user types it depends on settingsDraftsChanged being sent for the new
    // draft.
    auto show = [&state, placeholder, editor] {
        editor->follow();
        placeholder->setVisible(state.settingsDrafts().instructionsDraft.empty());
    };
    QObject::connect(&state, &KnowledgeBaseState::settingsDraftsChanged, editor, show);
    // Sets the placeholder's first state; the editor itself has been filled by its constructor.
    show();
    v->addWidget(editor);
    v->addWidget(failureLines(m, {{Setting::instructions, QStringLiteral("kb-instructions-error")}}, w));

    auto* menuButton = new QToolButton(w);
    menuButton->setObjectName(QStringLiteral("kb-instructions-template"));
    menuButton->setText(QObject::tr("Insert Template"));
    menuButton->setIcon(Symbols::icon("text.badge.plus", Style::color(SemanticColor::label, w->palette())));
    menuButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The whole button opens the menu; there is no separate action for a plain click.
    menuButton->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(menuButton);
    using V = KBBrowser::InstructionTemplate;
    const std::pair<QString, V> items[] = {
        {QObject::tr("Brief, with sources"), V::briefWithSources},
        {QObject::tr("Brief, without sources"), V::briefNoSources},
        {QObject::tr("Detailed, with sources"), V::detailedWithSources},
        {QObject::tr("Detailed, without sources"), V::detailedNoSources},
        {QObject::tr("Ask back when ambiguous"), V::clarify},
    };
    // Runs parallel to `items`: the name at a place belongs to the template at the same place. A
    // new template needs its name here too, or the loop would read past the end of this array.
    const char* names[] = {"brief-sources", "brief-no-sources", "detailed-sources", "detailed-no-sources", "clarify"};
    int i = 0;
    for (const auto& [text, vorlage] : items) {
        auto* action = menu->addAction(text);
        // For the third entry, with i at 2, this gives "kb-template-detailed-sources"; the names
        // stay the same in every language, unlike the texts.
        action->setObjectName(QStringLiteral("kb-template-") + QLatin1String(names[i++]));
        QObject::connect(action, &QAction::triggered, &m, [&m, vorlage = vorlage] { m.insertTemplate(vorlage); });
    }
    menuButton->setMenu(menu);
    auto* row = new QHBoxLayout();
    row->addWidget(menuButton);
    row->addStretch(1);
    v->addLayout(row);
    return w;
}

// Like the instructions a lasting editor with a failure line, but its height follows its content
// and it uses the built-in placeholder.
QWidget* searchHintSection(StoreSettingsModel& m, QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(6);
    auto& state = m.window().state();
    auto* field = new DraftEditor([&state] { return state.settingsDrafts().searchHintDraft; },
                                  [&m](const std::string& text) { m.setSearchHintDraft(text); }, w);
    field->setObjectName(QStringLiteral("kb-search-hint"));
    field->setPlaceholderText(QObject::tr("Optional – one sentence about this store"));
    field->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    field->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // From one line up to three, then it scrolls.
    auto fit = [field] {
        // With a line spacing of 16, a margin of 4 and a frame of 1, an empty field is 1 * 16 + 8
        // + 2 = 26 high, and a text of five lines counts as three: 48 + 10 = 58.
        const int lines = std::clamp(field->document()->lineCount(), 1, 3);
        const int line = field->fontMetrics().lineSpacing();
        const int frame = static_cast<int>(field->document()->documentMargin() * 2) + field->frameWidth() * 2;
        field->setFixedHeight(lines * line + frame);
    };
    // The height is set after follow(), as it has to be measured on the new text.
    QObject::connect(&state, &KnowledgeBaseState::settingsDraftsChanged, field, [field, fit] {
        field->follow();
        fit();
    });
    // Covers typing directly, without waiting for the state to report the draft.
    QObject::connect(field, &QPlainTextEdit::textChanged, field, fit);
    fit();
    v->addWidget(field);
    v->addWidget(failureLines(m, {{Setting::searchHint, QStringLiteral("kb-search-hint-error")}}, w));
    auto* help = Style::label(
        QObject::tr(
            "The active embedding model takes an instruction. This sentence is placed in front of every question "
            "so the search knows what this store is about and what a good hit looks like – for example "
            "“Given a question about German law, retrieve the section of the statute that answers it”. "
            "Leave it empty to use the general instruction."),
        11, SemanticColor::secondaryLabel, w);
    help->setObjectName(QStringLiteral("kb-search-hint-help"));
    v->addWidget(help);
    return w;
}

// ---- Pickers ----

class Picker final : public QComboBox {
public:
    // Each option's number is stored as the item's data, and the choice is read and written by
    // that number, so the order of the options can change without touching stored values.
    Picker(std::vector<PickerOption> options, std::function<std::int64_t()> read,
           std::function<void(std::int64_t)> write, QWidget* parent)
        : QComboBox(parent), read_(std::move(read)) {
        // Stored as qlonglong, the same type that follow() searches with and the handler reads
        // back.
        for (const auto& o : options) addItem(o.text, QVariant::fromValue<qlonglong>(o.auswahl));
        follow();
        // activated is sent for a choice by the user, not for setCurrentIndex(). So follow() can
        // move the selection without causing a write, and no guard flag is needed.
        QObject::connect(this, &QComboBox::activated, this,
                         [this, write = std::move(write)](int index) { write(itemData(index).toLongLong()); });
    }
    // A value of 5000, say, is not among the analysis options: findData() gives -1 and the box
    // shows no entry, rather than a choice nobody made. Nothing is written by that.
    void follow() {
        // A stored value that no option stands for selects nothing.
        const int index = findData(QVariant::fromValue<qlonglong>(read_()));
        setCurrentIndex(index);
    }

private:
    std::function<std::int64_t()> read_;
};

// Ties a picker to a pair of model methods. It follows recordsChanged, so after a refused write
// the box goes back to the value the model reads, while the failure line under it tells why.
Picker* picker(StoreSettingsModel& m, const QString& name, std::vector<PickerOption> options,
               std::int64_t (StoreSettingsModel::*read)() const, void (StoreSettingsModel::*write)(std::int64_t),
               QWidget* parent) {
    auto* p = new Picker(
        std::move(options), [&m, read] { return (m.*read)(); }, [&m, write](std::int64_t s) { (m.*write)(s); }, parent);
    p->setObjectName(name);
    QObject::connect(&m, &StoreSettingsModel::recordsChanged, p, [p] { p->follow(); });
    return p;
}

QWidget* analysisScopeSection(StoreSettingsModel& m, QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* form = new QFormLayout(w);
    form->setContentsMargins(0, 0, 0, 0);
    form->addRow(QObject::tr("Document analysis scope"),
                 picker(m, QStringLiteral("kb-project-analysis-budget"), analysisBudgetOptions(),
                        &StoreSettingsModel::analysisBudgetAuswahl, &StoreSettingsModel::setAnalysisBudget, w));
    // Added as a single widget, the line spans both the label and the field column.
    form->addRow(failureLines(m, {{Setting::analysisBudget, QStringLiteral("kb-project-analysis-budget-error")}}, w));
    return w;
}

QWidget* expertRetrievalSection(StoreSettingsModel& m, QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(20);
    // Makes one group: a named box in the outer column and its layout, returned together because
    // the caller needs the box as a parent and the layout for adding. An empty title gives a group
    // without a heading, as the excerpts below.
    auto section = [w, v](const QString& title, const QString& name) {
        auto* box = new QWidget(w);
        box->setObjectName(name);
        auto* bv = new QVBoxLayout(box);
        bv->setContentsMargins(0, 0, 0, 0);
        bv->setSpacing(6);
        if (!title.isEmpty()) bv->addWidget(header(title, QStringLiteral("kb-section-header"), box));
        v->addWidget(box);
        return std::make_pair(box, bv);
    };
    auto [retrieval, rv] = section(QObject::tr("Retrieval"), QStringLiteral("kb-expert-retrieval"));
    auto* rf = new QFormLayout();
    rf->addRow(QObject::tr("Context from neighboring sections"),
               picker(m, QStringLiteral("kb-project-neighbor-chars"), neighborContextOptions(),
                      &StoreSettingsModel::neighborContextChoice, &StoreSettingsModel::setNeighborContext, retrieval));
    rv->addLayout(rf);
    rv->addWidget(
        failureLines(m, {{Setting::neighborContext, QStringLiteral("kb-project-neighbor-chars-error")}}, retrieval));
    rv->addWidget(
        footer(QObject::tr("Sections are indexed individually. When one of them answers a question, the end of "
                           "the previous and the beginning of the next section travel with it, so the AI "
                           "never reads a sentence that starts mid-thought. More context means better answers "
                           "on text that flows across a section boundary – and a longer prompt, which costs "
                           "time and, with a paid model, money."),
               QStringLiteral("kb-section-footer"), retrieval));
    auto [excerpts, ev] = section(QString(), QStringLiteral("kb-expert-excerpts"));
    auto* ef = new QFormLayout();
    ef->addRow(QObject::tr("Excerpts per question"),
               picker(m, QStringLiteral("kb-project-topk"), topKOptions(), &StoreSettingsModel::topKAuswahl,
                      &StoreSettingsModel::setTopK, excerpts));
    ef->addRow(QObject::tr("Minimum similarity"),
               picker(m, QStringLiteral("kb-project-min-similarity"), minSimilarityOptions(),
                      &StoreSettingsModel::minSimilarityAuswahl, &StoreSettingsModel::setMinSimilarity, excerpts));
    ev->addLayout(ef);
    // Both pickers of the form share one block of failure lines, in the same order as the pickers;
    // either line can appear without the other.
    ev->addWidget(failureLines(m,
                               {{Setting::topK, QStringLiteral("kb-project-topk-error")},
                                {Setting::minSimilarity, QStringLiteral("kb-project-min-similarity-error")}},
                               excerpts));
    ev->addWidget(
        footer(QObject::tr("A higher minimum similarity keeps loosely related excerpts out of the answer; too "
                           "high, and the AI ends up with nothing to go on. Exact keyword hits (invoice "
                           "numbers, names) pass regardless. Nothing here requires re-indexing."),
               QStringLiteral("kb-section-footer"), excerpts));
    return w;
}

// ---- Parent stores ----

class ParentsSection final : public Rebuilt {
public:
    using Rebuilt::Rebuilt;

protected:
    // Has to name everything build() reads. Something shown but missing here would stay out of
    // date, since an update with an equal key is skipped.
    std::optional<QString> shownKey() const override {
        auto& m = model();
        QStringList key{m.offersItself() ? QStringLiteral("offers") : QStringLiteral("reads")};
        // The names count as well as the ids, so that a renamed store gets its new caption.
        for (const auto& c : m.parentCandidates()) key << q(c.id) << q(c.name);
        key << (m.vaultsNotRead() ? QStringLiteral("vaults not read") : QString());
        // Marks where the candidates end and the ticked ids begin. One candidate A that is ticked
        // gives "reads, A, its name, empty, ticked, A"; without the tick the last entry is gone
        // and the key differs.
        key << QStringLiteral("ticked");
        for (const auto& id : m.parentIds()) key << q(id);
        key << failureKey(m, {Setting::canBeParent, Setting::parents});
        return key.join(QChar(0));
    }
    // Below the offer box there is one of three things: the note that an offering store reads
    // none, the note that no store offers itself, or the list of candidates. Failure line and
    // explanation follow in all three.
    void build(QWidget* w, QVBoxLayout* v) override {
        auto& m = model();
        v->addWidget(header(tr("Cross-store material"), QStringLiteral("kb-parents-header"), w));
        const bool offers = m.offersItself();
        const auto candidates = m.parentCandidates();
        const auto ticked = m.parentIds();
        auto* offer = new QCheckBox(tr("Other knowledge stores may read this one"), w);
        offer->setObjectName(QStringLiteral("kb-can-be-parent"));
        offer->setChecked(offers);
        // Listens to clicked and not to toggled, so the setChecked() above does not write the
        // stored value back on each build.
        QObject::connect(offer, &QCheckBox::clicked, &m, [&m](bool on) { m.setCanBeParent(on); });
        v->addWidget(offer);
        if (auto* line = failureLine(m, Setting::canBeParent, QStringLiteral("kb-can-be-parent-error"), w))
            v->addWidget(line);
        if (offers) {
            auto* text =
                Style::label(tr("This knowledge store can be picked by others. It therefore reads none itself – "
                                "a list, not a chain."),
                             11, SemanticColor::secondaryLabel, w);
            text->setObjectName(QStringLiteral("kb-parents-offer"));
            v->addWidget(text);
        } else if (candidates.empty()) {
            auto* text =
                Style::label(tr("No knowledge store offers itself yet. Switch on the option above in the store "
                                "that holds your shared material – general terms, procedural rules, text "
                                "blocks."),
                             11, SemanticColor::secondaryLabel, w);
            text->setObjectName(QStringLiteral("kb-parents-none"));
            v->addWidget(text);
        } else {
            auto* title = Style::label(tr("Read along with every question:"), 12, SemanticColor::secondaryLabel, w);
            title->setFont(Style::font(12, true));
            title->setObjectName(QStringLiteral("kb-parents-title"));
            v->addWidget(title);
            for (const auto& c : candidates) {
                // The store's name as stored; never markup, nor a shortcut mark.
                auto* toggle = new QCheckBox(shownNameOnControl(c.name, givenname::NameKind::store), w);
                // With the id in its name a box keeps its identity from build to build, so the
                // focus returns to the same store even if the order of the list has changed.
                toggle->setObjectName(QStringLiteral("kb-parent-") + q(c.id));
                // Only candidates get a box. With A and B as candidates and B and X as parents, A
                // is shown off and B on, while X does not appear.
                toggle->setChecked(std::find(ticked.begin(), ticked.end(), c.id) != ticked.end());
                // The id is copied into the handler, because `candidates` is gone when build()
                // returns and the click comes later.
                QObject::connect(toggle, &QCheckBox::clicked, &m, [&m, id = c.id](bool on) { m.tickParent(id, on); });
                v->addWidget(toggle);
            }
            if (m.vaultsNotRead()) {
                auto* text = Style::label(tr("Vaults in this list are not read here: this store's chats are kept "
                                             "unencrypted, so they quote no vault."),
                                          11, SemanticColor::secondaryLabel, w);
                text->setObjectName(QStringLiteral("kb-parents-vaults-not-read"));
                v->addWidget(text);
            }
        }
        // Outside the branches, so a failed change of the parents is told even when the list
        // itself is not shown.
        if (auto* line = failureLine(m, Setting::parents, QStringLiteral("kb-parents-error"), w)) v->addWidget(line);
        v->addWidget(
            footer(tr("A question to this knowledge store also searches the stores ticked here – useful for "
                      "material every case needs: procedural rules, text blocks, house standards. This store "
                      "keeps priority: the others supply at most a third of the excerpts, and every source "
                      "says which store it came from. What has to stay frozen – the terms that applied to THIS "
                      "contract – belongs in this store as a copy, because a shared store always carries "
                      "today's version."),
                   QStringLiteral("kb-parents-footer"), w));
    }
};

// ---- Request log and stale index ----

class APILogSection final : public Rebuilt {
public:
    using Rebuilt::Rebuilt;

protected:
    std::optional<QString> shownKey() const override {
        QStringList key{model().apiLogEnabled() ? QStringLiteral("on") : QStringLiteral("off")};
        // Needed for a refused click: the user's click has ticked the box, but the stored value is
        // still "off", so that part of the key is unchanged. The new failure changes the key, and
        // the box is built again unticked.
        key << failureKey(model(), {Setting::apiLog});
        return key.join(QChar(0));
    }
    void build(QWidget* w, QVBoxLayout* v) override {
        auto& m = model();
        auto* toggle = new QCheckBox(tr("Record API requests (Requests tab)"), w);
        toggle->setObjectName(QStringLiteral("kb-api-log"));
        toggle->setChecked(m.apiLogEnabled());
        QObject::connect(toggle, &QCheckBox::clicked, &m, [&m](bool on) { m.setAPILogEnabled(on); });
        v->addWidget(toggle);
        if (auto* line = failureLine(m, Setting::apiLog, QStringLiteral("kb-api-log-error"), w)) v->addWidget(line);
    }
};

// Does not ask whether the index is stale; it shows its sentence wherever it is placed, so that
// choice lies with the page using it.
class StaleSection final : public Rebuilt {
public:
    using Rebuilt::Rebuilt;

protected:
    void build(QWidget* w, QVBoxLayout* v) override {
        auto& m = model();
        auto* row = new QHBoxLayout();
        row->addWidget(symbolText("exclamationmark.circle.fill",
                                  tr("The search index is out of date. Re-index to get the best answers."),
                                  orange(this), 11, w, QStringLiteral("kb-stale")));
        row->addStretch(1);
        auto* reindex = button(tr("Re-index Now"), QStringLiteral("kb-reindex"), w);
        // Keeps a second run from being started here while one is under way. The model sends
        // recordsChanged when the indexing flags are published, and the button is then built anew
        // in its right state.
        reindex->setEnabled(!m.isIndexing());
        QObject::connect(reindex, &QPushButton::clicked, &m, [&m] { m.reindex(); });
        row->addWidget(reindex);
        v->addLayout(row);
    }
};

// For sections whose constructor takes just the model and the parent. It calls follow() after
// construction, when build() and shownKey() already reach the derived class.
template <typename Section>
QWidget* rebuilt(StoreSettingsModel& model, QWidget* parent, bool folder, bool records) {
    auto* section = new Section(model, parent);
    section->follow(folder, records);
    return section;
}

}  // namespace

// The numbers are what the picker hands to the model: a character count, 0 for automatic, -1 for
// no cap, and a value of its own for the app default. They must differ from one another, because a
// search by number stops at the first match.
std::vector<PickerOption> analysisBudgetOptions() {
    return {{QObject::tr("App default (Settings → Search)"), appDefaultAuswahl},
            {QObject::tr("Automatic – matched to the AI model"), 0},
            {QObject::tr("3,000 characters (≈ 1 page)"), 3000},
            {QObject::tr("6,000 characters (≈ 2–3 pages)"), 6000},
            {QObject::tr("12,000 characters (≈ 4–5 pages)"), 12000},
            {QObject::tr("24,000 characters (≈ 8–10 pages)"), 24000},
            {QObject::tr("50,000 characters (≈ 20 pages)"), 50000},
            {QObject::tr("Entire document – no capping"), -1}};
}

// Here 0 means that no neighbouring text is added, which is a choice of the store and not the same
// as leaving it to the app default.
std::vector<PickerOption> neighborContextOptions() {
    return {{QObject::tr("App default (300 characters)"), appDefaultAuswahl},
            {QObject::tr("Off – only the matching section"), 0},
            {QObject::tr("150 characters"), 150},
            {QObject::tr("300 characters"), 300},
            {QObject::tr("600 characters"), 600},
            {QObject::tr("1,000 characters"), 1000}};
}

// The app default comes first, then one entry for each value the rules list, in their order; 8,
// for instance, reads "8 excerpts". The cast to int matches the %d of the format, while the option
// keeps the number as its value.
std::vector<PickerOption> topKOptions() {
    std::vector<PickerOption> out{{QObject::tr("App default (Settings → Search)"), appDefaultAuswahl}};
    for (auto n : KBBrowser::topKWerte())
        out.push_back({QString::asprintf(QObject::tr("%d excerpts").toUtf8().constData(), static_cast<int>(n)), n});
    return out;
}

// Values are whole percents. Zero has its entry in words, so the loop leaves a listed 0 out, or it
// would appear twice. The doubled percent sign prints a single one: 35 gives "35 %".
std::vector<PickerOption> minSimilarityOptions() {
    std::vector<PickerOption> out{{QObject::tr("App default (Settings → Search)"), appDefaultAuswahl},
                                  {QObject::tr("Off – every hit counts"), 0}};
    for (auto n : KBBrowser::minSimilarityPercents())
        if (n > 0)
            out.push_back({QString::asprintf(QObject::tr("%d %%").toUtf8().constData(), static_cast<int>(n)), n});
    return out;
}

// Registers factories only; no widget or model is made until a page asks for a part. The two flags
// of rebuilt() say which signals a section follows: the folder's, the records', or both.
void registerParts() {
    auto& parts = KnowledgeBaseParts::shared();
    using W = KnowledgeBaseViewModel;
    // Follows both signals: path, scan and missing files come with the folder's status, and the
    // index figures can change with the records.
    parts.add(QStringLiteral("projectFolderSection"), [](W& window, QWidget* parent) -> QWidget* {
        return rebuilt<FolderSection>(StoreSettingsModel::of(window), parent, true, true);
    });
    // Shows nothing that comes from the store's record, so the folder signal alone is enough.
    parts.add(QStringLiteral("needs-folder"), [](W& window, QWidget* parent) -> QWidget* {
        return rebuilt<NeedsFolderState>(StoreSettingsModel::of(window), parent, true, false);
    });
    parts.add(QStringLiteral("instructionsSection"), [](W& window, QWidget* parent) -> QWidget* {
        return instructionsSection(StoreSettingsModel::of(window), parent);
    });
    parts.add(QStringLiteral("searchHintSection"), [](W& window, QWidget* parent) -> QWidget* {
        return searchHintSection(StoreSettingsModel::of(window), parent);
    });
    parts.add(QStringLiteral("analysisScopeSection"), [](W& window, QWidget* parent) -> QWidget* {
        return analysisScopeSection(StoreSettingsModel::of(window), parent);
    });
    parts.add(QStringLiteral("expertRetrievalSection"), [](W& window, QWidget* parent) -> QWidget* {
        return expertRetrievalSection(StoreSettingsModel::of(window), parent);
    });
    // Parents, request log and stale index follow the records alone, so the many status reports of
    // a running folder comparison do not rebuild them.
    parts.add(QStringLiteral("uebergeordneteSection"), [](W& window, QWidget* parent) -> QWidget* {
        return rebuilt<ParentsSection>(StoreSettingsModel::of(window), parent, false, true);
    });
    parts.add(QStringLiteral("apiLogSection"), [](W& window, QWidget* parent) -> QWidget* {
        return rebuilt<APILogSection>(StoreSettingsModel::of(window), parent, false, true);
    });
    parts.add(QStringLiteral("staleSection"), [](W& window, QWidget* parent) -> QWidget* {
        return rebuilt<StaleSection>(StoreSettingsModel::of(window), parent, false, true);
    });
    AufraeumBlatt::registerSheet();
}

}  // namespace StoreSettingsSections

}  // namespace kelvane
