/*
 * Builds the re-run dialog and keeps its controls in step with a RerunSheetModel. Input travels
 * from a control's signal to a model setter; the model's changed signal then runs follow(), which
 * writes the model's state back into the controls. Run only starts the model's work, and the
 * dialog is accepted when the model reports finished, while Cancel closes it without stopping
 * anything. The destructor releases the model, which then decides when it is deleted.
 */
#include "Kelvane/trace/ui/RerunSheet.h"

#include "Kelvane/ui/Style.h"
#include "KelvaneCore/services/PositionalFormat.h"
#include "Kelvane/ui/MonospaceFont.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace kelvane {

namespace {

QFont monospaced(int size) {
    return monospaceFont(Style::font(size));
}

QLabel* caption(const QString& text, QWidget* parent, const QString& name,
                SemanticColor color = SemanticColor::secondaryLabel) {
    auto* label = Style::label(text, 11, color, parent);
    label->setObjectName(name);
    // Plain text keeps an error message that contains angle brackets from being read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

}  // namespace

// The constructor reads from the model directly, so it must not be null here; later uses go
// through model_, which turns null if the model is deleted.
RerunSheet::RerunSheet(RerunSheetModel* model, QWidget* parent) : QDialog(parent), model_(model) {
    setObjectName("trace-rerun-sheet");
    setWindowTitle(tr("Re-run with other settings"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(sheetWidth);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);

    auto* title = Style::label(tr("Re-run with other settings"), Metrics::bodyFontSize, SemanticColor::label, this);
    title->setFont(Style::font(Metrics::bodyFontSize, true));
    title->setObjectName("trace-rerun-title");
    layout->addWidget(title);

    auto* question =
        Style::label(QString::fromStdString(model->trace().question), 12, SemanticColor::secondaryLabel, this);
    question->setObjectName("trace-rerun-question");
    question->setTextFormat(Qt::PlainText);
    question->setWordWrap(true);
    // Room for three lines and 2 px more: with a line spacing of 15 the label is at most 47 px
    // high, and a longer question is cut off.
    question->setMaximumHeight(question->fontMetrics().lineSpacing() * 3 + 2);
    layout->addWidget(question);

    auto* retrieval = new QGroupBox(tr("Retrieval"), this);
    retrieval->setObjectName("trace-rerun-retrieval");
    auto* retrievalForm = new QFormLayout(retrieval);
    topK_ = new QSpinBox(retrieval);
    topK_->setObjectName("trace-rerun-k");
    topK_->setRange(1, 20);
    retrievalForm->addRow(tr("k (excerpts)"), topK_);

    auto* similarityRow = new QHBoxLayout;
    similarity_ = new QSlider(Qt::Horizontal, retrieval);
    similarity_->setObjectName("trace-rerun-similarity");
    // Position 7 stands for 0.35 and the last position, 18, for 0.90.
    similarity_->setRange(0, similaritySteps);
    similarity_->setSingleStep(1);
    similarity_->setPageStep(1);
    similarityRow->addWidget(similarity_, 1);
    similarityValue_ = new QLabel(retrieval);
    similarityValue_->setObjectName("trace-rerun-similarity-value");
    similarityValue_->setFont(monospaced(Metrics::bodyFontSize));
    // The fixed width keeps the slider from changing length as the number changes.
    similarityValue_->setFixedWidth(40);
    similarityRow->addWidget(similarityValue_);
    retrievalForm->addRow(tr("Minimum similarity"), similarityRow);

    neighbors_ = new QSpinBox(retrieval);
    neighbors_->setObjectName("trace-rerun-neighbors");
    neighbors_->setRange(0, 2000);
    // The arrows move by 100, but a value in between, such as 250, can still be typed.
    neighbors_->setSingleStep(100);
    retrievalForm->addRow(tr("Neighbor context (characters)"), neighbors_);

    ranking_ = new QCheckBox(tr("Priority ranking (annotations)"), retrieval);
    ranking_->setObjectName("trace-rerun-ranking");
    retrievalForm->addRow(ranking_);
    companions_ = new QCheckBox(tr("Companion excerpts from the same document"), retrieval);
    companions_->setObjectName("trace-rerun-companions");
    retrievalForm->addRow(companions_);
    layout->addWidget(retrieval);

    auto* modelBox = new QGroupBox(tr("Model"), this);
    modelBox->setObjectName("trace-rerun-model-section");
    auto* modelForm = new QFormLayout(modelBox);
    provider_ = new QComboBox(modelBox);
    provider_->setObjectName("trace-rerun-provider");
    // The enum value is stored with each entry, so finding a provider depends neither on its
    // position nor on its displayed name.
    for (LLMProvider p : offeredLLMProviders)
        provider_->addItem(QString::fromStdString(displayName(p)), static_cast<int>(p));
    modelForm->addRow(tr("Provider"), provider_);
    modelField_ = new QLineEdit(modelBox);
    modelField_->setObjectName("trace-rerun-model");
    modelField_->setFont(monospaced(11));
    modelForm->addRow(tr("Model"), modelField_);
    // addRow() created this label itself; it is fetched back so that follow() can hide it together
    // with the field.
    modelLabel_ = qobject_cast<QLabel*>(modelForm->labelForField(modelField_));
    modelForm->addRow(
        caption(tr("The provider's server, key and settings stay as configured; only the model name changes for "
                   "this run. A local model that is not downloaded yet cannot run."),
                modelBox, "trace-rerun-model-note"));
    layout->addWidget(modelBox);

    layout->addWidget(caption(tr("The question is answered again without the conversation history and nothing is "
                                 "stored – the result opens in the Compare tab next to this answer."),
                              this, "trace-rerun-explanation"));
    error_ = caption(QString(), this, "trace-rerun-error", SemanticColor::systemRed);
    error_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(error_);

    layout->addStretch(1);
    auto* buttons = new QHBoxLayout;
    spinner_ = new QProgressBar(this);
    spinner_->setObjectName("trace-rerun-progress");
    // An equal minimum and maximum put the bar into its busy state, since a run reports no
    // progress.
    spinner_->setRange(0, 0);
    spinner_->setTextVisible(false);
    spinner_->setFixedSize(48, 12);
    buttons->addWidget(spinner_);
    buttons->addStretch(1);
    auto* cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName("trace-rerun-cancel");
    // Buttons in a dialog are auto-default, so without this a focused Cancel would take the Enter
    // key from Run.
    cancel->setAutoDefault(false);
    buttons->addWidget(cancel);
    run_ = new QPushButton(tr("Run"), this);
    run_->setObjectName("trace-rerun-run");
    run_->setDefault(true);
    buttons->addWidget(run_);
    layout->addLayout(buttons);

    // Only what the user does writes back: a start value beyond a control's range stays
    // as it is until that control is moved.
    connect(topK_, &QSpinBox::valueChanged, this, [this](int k) {
        // The handlers check model_ because the model belongs to the window's view model and can
        // be deleted before the sheet.
        if (model_) model_->setTopK(k);
    });
    connect(similarity_, &QSlider::valueChanged, this, [this](int position) {
        // Position 7 gives 35 / 100 = 0.35. Multiplying 7 by 0.05 would give 0.35000000000000003,
        // which is a different value when settings are compared.
        if (model_) model_->setMinSimilarity(std::round(position * 5.0) / 100.0);
    });
    connect(neighbors_, &QSpinBox::valueChanged, this, [this](int chars) {
        if (model_) model_->setNeighborChars(chars);
    });
    connect(ranking_, &QCheckBox::toggled, this, [this](bool on) {
        if (model_) model_->setRanking(on);
    });
    connect(companions_, &QCheckBox::toggled, this, [this](bool on) {
        if (model_) model_->setCompanions(on);
    });
    connect(provider_, &QComboBox::currentIndexChanged, this, [this](int index) {
        // The index is -1 while no entry is selected, and then there is no provider to pass on.
        if (model_ && index >= 0) model_->setProvider(static_cast<LLMProvider>(provider_->itemData(index).toInt()));
    });
    // textEdited reports typing only, not setText(), so follow() needs no signal blocker for this
    // field.
    connect(modelField_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (model_) model_->setModel(text.toStdString());
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(run_, &QPushButton::clicked, this, [this] {
        if (model_) model_->run();
    });
    connect(model, &RerunSheetModel::changed, this, &RerunSheet::follow);
    // The window already holds the comparison when finished arrives, so closing the sheet here
    // loses nothing.
    connect(model, &RerunSheetModel::finished, this, &QDialog::accept);
    // Fills the controls for the first time; until now they show their own defaults.
    follow();
}

RerunSheet::~RerunSheet() {
    // The release is tied to the sheet's destruction, not to accept or reject, so the model stays
    // usable as long as the dialog object exists.
    if (model_) model_->release();
}

void RerunSheet::follow() {
    if (!model_) return;
    const RerunSettings& s = model_->settings();
    {
        // Without the blockers a value beyond a control's range would be changed by merely showing
        // it: a k of 30 is shown as 20, and valueChanged would then store 20 in the model.
        const QSignalBlocker blockK(topK_), blockSimilarity(similarity_), blockNeighbors(neighbors_),
            blockRanking(ranking_), blockCompanions(companions_), blockProvider(provider_);
        topK_->setValue(s.topK);
        // 0.37 * 20 = 7.4 is shown at position 7, and 0.95 * 20 = 19 is held at 18.
        similarity_->setValue(std::clamp(static_cast<int>(std::lround(s.minSimilarity * 20.0)), 0, similaritySteps));
        neighbors_->setValue(s.neighborChars);
        ranking_->setChecked(s.ranking);
        companions_->setChecked(s.companions);
        // findData() gives -1 for a provider that is not on offer, which leaves the box without a
        // selection.
        provider_->setCurrentIndex(provider_->findData(static_cast<int>(s.provider)));
    }
    // The number comes from the settings and not from the slider, so 0.37 is shown as such
    // although the slider stands at 0.35.
    similarityValue_->setText(QString::fromStdString(PositionalFormat::format("%.2f", {s.minSimilarity})));
    const bool onDevice = s.provider == LLMProvider::appleIntelligence;
    modelField_->setVisible(!onDevice);
    if (modelLabel_) modelLabel_->setVisible(!onDevice);
    // Each typed letter comes back here through changed, and setText() would move the cursor to
    // the end, so equal text is left alone.
    if (modelField_->text().toStdString() != s.model) modelField_->setText(QString::fromStdString(s.model));
    const auto& error = model_->error();
    error_->setText(error ? QString::fromStdString(*error) : QString());
    error_->setVisible(error.has_value());
    spinner_->setVisible(model_->running());
    // The other controls stay usable during a run, since the run works on a copy of the settings.
    run_->setEnabled(!model_->running());
}

}  // namespace kelvane
