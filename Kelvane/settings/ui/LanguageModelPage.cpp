/*
 * Shows the settings of the language model as a view of model_: provider, connection fields, extra
 * parameters, image and text recognition switches and the connection test. Widget signals carry
 * edits to the model; its changed signal runs refresh(), which writes the values back and decides
 * what is visible and enabled. To keep that circle from feeding itself or disturbing typing,
 * refresh() blocks signals or compares before it writes. build() has to come before the first
 * refresh(), which uses the widgets it creates. The model sheet is opened at the model's request,
 * and its choice goes back through the same setter as typed text.
 */
#include "Kelvane/settings/ui/LanguageModelPage.h"
#include "Kelvane/ui/EditingEnds.h"

#include "Kelvane/chat/ui/ChatFlowDrawer.h"
#include "Kelvane/chat/ui/SettingsHighlightFrame.h"
#include "Kelvane/settings/LanguageModelRules.h"
#include "Kelvane/settings/ui/ModelPickerSheet.h"
#include "Kelvane/settings/ui/SettingsPageWidgets.h"
#include "Kelvane/settings/ui/SettingsViewState.h"
#include "Kelvane/ui/Symbols.h"
#include "Kelvane/ui/ViewRegistry.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "Kelvane/ui/MonospaceFont.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

namespace kelvane {

namespace {

namespace W = SettingsPageWidgets;
using K = SettingsKeys;

// QLineEdit::setText() puts the cursor at the end and drops the undo history, even for an equal
// text. When "abc" has just been typed and stored, the refresh that follows finds "abc" in both
// places and leaves the cursor where it is.
void setTextKeepingCursor(QLineEdit* field, const QString& text) {
    if (field->text() != text) field->setText(text);
}

constexpr const char* formLabelProperty = "formLabel";
constexpr int formLabelWidth = 150;

// The fields of the form's rows begin at one edge: every label as wide as the widest.
void alignFormLabels(QWidget& page) {
    // The search goes through all levels below the page, so labels in nested rows and frames are
    // found too. The property picks out the form labels among captions and other QLabels.
    const auto labels = page.findChildren<QLabel*>();
    int widest = formLabelWidth;
    // A first pass finds the width and a second sets it, as the widest label is known only at the
    // end. With hints of 90 and 170 both labels get 170; with 90 and 120 both get the floor of
    // 150. The hint measures the text and not the fixed width, so a later call can also make the
    // column narrower again.
    for (auto* label : labels)
        if (label->property(formLabelProperty).toBool()) widest = std::max(widest, label->sizeHint().width());
    for (auto* label : labels)
        if (label->property(formLabelProperty).toBool()) label->setFixedWidth(widest);
}

// Puts a label and a field on one line and takes the field over as a child of the row, so callers
// may create it without a parent. The label is marked for alignFormLabels(), which sets its final
// width. Pass labelOut when the label's text has to change later.
QWidget* labelled(const QString& label, QWidget* field, QWidget* parent, QLabel** labelOut = nullptr) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* text = new QLabel(label, row);
    text->setProperty(formLabelProperty, true);
    text->setMinimumWidth(formLabelWidth);
    text->setBuddy(field);
    layout->addWidget(text);
    field->setParent(row);
    layout->addWidget(field, 1);
    if (labelOut) *labelOut = text;
    return row;
}

}  // namespace

LanguageModelPage::LanguageModelPage(SettingsViewState& view, SettingsWindowState& state,
                                     LanguageModelPageModel::Services services, QWidget* parent)
    : QWidget(parent), model_(view, std::move(services)) {
    build(state);
    connect(&model_, &LanguageModelPageModel::changed, this, &LanguageModelPage::refresh);
    connect(&model_, &LanguageModelPageModel::modelSheetRequested, this, &LanguageModelPage::openModelSheet);
    refresh();
}

LanguageModelPage::~LanguageModelPage() {
    // The sheet is a child of the page and would be destroyed by the QWidget destructor, when
    // model_ is already gone. Its finished handler uses model_, so the connection has to be cut
    // here.
    if (sheet_) sheet_->disconnect(this);
    stopHearingLineEdits(this);
}

