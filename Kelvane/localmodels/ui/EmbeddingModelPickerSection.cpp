/*
 * Builds the embedding picker's widgets and redraws them from the view-model. Clicks and edits are
 * passed straight to the model; the handlers change nothing on screen themselves, so a new state
 * appears with the next refresh(). The section's refresh() sets the source buttons, brings up the
 * list or the custom entry and fills only that page. The catalogue rows and the status row are
 * made anew each time, while the text field and the prompt box stay and are only given new values.
 */
#include "Kelvane/localmodels/ui/EmbeddingModelPickerSection.h"

#include "Kelvane/localmodels/ui/PickerWidgets.h"
#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"
#include "Kelvane/ui/ViewRegistry.h"
#include "Kelvane/ui/MonospaceFont.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace kelvane {

// Makes the widgets that live as long as the entry. The status row is not one of them: status_ is
// still null here and gets its first widget from the refresh() at the end, which therefore has to
// come after repo_, prompt_, hint_ and hintText_ are set.
EmbeddingCustomEntry::EmbeddingCustomEntry(EmbeddingModelPickerModel& model, QWidget* parent)
    : QWidget(parent), model_(model) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(8);
    repo_ = new QLineEdit(this);
    repo_->setPlaceholderText(tr("Hugging Face repo or folder, e.g. Qwen/Qwen3-Embedding-4B-GGUF"));
    QFont mono = monospaceFont();
    mono.setPixelSize(12);
    repo_->setFont(mono);
    repo_->setAccessibleName(repo_->placeholderText());
    Style::identify(repo_, QStringLiteral("kb-embedding-custom-repo"));
    layout_->addWidget(repo_);
    // textEdited comes only from the user's typing, not from setText(), so refresh() can write the
    // field without storing the text again.
    connect(repo_, &QLineEdit::textEdited, this, [this](const QString& text) { model_.setCustomRepo(text); });

    auto* promptRow = new QHBoxLayout;
    auto* promptLabel = new QLabel(tr("Prompt style"), this);
    prompt_ = new QComboBox(this);
    // The second argument is the value that is stored and that refresh() looks up; the label is
    // translated and must not be used for that. "None" has to stay first, because index 0 is the
    // fallback for a stored value the list does not have.
    prompt_->addItem(tr("None"), QStringLiteral("none"));
    prompt_->addItem(tr("E5 style (\u201Cquery:\u201D / \u201Cpassage:\u201D)"), QStringLiteral("e5"));
    prompt_->addItem(tr("Instruction before the query (Qwen3 style)"), QStringLiteral("instruct"));
    Style::identify(prompt_, QStringLiteral("kb-embedding-custom-prompt"));
    promptLabel->setBuddy(prompt_);
    promptRow->addWidget(promptLabel);
    promptRow->addWidget(prompt_);
    promptRow->addStretch();
    layout_->addLayout(promptRow);
    // activated comes from a choice made by the user and not from the setCurrentIndex() in
    // refresh(), so showing the stored value does not write it back.
    connect(prompt_, &QComboBox::activated, this,
            [this](int index) { model_.setCustomPrompt(prompt_->itemData(index).toString()); });

    auto* explanation = pickerLabel(
        tr("Any Hugging Face repo with GGUF weights, or a folder on this computer that holds a GGUF file, with "
           "one of the supported architectures: BERT/XLM-RoBERTa, Nomic, Qwen3, LFM2, EmbeddingGemma. From a "
           "repo one GGUF file is fetched, Q8_0 when there is one. English-only models (MiniLM, BGE-en, Nomic, "
           "Arctic) find little in German documents. Use the prompt style the model card names \u2013 a wrong "
           "one weakens the search."),
        this, 11, SemanticColor::secondaryLabel);
    explanation->setWordWrap(true);
    layout_->addWidget(explanation);

    hint_ = new QWidget(this);
    auto* hintRow = new QHBoxLayout(hint_);
    hintRow->setContentsMargins(0, 0, 0, 0);
    hintRow->addWidget(symbolLabel("exclamationmark.triangle.fill", SemanticColor::systemOrange, hint_, 12));
    hintText_ = pickerLabel(QString(), hint_, 11, SemanticColor::systemOrange);
    hintText_->setObjectName(QStringLiteral("embedding-custom-hint"));
    hintText_->setWordWrap(true);
    hintRow->addWidget(hintText_, 1);
    layout_->addWidget(hint_);
    refresh();
}

