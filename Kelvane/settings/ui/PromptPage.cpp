/*
 * Binds one stored text, the analysis prompt, to an editor through the view state. A keystroke is
 * written at once and comes back as settingChanged, where refresh stops because the editor already
 * holds that text; a change from elsewhere arrives the same way and replaces it. Reset asks first
 * in a box that does not block, then writes the built-in prompt, which also reaches the editor
 * through refresh. The placeholder check is static and works on the view state alone, so it needs
 * no open page.
 */
#include "Kelvane/settings/ui/PromptPage.h"

#include "Kelvane/settings/ui/SettingsPageRegistry.h"
#include "Kelvane/settings/ui/SettingsPageWidgets.h"
#include "Kelvane/settings/ui/SettingsViewState.h"
#include "KelvaneCore/prompts/PromptDefaults.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "content/defaults/LocalizedContent.h"
#include "Kelvane/ui/MonospaceFont.h"

#include <QHBoxLayout>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>

namespace kelvane {

namespace W = SettingsPageWidgets;
using K = SettingsKeys;

namespace {

// Passes the length along, so the conversion does not depend on a terminating zero.
QString placeholder() {
    auto text = PromptDefaults::documentTextPlaceholder();
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

}  // namespace

PromptPage::PromptPage(SettingsViewState& view, QWidget* parent) : QWidget(parent), view_(view) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(10);

    auto* title = new QLabel(tr("Analysis Prompt for PDF Documents"), this);
    title->setObjectName("prompt-title");
    QFont headline = title->font();
    headline.setPixelSize(13);
    headline.setWeight(QFont::DemiBold);
    title->setFont(headline);
    column->addWidget(title);

    // The placeholder is put in after translation, so the text shows the same marker that
    // ensurePromptContainsPlaceholder searches for.
    auto* explanation = W::caption(
        tr("The analysis prompt tells the language model how to read a dropped document: which date, document type "
           "and details to derive for the file name. Change it only if the naming does not fit your documents. The "
           "placeholder %1 is replaced with the recognized document text and must stay; the result must still be "
           "JSON with the fields \u201cdate\u201d, \u201ctype\u201d and \u201cdetails\u201d.")
            .arg(placeholder()),
        this, SemanticColor::secondaryLabel, W::calloutSize);
    explanation->setObjectName("prompt-explanation");
    column->addWidget(explanation);

    editor_ = new QPlainTextEdit(this);
    editor_->setObjectName("prompt-editor");
    QFont mono = monospaceFont();
    mono.setPixelSize(13);
    editor_->setFont(mono);
    editor_->setMinimumHeight(300);
    editor_->setFrameShape(QFrame::NoFrame);
    // The alpha must travel in the colour name: HexArgb writes #AARRGGBB, while the default form
    // drops it and would draw the border at full strength.
    QColor border = Style::color(SemanticColor::secondaryLabel);
    border.setAlphaF(0.3f);
    editor_->setStyleSheet(QStringLiteral("QPlainTextEdit#prompt-editor { background: palette(base); border: 1px solid "
                                          "%1; border-radius: 8px; padding: 8px; }")
                               .arg(border.name(QColor::HexArgb)));
    column->addWidget(editor_, 1);

    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* reset = new QPushButton(tr("Reset to Default"), this);
    reset->setObjectName("prompt-reset");
    row->addWidget(reset);
    column->addLayout(row);

    connect(editor_, &QPlainTextEdit::textChanged, this,
            [this] { view_.setText(K::pdfPromptTemplate, editor_->toPlainText().toStdString()); });
    connect(reset, &QPushButton::clicked, this, &PromptPage::askReset);
    // The literal must stay equal to the text of K::pdfPromptTemplate, or changes made elsewhere
    // no longer show here.
    connect(&view_, &SettingsViewState::settingChanged, this, [this](const QString& key) {
        if (key == "pdfPromptTemplate") refresh();
    });
    refresh();
}

void PromptPage::registerPage(SettingsPageRegistry& pages) {
    pages.add(SettingsTab::prompt,
              [](SettingsPageContext& context) -> QWidget* { return new PromptPage(context.view, context.parent); });
}

void PromptPage::refresh() {
    const QString stored = QString::fromStdString(view_.text(K::pdfPromptTemplate));
    // Only a change from elsewhere is put in, so typing keeps its cursor.
    if (editor_->toPlainText() == stored) return;
    // setPlainText fires textChanged, which would write the text straight back. On the first fill
    // that would store the default prompt although nobody edited it.
    QSignalBlocker block(editor_);
    editor_->setPlainText(stored);
}

// Only one question is open at a time; a further click on the button does nothing until it is
// answered.
void PromptPage::askReset() {
    if (question_) return;
    auto* box = new QMessageBox(this);
    box->setObjectName("reset-prompt-question");
    box->setIcon(QMessageBox::Warning);
    box->setText(tr("Reset prompt to the default text?"));
    auto* yes = box->addButton(tr("Reset"), QMessageBox::DestructiveRole);
    yes->setObjectName("reset");
    auto* cancel = box->addButton(QMessageBox::Cancel);
    cancel->setObjectName("cancel");
    // Return therefore cancels, and replacing the prompt takes a deliberate click.
    box->setDefaultButton(cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    question_ = box;
    view_.update([](SettingsViewState::Transient& t) { t.showResetConfirmation = true; });
    // Closing in any way other than the Reset button keeps the prompt. The box and its button can
    // still be compared here, because deletion on close is deferred to the event loop.
    connect(box, &QMessageBox::finished, this, [this, box, yes] {
        const bool reset = box->clickedButton() == yes;
        // Cleared by hand, since the box lives on for a moment; listeners of the update below
        // already find no open question.
        question_ = nullptr;
        view_.update([](SettingsViewState::Transient& t) { t.showResetConfirmation = false; });
        // The language current now, not when the window opened.
        if (reset) view_.setText(K::pdfPromptTemplate, LocalizedContent::table(AppLanguage::current()).mainPrompt);
        refresh();
    });
    // Returns at once, so the answer is handled in the finished handler connected above.
    box->open();
}

// Running it twice adds nothing, because the first suffix already holds the marker. An empty
// prompt ends up as the suffix alone.
void PromptPage::ensurePromptContainsPlaceholder(SettingsViewState& view) {
    const std::string marker(PromptDefaults::documentTextPlaceholder());
    if (view.text(K::pdfPromptTemplate).find(marker) != std::string::npos) return;
    const std::string suffix = "\n\n" + tr("Document text:").toStdString() + "\n" + marker;
    view.setText(K::pdfPromptTemplate, view.text(K::pdfPromptTemplate) + suffix);
}

}  // namespace kelvane
