/*
 * Builds the dialog that edits one document type: its name, keywords, extraction prompt, file tags
 * and fallback flag. The values live in vm_; the widgets write to it through its setters, and its
 * signals bring changes back, with visible() deriving the page shown, hints, warning and Save
 * button. Where a write-back could echo, it first compares or blocks signals. Save only asks vm_
 * to store, and the dialog closes when vm_ emits schliessen. A template that would replace the
 * prompt waits in vm_ until a confirmation box settles it.
 */
#include "Kelvane/editors/doctypes/ui/DocumentTypeEditorSheet.h"

#include "Kelvane/editors/doctypes/ui/PromptfeldEditorView.h"
#include "Kelvane/editors/doctypes/ui/PromptfeldEditorViewModel.h"
#include "Kelvane/ui/PillEditorView.h"
#include "Kelvane/ui/ResizableDialog.h"
#include "Kelvane/ui/Style.h"
#include "KelvaneCore/prompts/PromptDefaults.h"
#include "Kelvane/ui/MonospaceFont.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace kelvane {
namespace {

// The rule selects by object name, so it frames that one widget and does not spread to its
// children; the name must equal the widget's objectName. Colours are resolved at the call, so the
// finished string does not follow a later palette change.
QString frameStyle(const QString& name, int radius) {
    QColor rand = Style::color(SemanticColor::secondaryLabel);
    rand.setAlphaF(0.3f);
    const QColor grund = QApplication::palette().color(QPalette::Base);
    // HexArgb keeps the alpha value; a plain RGB name would turn the translucent border solid. The
    // three strings are filled in together, then the radius takes the remaining %4.
    return QString("#%1 { background: %2; border: 1px solid %3; border-radius: %4px; }")
        .arg(name, grund.name(QColor::HexArgb), rand.name(QColor::HexArgb))
        .arg(radius);
}

// Groups what belongs together: 6 pixels inside a section against the 18 between sections set by
// the outer column, which also takes ownership of the new layout.
QVBoxLayout* abschnitt(QVBoxLayout* spalte) {
    auto* teil = new QVBoxLayout;
    teil->setSpacing(6);
    teil->setContentsMargins(0, 0, 0, 0);
    spalte->addLayout(teil);
    return teil;
}

// Changes only the text colour in the label's own palette, so it can be called again whenever the
// state changes, as visible() does for the keyword hint.
void color(QLabel* label, SemanticColor color) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, Style::color(color));
    label->setPalette(p);
}

}  // namespace