// Takes customState() once, so that the field, the hint and the status row all show the same
// moment.
void EmbeddingCustomEntry::refresh() {
    const auto s = model_.customState();
    // Written only when it differs: setText() moves the cursor to the end and drops the undo
    // history, which would disturb the user on every keystroke that comes back as a refresh.
    if (repo_->text() != model_.customRepo()) repo_->setText(model_.customRepo());
    repo_->setReadOnly(s.readOnly);
    // findData() gives -1 for a value that is not in the list; max(0, -1) then selects index 0,
    // "None".
    const int index = std::max(0, prompt_->findData(model_.customPrompt()));
    prompt_->setCurrentIndex(index);
    prompt_->setEnabled(!s.readOnly);
    hint_->setVisible(s.hint.has_value());
    hintText_->setText(s.hint.value_or(QString()));

    // The buttons differ from status to status, so the row is built anew. The layout below needs a
    // status_ without one, since a widget keeps its first layout and refuses a second.
    replaceLater(layout_, status_, this);
    auto* row = new QHBoxLayout(status_);
    row->setContentsMargins(0, 0, 0, 0);
    switch (s.status) {
        case EmbeddingModelPickerModel::Status::progress:
            row->addWidget(downloadProgressView(model_, status_));
            row->addStretch();
            break;
        case EmbeddingModelPickerModel::Status::download:
            row->addStretch();
            addDownloadButton(row, status_, QStringLiteral("embedding-download-custom"), s.downloadEnabled,
                              [this] { model_.requestCustomDownload(); });
            break;
        case EmbeddingModelPickerModel::Status::downloaded: {
            // A folder goes through the same case as a finished download; only the mark's text
            // differs, and deleteShown decides whether there is a delete button.
            auto* found = addDownloadedMark(row, status_, s.folderFound ? tr("Model file found") : tr("Downloaded"));
            found->setObjectName(QStringLiteral("embedding-custom-state"));
            row->addStretch();
            auto* use = new QPushButton(s.useText, status_);
            Style::identify(use, QStringLiteral("embedding-use-custom"));
            use->setEnabled(s.useEnabled);
            connect(use, &QPushButton::clicked, this, [this] { model_.useCustomModel(); });
            row->addWidget(use);
            if (s.deleteShown)
                addDeleteButton(row, status_, QStringLiteral("embedding-delete-custom"), s.deleteHelp, s.deleteEnabled,
                                [this] { model_.requestCustomDelete(); });
            break;
        }
    }
    // Only a repository has a page on the hub, so a folder, an empty field or an unusable text
    // gets no button. It stands in the row whatever the status is, even during a download.
    if (s.kind == EmbeddingModelPickerModel::CustomKind::repository) {
        auto* hub = makeIconButton(status_, "arrow.up.forward.square", QStringLiteral("embedding-hub-custom"),
                                   tr("View on Hugging Face"));
        connect(hub, &QToolButton::clicked, this, [this] { model_.openHubPage(QStringLiteral("custom")); });
        row->addWidget(hub);
    }
    // Added last, so the fresh row stands below the hint again, where the old one was.
    layout_->addWidget(status_);
}

EmbeddingModelPickerSection::EmbeddingModelPickerSection(QWidget* parent)
    : EmbeddingModelPickerSection(
          std::make_unique<EmbeddingModelPickerModel>(EmbeddingModelPickerModel::sharedServices()), nullptr, parent) {}

EmbeddingModelPickerSection::EmbeddingModelPickerSection(EmbeddingModelPickerModel& model, QWidget* parent)
    : EmbeddingModelPickerSection(nullptr, &model, parent) {}

// Both public constructors end here, with either an owned model or a given one, never neither.
// model_ may refer to *owned_, so owned_ must stay declared before it; the parameter `owned` is
// already empty at that point and cannot be used instead.
EmbeddingModelPickerSection::EmbeddingModelPickerSection(std::unique_ptr<EmbeddingModelPickerModel> owned,
                                                         EmbeddingModelPickerModel* given, QWidget* parent)
    : ModelPickerSection(parent), owned_(std::move(owned)), model_(given ? *given : *owned_) {
    // The buttons are taken by position: the first is the curated source, the second the custom
    // one.
    const auto sources =
        addSourceRow({{tr("Curated"), "embedding-source-curated"}, {tr("Custom"), "embedding-source-custom"}});
    curated_ = sources[0];
    custom_ = sources[1];
    // clicked is not sent by setChecked(), so refresh() can set the buttons without storing the
    // source again.
    connect(curated_, &QPushButton::clicked, this, [this] { model_.setSource(QStringLiteral("curated")); });
    connect(custom_, &QPushButton::clicked, this, [this] { model_.setSource(QStringLiteral("custom")); });

    list_ = new QWidget(stack());
    listLayout_ = new QVBoxLayout(list_);
    listLayout_->setContentsMargins(0, 0, 0, 0);
    listLayout_->setSpacing(0);
    stack()->addWidget(list_);
    entry_ = new EmbeddingCustomEntry(model_, stack());
    stack()->addWidget(entry_);

    addFooter(model_, model_.services().settings, QStringLiteral("embedding-error"));
    // Needs the buttons, both pages and the footer in place, so it comes last.
    refresh();
}