void LanguageModelPage::build(SettingsWindowState& state) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(Metrics::margin, Metrics::margin, Metrics::margin, Metrics::margin);
    column->setSpacing(16);

    // Introduction.
    auto* intro = new QWidget(this);
    auto* introColumn = new QVBoxLayout(intro);
    introColumn->setContentsMargins(0, 0, 0, 0);
    introColumn->addWidget(W::caption(
        tr("The language model reads and writes: it names your documents, extracts fields, summarizes, and answers "
           "questions in the chat from the passages the search hands it. It is the part that thinks and formulates "
           "\u2013 choose it here."),
        intro, SemanticColor::secondaryLabel, W::calloutSize));
    introColumn->addWidget(new ChatFlowBacklink(SettingsHighlight::step5, state, intro), 0, Qt::AlignLeft);
    column->addWidget(intro);

    // Provider and its rows.
    auto main = W::section("languageModelSection", tr("Language Model"), this);
    provider_ = new QComboBox;
    provider_->setObjectName("llm-source");
    auto* providerRow = labelled(tr("LLM Source"), provider_, nullptr);
    main.body->addWidget(new SettingsHighlightFrame(SettingsHighlight::languageModel, state, providerRow, main.widget));

    auto* status = new QLabel(LanguageModelPageModel::onDeviceStatusText());
    status->setObjectName("on-device-status");
    statusRow_ = W::symbolLine("xmark.circle.fill", status, SemanticColor::systemRed, main.widget);
    main.body->addWidget(statusRow_);

    localPicker_ = ViewRegistry::shared().make(QStringLiteral("local-model-picker"), ViewContext{main.widget});
    main.body->addWidget(localPicker_);

    serverURL_ = new QLineEdit;
    serverURL_->setObjectName("server-url");
    serverRow_ = labelled(tr("Server URL"), serverURL_, main.widget);
    main.body->addWidget(serverRow_);

    apiKey_ = new QLineEdit;
    apiKey_->setObjectName("apiKey");
    apiKey_->setEchoMode(QLineEdit::Password);
    // The label is kept in keyLabel_ because refresh() changes its text with the provider.
    keyRow_ = labelled(tr("API Key"), apiKey_, main.widget, &keyLabel_);
    main.body->addWidget(keyRow_);

    modelRow_ = new QWidget(main.widget);
    auto* modelLayout = new QHBoxLayout(modelRow_);
    modelLayout->setContentsMargins(0, 0, 0, 0);
    modelName_ = new QLineEdit;
    modelName_->setObjectName("model-name");
    modelLayout->addWidget(labelled(tr("Model Name"), modelName_, modelRow_), 1);
    fetch_ = new QToolButton(modelRow_);
    fetch_->setAutoRaise(true);
    fetch_->setIconSize(QSize(14, 14));
    Style::identifyIconOnly(fetch_, "fetchModels", tr("Fetch available models from the server"));
    modelLayout->addWidget(fetch_);
    main.body->addWidget(modelRow_);

    modelLoadError_ = W::caption({}, main.widget, SemanticColor::systemRed);
    modelLoadError_->setObjectName("modelLoadError");
    main.body->addWidget(modelLoadError_);

    auto* contextBox = new QWidget;
    auto* contextColumn = new QVBoxLayout(contextBox);
    contextColumn->setContentsMargins(0, 0, 0, 0);
    contextWindow_ = new QLineEdit;
    contextWindow_->setObjectName("settings-context-window");
    contextWindow_->setPlaceholderText(tr("automatic"));
    contextColumn->addWidget(labelled(tr("Context window (tokens)"), contextWindow_, contextBox));
    // Why a value typed here is not in force: the field alone would only fall back to "automatic".
    contextWindowNote_ = W::caption({}, contextBox, SemanticColor::systemOrange);
    contextWindowNote_->setObjectName("settings-context-window-note");
    contextWindowNote_->setVisible(false);
    contextColumn->addWidget(contextWindowNote_);
    contextColumn->addWidget(W::caption(
        tr("Leave empty to detect it automatically: asked from the provider where possible, otherwise a table of "
           "known models, otherwise 8192. Sets the token budget for the conversation history."),
        contextBox));
    main.body->addWidget(new SettingsHighlightFrame(SettingsHighlight::contextWindow, state, contextBox, main.widget));

    // The rows no highlight frame holds stand in line with the two it does.
    for (QWidget* row :
         {statusRow_, localPicker_, serverRow_, keyRow_, modelRow_, static_cast<QWidget*>(modelLoadError_)})
        SettingsHighlightFrame::inLine(*row);

    providerFooter_ = W::caption({}, main.widget);
    providerFooter_->setObjectName("provider-footer");
    main.footer->addWidget(providerFooter_);
    column->addWidget(main.widget);

    // Extra parameters.
    auto extra = W::section("extra-parameters-section", tr("Extra Parameters"), this);
    extraSection_ = extra.widget;
    routingRows_ = new QWidget(extra.widget);
    auto* routing = new QVBoxLayout(routingRows_);
    routing->setContentsMargins(0, 0, 0, 0);
    providersOnly_ = new QLineEdit;
    providersOnly_->setObjectName("openrouterProviderOnly");
    providersOnly_->setPlaceholderText(QStringLiteral("cerebras, groq"));
    routing->addWidget(labelled(tr("Providers (only)"), providersOnly_, routingRows_));
    fallbacks_ = new QCheckBox(tr("Allow other providers as fallback"), routingRows_);
    fallbacks_->setObjectName("openrouterAllowFallbacks");
    routing->addWidget(fallbacks_);
    extra.body->addWidget(routingRows_);
    auto* editorTitle = new QLabel(tr("Extra parameters (JSON)"), extra.widget);
    extra.body->addWidget(editorTitle);
    extraParams_ = new QPlainTextEdit(extra.widget);
    extraParams_->setObjectName("extraParams");
    QFont mono = monospaceFont();
    mono.setPixelSize(Metrics::bodyFontSize);
    extraParams_->setFont(mono);
    extraParams_->setMinimumHeight(70);
    extraParams_->setMaximumHeight(120);
    extraParams_->setAccessibleName(tr("Extra parameters (JSON)"));
    editorTitle->setBuddy(extraParams_);
    extra.body->addWidget(extraParams_);
    // Only the text is set here; refresh() shows or hides extraErrorLine_, which holds the symbol
    // as well.
    extraError_ = W::caption({}, nullptr, SemanticColor::systemRed);
    extraError_->setObjectName("extra-params-error");
    extraErrorLine_ =
        W::symbolLine("exclamationmark.triangle.fill", extraError_, SemanticColor::systemRed, extra.widget);
    extra.body->addWidget(extraErrorLine_);
    previewTitle_ = W::caption(tr("Sent with every request:"), extra.widget);
    previewTitle_->setObjectName("extra-params-preview-title");
    extra.body->addWidget(previewTitle_);
    preview_ = W::caption({}, extra.widget);
    preview_->setObjectName("extra-params-preview");
    QFont monoCaption = mono;
    monoCaption.setPixelSize(W::captionSize);
    preview_->setFont(monoCaption);
    preview_->setWordWrap(false);
    // The default format lets QLabel guess, and a value with tags in it could then be drawn as
    // rich text. Plain text shows the parameters literally.
    preview_->setTextFormat(Qt::PlainText);
    preview_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    extra.body->addWidget(preview_);
    extra.footer->addWidget(W::caption(
        tr("Added to every request to this provider. The app sets model, messages and streaming itself \u2013 those "
           "can't be overridden. The REST API can't change these either; they apply to every request from this "
           "computer."),
        extra.widget));
    column->addWidget(extraSection_);

    // Images.
    auto images = W::section("imagesSection", {}, this);
    sendImages_ = new QCheckBox(tr("Send images as Base64 directly to the LLM"), images.widget);
    sendImages_->setObjectName("sendImageToLLM");
    images.body->addWidget(sendImages_);
    imagesWarning_ = W::caption({}, nullptr, SemanticColor::systemOrange);
    imagesWarning_->setObjectName("images-warning");
    imagesWarning_->setTextInteractionFlags(Qt::TextBrowserInteraction);
    // A QLabel that opens links itself does not emit linkActivated, and model_.handleLink()
    // depends on that signal.
    imagesWarning_->setOpenExternalLinks(false);
    imagesWarningLine_ =
        W::symbolLine("exclamationmark.triangle.fill", imagesWarning_, SemanticColor::systemOrange, images.widget);
    images.footer->addWidget(imagesWarningLine_);
    imagesNote_ = W::caption({}, images.widget);
    imagesNote_->setObjectName("images-note");
    images.footer->addWidget(imagesNote_);
    column->addWidget(images.widget);

    // Text recognition.
    auto ocr = W::section("ocrSection", {}, this);
    refineOCR_ = new QCheckBox(tr("Have the model re-read the recognized text"), ocr.widget);
    refineOCR_->setObjectName("settings-refine-ocr");
    ocr.body->addWidget(refineOCR_);
    // At least three lines are expected. The first two are fixed captions; the third gets a line
    // of its own because refresh() shows it only when showsNeedsSwitchLine() says so.
    const QStringList lines = LanguageModelPageModel::ocrFooterLines();
    ocr.footer->addWidget(W::caption(lines[0], ocr.widget));
    ocr.footer->addWidget(W::caption(lines[1], ocr.widget));
    auto* needs = W::caption(lines[2], nullptr);
    needs->setObjectName("needs-switch");
    needsSwitchLine_ = W::symbolLine("info.circle", needs, SemanticColor::secondaryLabel, ocr.widget);
    ocr.footer->addWidget(needsSwitchLine_);
    column->addWidget(ocr.widget);

    // Connection test.
    auto testSection = W::section("connectionTestSection", {}, this);
    auto* testRow = new QHBoxLayout;
    test_ = new QPushButton(testSection.widget);
    test_->setObjectName("testConnection");
    test_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    testRow->addWidget(test_);
    auto* pending = W::caption(tr("Check pending"), nullptr, SemanticColor::systemOrange);
    pending->setObjectName("check-pending");
    pending->setWordWrap(false);
    pendingLine_ =
        W::symbolLine("exclamationmark.circle.fill", pending, SemanticColor::systemOrange, testSection.widget);
    testRow->addWidget(pendingLine_);
    testResult_ = W::caption({}, testSection.widget);
    testResult_->setObjectName("testResult");
    testResult_->setTextFormat(Qt::PlainText);
    testResult_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Caps the result at two lines of its font: a line spacing of 15 pixels gives 30. A long
    // message therefore can't push the rest of the page down.
    testResult_->setMaximumHeight(testResult_->fontMetrics().lineSpacing() * 2);
    testRow->addWidget(testResult_, 1);
    testRow->addStretch(0);
    testSection.body->addLayout(testRow);
    column->addWidget(testSection.widget);
    column->addStretch(1);

    // Edits go to the model at once.
    connect(provider_, &QComboBox::activated, this, [this](int index) {
        if (auto p = llmProviderFromRaw(provider_->itemData(index).toString().toStdString())) model_.setProvider(*p);
    });
    // textEdited, unlike textChanged, is not emitted by setText(), so what refresh() writes does
    // not come back as an edit. The key is asked for at each edit since it depends on the
    // provider; without one the text is not stored.
    connect(serverURL_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (auto key = model_.serverURLKey()) model_.view().setText(*key, text.toStdString());
    });
    connect(apiKey_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (auto key = model_.apiKeyKey()) model_.view().setText(*key, text.toStdString());
    });
    connect(modelName_, &QLineEdit::textEdited, this, [this](const QString& text) { model_.setCurrentModel(text); });
    connect(fetch_, &QToolButton::clicked, this, [this] { model_.loadModels(); });
    connect(contextWindow_, &QLineEdit::textEdited, this, [this](const QString& text) {
        // The model gets the text first, and the note is set after that, so a refresh set off by
        // the change can't hide a note just shown. The provider is remembered with it, because
        // refresh() hides the note once another provider is chosen.
        model_.setContextWindowText(text);
        const bool unreadable = LanguageModelRules::contextWindowUnreadable(text.toStdString());
        contextWindowNote_->setText(
            unreadable ? tr("\u201c%1\u201d is no usable number of tokens, so the context window is detected "
                            "automatically.")
                             .arg(text.trimmed())
                       : QString());
        contextWindowNote_->setVisible(unreadable);
        contextWindowNoteProvider_ = model_.provider();
    });
    // Once typing ends the field shows what is in force: a text that gave no usable number
    // left the detection on, so it goes and "automatic" shows.
    connect(contextWindow_, &QLineEdit::editingFinished, this, [this] {
        // The note is left alone here: the field may already be back to "automatic" while the note
        // still tells what became of the typed text. It goes with the next usable edit, a change
        // of provider or the next time the page is shown.
        model_.loadContextWindow();
        setTextKeepingCursor(contextWindow_, model_.contextWindowText());
    });
    connect(providersOnly_, &QLineEdit::textEdited, this,
            [this](const QString& text) { model_.view().setText(K::openrouterProviderOnly, text.toStdString()); });
    connect(fallbacks_, &QCheckBox::toggled, this,
            [this](bool on) { model_.view().setFlag(K::openrouterAllowFallbacks, on); });
    // QPlainTextEdit has no signal for user edits only; textChanged also follows setPlainText().
    // The comparison keeps a text that came from the model from being stored again.
    connect(extraParams_, &QPlainTextEdit::textChanged, this, [this] {
        if (extraParams_->toPlainText() != model_.extraParams()) model_.setExtraParams(extraParams_->toPlainText());
    });
    connect(sendImages_, &QCheckBox::toggled, this, [this](bool on) { model_.setSendImages(on); });
    connect(refineOCR_, &QCheckBox::toggled, this, [this](bool on) { model_.setRefineOCR(on); });
    connect(imagesWarning_, &QLabel::linkActivated, this,
            [this](const QString& link) { model_.handleLink(QUrl(link)); });
    connect(test_, &QPushButton::clicked, this, [this] { model_.testConnection(); });
    // Runs last, when every form label exists; a row added after this call would keep its own
    // width.
    alignFormLabels(*this);
}