// `titel` is the English source text and serves as the translation key, so it must be passed in
// its original case; upper case is applied to the translated text. A title without a translation
// appears in English.
QLabel* feldTitel(const QString& titel, QWidget* parent) {
    auto* label = new QLabel(
        QCoreApplication::translate("DocumentTypeEditorSheet", titel.toUtf8().constData()).toUpper(), parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = Style::font(10);
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    color(label, SemanticColor::secondaryLabel);
    return label;
}

QFrame* DocumentTypeEditorSheet::feldRahmen(QWidget* inhalt, const QString& identifier, QWidget* parent) {
    auto* rahmen = new QFrame(parent);
    // The identifier serves twice, as object name and as the selector in the style sheet, so the
    // two cannot drift apart.
    rahmen->setObjectName(identifier);
    rahmen->setStyleSheet(frameStyle(identifier, 6));
    auto* l = new QVBoxLayout(rahmen);
    l->setContentsMargins(8, 8, 8, 8);
    // Adding the widget to this layout makes the frame its parent, whichever parent it was created
    // with.
    l->addWidget(inhalt, 0, Qt::AlignTop | Qt::AlignLeft);
    inhalt->setStyleSheet("background: transparent;");
    // Keeps the frame visible as a field while the list inside is still empty.
    rahmen->setMinimumHeight(30);
    rahmen->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return rahmen;
}

DocumentTypeEditorSheet::DocumentTypeEditorSheet(DocumentTypeEditTarget target, const std::vector<TagRule>& regeln,
                                                 std::function<void(const TagRule&)> onSave, QWidget* parent)
    : QDialog(parent), vm_(std::move(target), regeln, std::move(onSave)) {
    setObjectName("doctype-editor");
    setWindowTitle(vm_.ueberschrift());
    resize(ideal);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* scroll = new QScrollArea(this);
    // The content is resized to the width of the viewport, so its labels have to wrap and only
    // vertical scrolling remains.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* inhalt = new QWidget(scroll);
    auto* spalte = new QVBoxLayout(inhalt);
    spalte->setContentsMargins(20, 20, 20, 20);
    spalte->setSpacing(18);

    // Name.
    auto* nameTeil = abschnitt(spalte);
    ueberschrift_ = Style::label(vm_.ueberschrift(), 13, SemanticColor::label, inhalt, false);
    QFont kopf = Style::font(13);
    kopf.setWeight(QFont::DemiBold);
    ueberschrift_->setFont(kopf);
    nameTeil->addWidget(ueberschrift_);
    nameTeil->addWidget(feldTitel("Document Type", inhalt));
    name_ = new QLineEdit(vm_.name(), inhalt);
    name_->setObjectName("doctype-name");
    name_->setAccessibleName(tr("Name"));
    name_->setPlaceholderText(tr("e.g. Invoice"));
    name_->setFont(Style::font(13));
    // textEdited fires for the user's typing but not for setText, so writing the name back from
    // vm_ further down causes no loop.
    connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) { vm_.setName(text); });
    nameTeil->addWidget(name_);

    // Keywords.
    auto* keywordTeil = abschnitt(spalte);
    keywordTeil->addWidget(feldTitel("Recognition Keywords", inhalt));
    // The editor gets a getter and a setter in place of a list of its own, and the signal named
    // below tells it when the list in vm_ has changed.
    keywords_ =
        new PillEditorView([this] { return vm_.keywords(); }, [this](const QStringList& l) { vm_.setKeywords(l); },
                           tr("+ Keyword"), Style::color(SemanticColor::secondaryLabel), inhalt);
    keywords_->itemsChangeWith(&vm_, &DocumentTypeEditorViewModel::keywordsChanged);
    // The keyword still being typed is bound as well, so it does not exist in the widget alone.
    keywords_->bindDraft([this] { return vm_.keywordDraft(); }, [this](const QString& t) { vm_.setKeywordDraft(t); });
    keywords_->draftChangesWith(&vm_, &DocumentTypeEditorViewModel::keywordDraftChanged);
    keywordTeil->addWidget(feldRahmen(keywords_, "doctype-keywords", inhalt));
    keywordHelp_ = Style::label(tr("A document type is recognized only by its keywords: Kelvane compares them with the "
                                   "document type the language model reports. At least one is required — without a "
                                   "keyword the type is never recognized."),
                                11, SemanticColor::secondaryLabel, inhalt);
    keywordHelp_->setObjectName("doctype-keywords-help");
    keywordTeil->addWidget(keywordHelp_);

    // Extraction.
    auto* extraction = abschnitt(spalte);
    auto* headerRow = new QHBoxLayout;
    tabs_ = new QTabBar(inhalt);
    tabs_->setObjectName("doctype-extraction-tabs");
    tabs_->setExpanding(false);
    tabs_->setDrawBase(false);
    // The order of the tabs, of the pages added below and of the view-model's Tab values must
    // agree, because one index is used for all three.
    tabs_->addTab(tr("Prompt"));
    tabs_->addTab(vm_.fieldsTabTitle());
    tabs_->addTab(tr("File Tags"));
    // Connected after the tabs are added: the first addTab already changes the current index, and
    // that would be written to vm_ as if the user had chosen a tab.
    connect(tabs_, &QTabBar::currentChanged, this,
            [this](int index) { vm_.setTab(static_cast<DocumentTypeEditorViewModel::Tab>(index)); });
    headerRow->addWidget(tabs_);
    headerRow->addStretch(1);
    vorlagen_ = new QToolButton(inhalt);
    vorlagen_->setObjectName("doctype-template-menu");
    vorlagen_->setText(tr("Insert Template"));
    vorlagen_->setAutoRaise(true);
    vorlagen_->setPopupMode(QToolButton::InstantPopup);
    auto* popupMenu = new QMenu(vorlagen_);
    // Rebuilt each time it opens, from the content language of that moment.
    connect(popupMenu, &QMenu::aboutToShow, this, [this, popupMenu] {
        // clear also deletes the menu's own actions along with their connections; without it the
        // templates would be listed again at each opening.
        popupMenu->clear();
        for (const auto& vorlage : vm_.vorlagen()) {
            auto* eintrag = popupMenu->addAction(vorlage.name);
            // Copied for the lambda, which runs on a click long after the list and the loop
            // variable are gone.
            const QString text = vorlage.text;
            connect(eintrag, &QAction::triggered, this, [this, text] { vm_.vorlageAnwenden(text); });
        }
    });
    vorlagen_->setMenu(popupMenu);
    headerRow->addWidget(vorlagen_);
    extraction->addLayout(headerRow);

    pages_ = new QStackedWidget(inhalt);
    prompt_ = new QPlainTextEdit(inhalt);
    prompt_->setObjectName("doctype-prompt");
    prompt_->setAccessibleName(tr("Prompt"));
    QFont mono = monospaceFont();
    mono.setPixelSize(12);
    prompt_->setFont(mono);
    // Filled before textChanged is connected, so that loading the prompt does not count as an
    // edit.
    prompt_->setPlainText(vm_.prompt());
    prompt_->setMinimumHeight(220);
    prompt_->document()->setDocumentMargin(8);
    prompt_->setStyleSheet(frameStyle("doctype-prompt", 8));
    connect(prompt_, &QPlainTextEdit::textChanged, this, [this] { vm_.setPrompt(prompt_->toPlainText()); });
    pages_->addWidget(prompt_);

    // A second view of the same prompt: this model reads and writes vm_ directly, so edits to the
    // fields and edits to the text meet in one string and promptChanged updates the other side.
    fieldModel_ = new PromptfeldEditorViewModel([this] { return vm_.prompt(); },
                                                [this](const QString& text) { vm_.setPrompt(text); }, this);
    fieldModel_->promptChangesWith(&vm_, &DocumentTypeEditorViewModel::promptChanged);
    felder_ = new PromptfeldEditorView(*fieldModel_, inhalt);
    pages_->addWidget(felder_);

    auto* tagSeite = new QWidget(inhalt);
    auto* tagSpalte = new QVBoxLayout(tagSeite);
    tagSpalte->setContentsMargins(0, 0, 0, 0);
    tagSpalte->setSpacing(6);
    tags_ = new PillEditorView([this] { return vm_.tags(); }, [this](const QStringList& l) { vm_.setTags(l); },
                               tr("+ Tag"), Style::color(SemanticColor::accent), tagSeite);
    tags_->itemsChangeWith(&vm_, &DocumentTypeEditorViewModel::tagsChanged);
    tags_->bindDraft([this] { return vm_.tagDraft(); }, [this](const QString& t) { vm_.setTagDraft(t); });
    tags_->draftChangesWith(&vm_, &DocumentTypeEditorViewModel::tagDraftChanged);
    tagSpalte->addWidget(feldRahmen(tags_, "doctype-tags", tagSeite));
    tagSpalte->addWidget(Style::label(
        tr("Optional. These tags are applied to the file as file tags as soon as this type is recognized."), 11,
        SemanticColor::secondaryLabel, tagSeite));
    // Takes up the spare height, so the tags and their hint stay at the top of the page.
    tagSpalte->addStretch(1);
    pages_->addWidget(tagSeite);
    extraction->addWidget(pages_, 1);

    // The placeholder's name comes from PromptDefaults, so the help cannot fall out of step with
    // the constant. Its length is passed along, so the data need not end in a zero.
    promptHelp_ = Style::label(
        tr("This prompt runs as a second LLM call via the HTTP interface as soon as a document of this type is "
           "recognized; the result ends up as an \"extraction\" object in the API response. Define the desired fields "
           "directly as a JSON structure in the prompt. The placeholder %1 is replaced with the document text; "
           "recognized QR codes/barcodes are appended automatically. Leave empty to disable extraction for this "
           "document type.")
            .arg(QString::fromUtf8(PromptDefaults::documentTextPlaceholder().data(),
                                   static_cast<qsizetype>(PromptDefaults::documentTextPlaceholder().size()))),
        11, SemanticColor::secondaryLabel, inhalt);
    promptHelp_->setObjectName("doctype-prompt-help");
    extraction->addWidget(promptHelp_);
    spalte->addStretch(1);
    scroll->setWidget(inhalt);
    outer->addWidget(scroll, 1);
    // From here on widgets go into the outer layout instead of the scroll area, which keeps the
    // fallback option, the warning and the buttons in sight however long the content is.
    outer->addWidget(Style::divider(this));

    // Bottom bar.
    auto* bottomBar = new QVBoxLayout;
    bottomBar->setContentsMargins(20, 20, 20, 20);
    bottomBar->setSpacing(6);
    auto* buttons = new QHBoxLayout;
    fallback_ = new QCheckBox(tr("Use as fallback for unrecognized documents"), this);
    fallback_->setObjectName("doctype-fallback");
    fallback_->setToolTip(tr("Applies when no other document type's keyword matches. Off everywhere by default."));
    // Set before the connection below, so showing the stored state does not write it back.
    fallback_->setChecked(vm_.istAuffangtyp());
    connect(fallback_, &QCheckBox::toggled, this, [this](bool an) { vm_.setIstAuffangtyp(an); });
    buttons->addWidget(fallback_);
    buttons->addStretch(1);
    auto* cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName("doctype-cancel");
    // Push buttons in a dialog are auto-default, so Enter with the focus on Cancel would otherwise
    // discard the input.
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    speichern_ = new QPushButton(tr("Save"), this);
    speichern_->setObjectName("doctype-save");
    speichern_->setDefault(true);
    // Validity is checked again at the click, since the button's enabled state only reflects the
    // last `changed`. Nothing closes here; that waits for schliessen.
    connect(speichern_, &QPushButton::clicked, this, [this] {
        if (vm_.istGueltig()) vm_.speichern();
    });
    buttons->addWidget(speichern_);
    bottomBar->addLayout(buttons);
    warning_ = Style::label(QString(), 11, SemanticColor::systemOrange, this);
    warning_->setObjectName("doctype-fallback-warning");
    bottomBar->addWidget(warning_);
    outer->addLayout(bottomBar);

    connect(&vm_, &DocumentTypeEditorViewModel::changed, this, &DocumentTypeEditorSheet::visible);
    connect(&vm_, &DocumentTypeEditorViewModel::promptChanged, this, [this] {
        // While the user types, both texts are already equal. Setting the text anyway would move
        // the cursor and clear the undo history at each key.
        if (prompt_->toPlainText() != vm_.prompt()) {
            // setPlainText emits textChanged, which would send the text just received straight
            // back to vm_.
            const QSignalBlocker block(prompt_);
            prompt_->setPlainText(vm_.prompt());
        }
    });
    connect(&vm_, &DocumentTypeEditorViewModel::nameChanged, this, [this] {
        // The comparison spares the cursor, which setText would move to the end during typing.
        if (name_->text() != vm_.name()) name_->setText(vm_.name());
    });
    connect(&vm_, &DocumentTypeEditorViewModel::vorlageZumErsetzenChanged, this,
            &DocumentTypeEditorSheet::showConfirmation);
    connect(&vm_, &DocumentTypeEditorViewModel::schliessen, this, &QDialog::accept);
    // No `changed` has arrived yet, so the first state of tabs, hints and Save button is set by
    // hand.
    visible();
}