EmbeddingModelPickerSection::~EmbeddingModelPickerSection() = default;

void EmbeddingModelPickerSection::registerView() {
    // A section made through the registry takes only the parent from the context and owns a
    // view-model on the shared services.
    ViewRegistry::shared().add(QStringLiteral("embedding-model-picker"), [](const ViewContext& context) -> QWidget* {
        return new EmbeddingModelPickerSection(context.parent);
    });
}

// Fills only the page that is shown. The other one keeps its old contents until a refresh() finds
// its source selected, so it must not be read as current.
void EmbeddingModelPickerSection::refresh() {
    const bool custom = model_.showsCustom();
    curated_->setChecked(!custom);
    custom_->setChecked(custom);
    curated_->setEnabled(model_.sourceEnabled());
    custom_->setEnabled(model_.sourceEnabled());
    stack()->setCurrentWidget(custom ? static_cast<QWidget*>(entry_) : list_);
    if (custom)
        entry_->refresh();
    else
        rebuildRows();
    showError();
}

void EmbeddingModelPickerSection::rebuildRows() {
    clearLayoutLater(listLayout_);
    addDividedRows(listLayout_, list_, model_.rows(), [this](const auto& row) { return makeRow(row); });
}

// Translates one row of the model into the general catalogue row. The actions at the end capture
// `raw` by value, because they run long after `row` is gone.
QWidget* EmbeddingModelPickerSection::makeRow(const EmbeddingModelPickerModel::Row& row) {
    const QString raw = QString::fromStdString(row.model.rawValue);
    CatalogueRow spec;
    spec.prefix = QStringLiteral("embedding");
    spec.key = raw;
    spec.name = QString::fromStdString(row.model.name);
    spec.tagline = QString::fromStdString(row.model.tagline);
    spec.size = row.size;
    spec.sizeWidth = 58;
    spec.recommended = row.model.recommended;
    spec.selected = row.active;
    // This pointer, like the reference captured by `details`, leads into the vector that rows()
    // returned to rebuildRows(). Both hold only while the row is being built and must not be kept
    // for a later click.
    spec.state = &row;
    spec.selectEnabled = row.selectEnabled;
    spec.deleteHelp = row.deleteHelp;
    spec.nameWidth = 196;
    spec.taglineWraps = true;
    spec.details = [&row](QHBoxLayout* line, QWidget* select) {
        auto* sizeClass = pickerLabel(QString::fromStdString(KBEmbeddingModel::title(row.model.sizeClass)), select, 10,
                                      SemanticColor::secondaryLabel, true);
        QColor capsule = Style::color(SemanticColor::secondaryLabel);
        capsule.setAlphaF(0.15);
        // The colour is written into the style sheet as numbers, so a changed colour scheme
        // reaches the capsule only when the rows are rebuilt.
        sizeClass->setStyleSheet(
            QStringLiteral("QLabel { background: rgba(%1,%2,%3,%4); border-radius: 7px; padding: 1px 6px; }")
                .arg(capsule.red())
                .arg(capsule.green())
                .arg(capsule.blue())
                .arg(capsule.alphaF()));
        sizeClass->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);  // a capsule, however tall the row
        auto* sizeClassBox = new QWidget(select);
        // The box has the same width in each row, while the stretch after the label lets the
        // capsule stay as narrow as its text.
        sizeClassBox->setFixedWidth(76);
        auto* sizeClassRow = new QHBoxLayout(sizeClassBox);
        sizeClassRow->setContentsMargins(0, 0, 0, 0);
        sizeClassRow->addWidget(sizeClass);
        sizeClassRow->addStretch();
        line->addWidget(sizeClassBox);
        line->addStretch();
    };
    spec.select = [this, raw] { model_.selectRow(raw); };
    spec.download = [this, raw] { model_.requestDownload(raw); };
    spec.remove = [this, raw] { model_.requestDelete(raw); };
    spec.hub = [this, raw] { model_.openHubPage(raw); };
    return makeCatalogueRow(spec, list_);
}

}  // namespace kelvane