// Unlike refresh(), this writes the context window even if the field has the focus, so a text left
// over from an earlier visit does not stay. The note about that text goes with it.
void LanguageModelPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    model_.shown();
    setTextKeepingCursor(contextWindow_, model_.contextWindowText());
    contextWindowNote_->setVisible(false);
}

void LanguageModelPage::refresh() {
    const LLMProvider provider = model_.provider();
    const auto& transient = model_.view().transient();
    {
        // The list is rebuilt on each refresh, as labels and enabled states come from the model.
        // Clearing and adding move the current index, and the blocker keeps those moves from being
        // signalled.
        QSignalBlocker block(provider_);
        provider_->clear();
        // Stays -1 when no entry matches the provider, which leaves the box without a selection.
        // If the second entry matches, it becomes 1.
        int current = -1;
        for (const auto& entry : model_.providerEntries()) {
            provider_->addItem(entry.label, QString::fromStdString(entry.raw));
            const int index = provider_->count() - 1;
            // QStandardItem keeps its flags under the role Qt::UserRole - 1, and 0 clears them
            // all: the entry is listed but can't be picked. It can still be shown as current if it
            // is the provider in force.
            if (!entry.enabled)
                provider_->setItemData(index, 0, Qt::UserRole - 1);  // a disabled item of the standard model
            if (entry.raw == rawValue(provider)) current = index;
        }
        provider_->setCurrentIndex(current);
    }
    statusRow_->setVisible(provider == LLMProvider::appleIntelligence);
    localPicker_->setVisible(provider == LLMProvider::localMLX);

    // The optional key answers two questions: whether the provider has a server URL at all, and
    // under which setting its text is read. The API key below works the same way.
    const auto urlKey = model_.serverURLKey();
    serverRow_->setVisible(urlKey.has_value());
    if (urlKey) {
        serverURL_->setPlaceholderText(model_.serverURLPrompt());
        setTextKeepingCursor(serverURL_, QString::fromStdString(model_.view().text(*urlKey)));
    }
    const auto keyKey = model_.apiKeyKey();
    keyRow_->setVisible(keyKey.has_value());
    if (keyKey) {
        keyLabel_->setText(model_.apiKeyLabel());
        // The new label text may be wider or narrower than the last one, so the whole column is
        // aligned again after it is set.
        alignFormLabels(*this);
        apiKey_->setPlaceholderText(model_.apiKeyPrompt());
        setTextKeepingCursor(apiKey_, QString::fromStdString(model_.view().text(*keyKey)));
    }
    const bool server = model_.showsExtraParameters();
    modelRow_->setVisible(server);
    if (server) {
        modelName_->setPlaceholderText(model_.modelPlaceholder());
        setTextKeepingCursor(modelName_, model_.currentModel());
    }
    // The name is locked while the sheet is open, so typing and picking can't compete. Only a
    // refresh unlocks it.
    modelName_->setEnabled(!sheet_);
    // A second fetch can't be started while one is running; the hourglass shows why the button is
    // disabled.
    fetch_->setEnabled(!transient.isLoadingModels);
    fetch_->setIcon(Symbols::icon(transient.isLoadingModels ? "hourglass" : "arrow.clockwise",
                                  Style::color(SemanticColor::label), 14));
    modelLoadError_->setVisible(transient.modelLoadError.has_value());
    modelLoadError_->setText(QString::fromStdString(transient.modelLoadError.value_or("")));
    // With the focus in the field the user may be in the middle of a number, and the model's text
    // must not replace it. The editingFinished handler catches up once typing ends.
    if (!contextWindow_->hasFocus()) setTextKeepingCursor(contextWindow_, model_.contextWindowText());
    // The note is of the provider the value was typed for.
    if (model_.provider() != contextWindowNoteProvider_) contextWindowNote_->setVisible(false);
    providerFooter_->setText(model_.providerFooter());
    providerFooter_->setVisible(!providerFooter_->text().isEmpty());

    extraSection_->setVisible(server);
    // For a provider without this section the fields keep their last contents, unseen, and are
    // brought up to date when the section shows again.
    if (server) {
        routingRows_->setVisible(provider == LLMProvider::openrouter);
        setTextKeepingCursor(providersOnly_, QString::fromStdString(model_.view().text(K::openrouterProviderOnly)));
        {
            QSignalBlocker block(fallbacks_);
            fallbacks_->setChecked(model_.view().flag(K::openrouterAllowFallbacks));
        }
        fallbacks_->setEnabled(model_.fallbacksSwitchEnabled());
        // Writing only on a difference matters here as well: setPlainText() resets the cursor and
        // the undo history, which would break typing at every key.
        if (extraParams_->toPlainText() != model_.extraParams()) {
            QSignalBlocker block(extraParams_);
            extraParams_->setPlainText(model_.extraParams());
        }
        const auto error = model_.extraParamsError();
        // Error and preview exclude each other: while there is an error no preview is asked for,
        // so nothing is shown as being sent.
        const auto preview = error ? std::nullopt : model_.extraParamsPreview();
        // HexArgb puts the opacity into the colour name: the grey with alpha 77 of 255, about 30
        // percent, becomes #4d808080. Plain RGB names would lose it.
        extraParams_->setStyleSheet(
            QStringLiteral("QPlainTextEdit#extraParams { border: 1px solid %1; border-radius: 5px; }")
                .arg(error ? Style::color(SemanticColor::systemRed).name(QColor::HexArgb)
                           : QColor(128, 128, 128, 77).name(QColor::HexArgb)));
        extraErrorLine_->setVisible(error.has_value());
        extraError_->setText(error.value_or(QString()));
        previewTitle_->setVisible(preview.has_value());
        preview_->setVisible(preview.has_value());
        preview_->setText(preview.value_or(QString()));
    }

    const bool unavailable = model_.imagesUnavailable();
    {
        QSignalBlocker block(sendImages_);
        // toggled also follows setChecked(), so without the blocker this would be taken for a
        // click and passed to setSendImages(). The other switches are blocked for the same reason.
        sendImages_->setChecked(model_.sendImages());
    }
    sendImages_->setEnabled(!unavailable);
    const auto footer = model_.imagesFooter();
    // Either the warning line or the plain note is visible, never both, and the text of the hidden
    // one is emptied further down.
    const bool warning = footer != LanguageModelPageModel::ImagesFooter::plain;
    imagesWarningLine_->setVisible(warning);
    imagesNote_->setVisible(!warning);
    // One label serves both kinds of warning, so its format is set on each pass. Only the
    // on-device hint is rich text, which its link needs; other warnings are shown literally.
    if (footer == LanguageModelPageModel::ImagesFooter::onDeviceHint) {
        imagesWarning_->setTextFormat(Qt::RichText);
        imagesWarning_->setText(model_.onDeviceHintRichText());
    } else {
        imagesWarning_->setTextFormat(Qt::PlainText);
        imagesWarning_->setText(warning ? model_.imagesFooterText() : QString());
    }
    imagesNote_->setText(warning ? QString() : model_.imagesFooterText());
    {
        QSignalBlocker block(refineOCR_);
        refineOCR_->setChecked(model_.refineOCR());
    }
    refineOCR_->setEnabled(model_.refineOCREnabled());
    needsSwitchLine_->setVisible(model_.showsNeedsSwitchLine());

    test_->setText(transient.isTesting ? tr("Testing \u2026") : tr("Test AI model connection"));
    test_->setEnabled(!transient.isTesting);
    // The normal colour is taken from the page and not from the button, whose own palette may
    // still hold the orange of an earlier pass.
    QPalette palette = test_->palette();
    palette.setColor(QPalette::ButtonText, transient.connectionCheckPending
                                               ? Style::color(SemanticColor::systemOrange)
                                               : this->palette().color(QPalette::ButtonText));
    test_->setPalette(palette);
    // A running test hides the pending hint. With a check pending and no test running the hint
    // shows and an older result is hidden; once the test runs, a result shows if there is one.
    const bool pending = transient.connectionCheckPending && !transient.isTesting;
    pendingLine_->setVisible(pending);
    testResult_->setVisible(!pending && transient.testResult.has_value());
    testResult_->setText(QString::fromStdString(transient.testResult.value_or("")));
    W::setColor(testResult_, model_.testSucceeded() ? SemanticColor::systemGreen : SemanticColor::systemRed);
}

void LanguageModelPage::openModelSheet() {
    // A further request while the sheet is open is ignored, so there is at most one.
    if (sheet_) return;
    // A copy of the list, so changes to the transient state don't reach into the call below.
    const auto models = model_.view().transient().availableModels;
    sheet_ = new ModelPickerSheet(
        models, model_.currentModel().toStdString(),
        [this](const std::string& id) { model_.setCurrentModel(QString::fromStdString(id)); }, this);
    sheet_->setAttribute(Qt::WA_DeleteOnClose);
    sheet_->setWindowModality(Qt::WindowModal);
    // The sheet deletes itself on closing, so the pointer is only cleared here. That comes before
    // the update, because a refresh set off by it reads sheet_ to unlock the name field. The flag
    // is reset so that the view state no longer counts the sheet as shown.
    connect(sheet_, &QDialog::finished, this, [this] {
        sheet_ = nullptr;  // the model field can be edited again
        model_.view().update([](SettingsViewState::Transient& t) { t.showModelSheet = false; });
    });
    // open() returns at once instead of waiting for the choice, so the refresh after it runs with
    // the sheet up and locks the name field.
    sheet_->open();
    refresh();
}

}  // namespace kelvane