DocumentTypeEditorSheet::~DocumentTypeEditorSheet() = default;

void DocumentTypeEditorSheet::showEvent(QShowEvent* event) {
    ResizableDialog::apply(*this, mindest);
    QDialog::showEvent(event);
}

// Brings all derived display in line with vm_. It keeps nothing of its own and may run any number
// of times; setters whose signals lead back to vm_ are called only on a real difference.
void DocumentTypeEditorSheet::visible() {
    const int tab = static_cast<int>(vm_.tab());
    if (tabs_->currentIndex() != tab) tabs_->setCurrentIndex(tab);
    tabs_->setTabText(1, vm_.fieldsTabTitle());
    pages_->setCurrentIndex(tab);
    // The stack is as tall as the tab shown, not as its tallest page.
    for (int i = 0; i < pages_->count(); ++i) {
        // A stack normally takes the largest size hint of its pages, and Ignored takes a page out
        // of that. With tab 2 shown, pages 0 and 1 are ignored and the tags page sets the hint.
        const auto policy = i == tab ? QSizePolicy::Preferred : QSizePolicy::Ignored;
        pages_->widget(i)->setSizePolicy(policy, policy);
    }
    // Makes the surrounding layout ask for the stack's size again now that the policies differ.
    pages_->updateGeometry();
    // Templates and the help text concern the prompt, which both the Prompt and the fields tab
    // edit; on the tags page they would have nothing to act on.
    const bool aufTags = vm_.tab() == DocumentTypeEditorViewModel::Tab::tags;
    vorlagen_->setVisible(!aufTags);
    promptHelp_->setVisible(!aufTags);
    // The hint turns orange only when keywords are missing and the type is not the fallback, since
    // a fallback applies without a match. Adding a keyword or ticking the fallback returns it to
    // grey.
    color(keywordHelp_, !vm_.istAuffangtyp() && vm_.stichwoerterEffektiv().isEmpty() ? SemanticColor::systemOrange
                                                                                     : SemanticColor::secondaryLabel);
    if (fallback_->isChecked() != vm_.istAuffangtyp()) fallback_->setChecked(vm_.istAuffangtyp());
    const QString warning = vm_.fallbackWarning();
    warning_->setText(warning);
    // Hidden when empty, so that no blank line is left under the buttons.
    warning_->setVisible(!warning.isEmpty());
    speichern_->setEnabled(vm_.istGueltig());
}

// Follows the waiting template in both directions: one that appears opens the box, one that is
// gone closes it.
void DocumentTypeEditorSheet::showConfirmation() {
    if (!vm_.vorlageZumErsetzen()) {
        if (confirmationBox_) confirmationBox_->close();
        return;
    }
    // A box that is already open serves the template now waiting, so a second one is never stacked
    // on top.
    if (confirmationBox_) return;
    auto* box =
        new QMessageBox(QMessageBox::Question, tr("Insert Template"),
                        tr("Replace the current extraction prompt with this template?"), QMessageBox::NoButton, this);
    box->setObjectName("doctype-template-confirmation");
    box->setAttribute(Qt::WA_DeleteOnClose);
    auto* replaceButton = box->addButton(tr("Replace"), QMessageBox::AcceptRole);
    replaceButton->setObjectName("doctype-template-replace");
    auto* cancel = box->addButton(tr("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName("doctype-template-cancel");
    // Escape then counts as a click on Cancel and takes the same path.
    box->setEscapeButton(cancel);
    // Confirming must happen before the `finished` handler below runs, because that handler drops
    // the waiting template; after a confirmed replacement it has nothing left to cancel.
    connect(box, &QMessageBox::buttonClicked, this, [this, replaceButton](QAbstractButton* button) {
        if (button == replaceButton)
            vm_.confirmReplace();
        else
            vm_.cancelReplace();
    });
    // Any way it closes clears the waiting template.
    connect(box, &QDialog::finished, this, [this] { vm_.cancelReplace(); });
    // Stored before the box opens, so a change signalled while it is being shown finds it and does
    // not create another.
    confirmationBox_ = box;
    // open returns at once and blocks only this dialog; the answer arrives through the signals
    // connected above.
    box->open();
}

}  // namespace kelvane
