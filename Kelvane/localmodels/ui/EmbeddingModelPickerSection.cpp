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

namespace {

// The progress display of a running download, wired to the manager's cancel.
ModelDownloadProgress* progressView(EmbeddingModelPickerModel& model, QWidget* parent) {
    auto* progress = new ModelDownloadProgress(parent);
    progress->show(model.progress().value_or(0), model.byteLine());
    QObject::connect(progress, &ModelDownloadProgress::cancelRequested, parent, [&model] { model.cancelTask(); });
    return progress;
}

}  // namespace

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
    connect(repo_, &QLineEdit::textEdited, this, [this](const QString& text) { model_.setCustomRepo(text); });

    auto* promptRow = new QHBoxLayout;
    auto* promptLabel = new QLabel(tr("Prompt style"), this);
    prompt_ = new QComboBox(this);
    prompt_->addItem(tr("None"), QStringLiteral("none"));
    prompt_->addItem(tr("E5 style (\u201Cquery:\u201D / \u201Cpassage:\u201D)"), QStringLiteral("e5"));
    prompt_->addItem(tr("Instruction before the query (Qwen3 style)"), QStringLiteral("instruct"));
    Style::identify(prompt_, QStringLiteral("kb-embedding-custom-prompt"));
    promptLabel->setBuddy(prompt_);
    promptRow->addWidget(promptLabel);
    promptRow->addWidget(prompt_);
    promptRow->addStretch();
    layout_->addLayout(promptRow);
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

void EmbeddingCustomEntry::refresh() {
    const auto s = model_.customState();
    if (repo_->text() != model_.customRepo()) repo_->setText(model_.customRepo());
    repo_->setReadOnly(s.readOnly);
    const int index = std::max(0, prompt_->findData(model_.customPrompt()));
    prompt_->setCurrentIndex(index);
    prompt_->setEnabled(!s.readOnly);
    hint_->setVisible(s.hint.has_value());
    hintText_->setText(s.hint.value_or(QString()));

    if (status_) {
        layout_->removeWidget(status_);
        status_->hide();
        status_->deleteLater();
    }
    status_ = new QWidget(this);
    auto* row = new QHBoxLayout(status_);
    row->setContentsMargins(0, 0, 0, 0);
    switch (s.status) {
        case EmbeddingModelPickerModel::Status::progress:
            row->addWidget(progressView(model_, status_));
            row->addStretch();
            break;
        case EmbeddingModelPickerModel::Status::download: {
            row->addStretch();
            auto* button = downloadButton(QStringLiteral("embedding-download-custom"), status_);
            button->setEnabled(s.downloadEnabled);
            connect(button, &QPushButton::clicked, this, [this] { model_.requestCustomDownload(); });
            row->addWidget(button);
            break;
        }
        case EmbeddingModelPickerModel::Status::downloaded: {
            row->addWidget(symbolLabel("checkmark.circle", SemanticColor::systemGreen, status_, 12));
            auto* found = pickerLabel(s.folderFound ? tr("Model file found") : tr("Downloaded"), status_, 11,
                                      SemanticColor::systemGreen);
            found->setObjectName(QStringLiteral("embedding-custom-state"));
            row->addWidget(found);
            row->addStretch();
            auto* use = new QPushButton(s.useText, status_);
            Style::identify(use, QStringLiteral("embedding-use-custom"));
            use->setEnabled(s.useEnabled);
            connect(use, &QPushButton::clicked, this, [this] { model_.useCustomModel(); });
            row->addWidget(use);
            if (s.deleteShown) {
                auto* remove =
                    makeIconButton(status_, "trash", QStringLiteral("embedding-delete-custom"), s.deleteHelp);
                remove->setEnabled(s.deleteEnabled);
                connect(remove, &QToolButton::clicked, this, [this] { model_.requestCustomDelete(); });
                row->addWidget(remove);
            }
            break;
        }
    }
    if (s.kind == EmbeddingModelPickerModel::CustomKind::repository) {
        auto* hub = makeIconButton(status_, "arrow.up.forward.square", QStringLiteral("embedding-hub-custom"),
                                   tr("View on Hugging Face"));
        connect(hub, &QToolButton::clicked, this, [this] { model_.openHubPage(QStringLiteral("custom")); });
        row->addWidget(hub);
    }
    layout_->addWidget(status_);
}

EmbeddingModelPickerSection::EmbeddingModelPickerSection(QWidget* parent)
    : EmbeddingModelPickerSection(
          std::make_unique<EmbeddingModelPickerModel>(EmbeddingModelPickerModel::sharedServices()), nullptr, parent) {}

EmbeddingModelPickerSection::EmbeddingModelPickerSection(EmbeddingModelPickerModel& model, QWidget* parent)
    : EmbeddingModelPickerSection(nullptr, &model, parent) {}

EmbeddingModelPickerSection::EmbeddingModelPickerSection(std::unique_ptr<EmbeddingModelPickerModel> owned,
                                                         EmbeddingModelPickerModel* given, QWidget* parent)
    : QWidget(parent), owned_(std::move(owned)), model_(given ? *given : *owned_) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    auto* sourceRow = new QHBoxLayout;
    sourceRow->setSpacing(0);
    sourceRow->addWidget(new QLabel(tr("Model Source"), this));
    sourceRow->addSpacing(8);
    auto* group = new QButtonGroup(this);
    group->setExclusive(true);
    curated_ = new QPushButton(tr("Curated"), this);
    custom_ = new QPushButton(tr("Custom"), this);
    Style::identify(curated_, QStringLiteral("embedding-source-curated"));
    Style::identify(custom_, QStringLiteral("embedding-source-custom"));
    for (auto* button : {curated_, custom_}) {
        button->setCheckable(true);
        group->addButton(button);
        sourceRow->addWidget(button);
    }
    sourceRow->addStretch();
    layout->addLayout(sourceRow);
    connect(curated_, &QPushButton::clicked, this, [this] { model_.setSource(QStringLiteral("curated")); });
    connect(custom_, &QPushButton::clicked, this, [this] { model_.setSource(QStringLiteral("custom")); });

    stack_ = new QStackedWidget(this);
    list_ = new QWidget(stack_);
    listLayout_ = new QVBoxLayout(list_);
    listLayout_->setContentsMargins(0, 0, 0, 0);
    listLayout_->setSpacing(0);
    stack_->addWidget(list_);
    entry_ = new EmbeddingCustomEntry(model_, stack_);
    stack_->addWidget(entry_);
    layout->addWidget(stack_);

    error_ = pickerLabel(QString(), this, 11, SemanticColor::systemRed);
    error_->setObjectName(QStringLiteral("embedding-error"));
    error_->setWordWrap(true);
    layout->addWidget(error_);
    token_ = new HuggingFaceTokenField(model_.services().settings, this);
    layout->addWidget(token_);
    layout->addStretch();

    connect(&model_, &EmbeddingModelPickerModel::changed, this, &EmbeddingModelPickerSection::refresh);
    connect(&model_, &EmbeddingModelPickerModel::downloadConfirmationRequested, this,
            &EmbeddingModelPickerSection::showDownloadConfirmation);
    connect(&model_, &EmbeddingModelPickerModel::deleteConfirmationRequested, this,
            &EmbeddingModelPickerSection::showDeleteConfirmation);
    refresh();
}

EmbeddingModelPickerSection::~EmbeddingModelPickerSection() = default;

void EmbeddingModelPickerSection::registerView() {
    ViewRegistry::shared().add(QStringLiteral("embedding-model-picker"), [](const ViewContext& context) -> QWidget* {
        return new EmbeddingModelPickerSection(context.parent);
    });
}

void EmbeddingModelPickerSection::refresh() {
    const bool custom = model_.showsCustom();
    curated_->setChecked(!custom);
    custom_->setChecked(custom);
    curated_->setEnabled(model_.sourceEnabled());
    custom_->setEnabled(model_.sourceEnabled());
    stack_->setCurrentWidget(custom ? static_cast<QWidget*>(entry_) : list_);
    if (custom)
        entry_->refresh();
    else
        rebuildRows();
    const auto error = model_.error();
    error_->setVisible(error.has_value());
    error_->setText(error.value_or(QString()));
}

void EmbeddingModelPickerSection::rebuildRows() {
    // A click inside a row may be what asked for the rebuild: its button goes later.
    while (auto* item = listLayout_->takeAt(0)) {
        if (auto* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    bool first = true;
    for (const auto& row : model_.rows()) {
        if (!first) listLayout_->addWidget(dividerLine(list_));
        first = false;
        listLayout_->addWidget(makeRow(row));
    }
}

QWidget* EmbeddingModelPickerSection::makeRow(const EmbeddingModelPickerModel::Row& row) {
    const QString raw = QString::fromStdString(row.model.rawValue);
    auto* widget = new QWidget(list_);
    auto* layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 6, 0, 6);
    layout->setSpacing(8);

    // The selection button: its whole label area counts as the click.
    auto* select = new QPushButton(widget);
    select->setFlat(true);
    select->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    Style::identify(select, QStringLiteral("embedding-model-") + raw);
    select->setToolTip(row.selectHelp);
    select->setAccessibleName(QString::fromStdString(row.model.name));
    select->setEnabled(row.selectEnabled);
    auto* lines = new QVBoxLayout(select);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(3);
    auto* line1 = new QHBoxLayout;
    line1->setSpacing(10);
    auto* state = row.active ? symbolLabel("checkmark.circle.fill", SemanticColor::accent, select)
                             : symbolLabel("circle", SemanticColor::secondaryLabel, select);
    state->setFixedWidth(16);
    line1->addWidget(state);
    auto* nameGroup = new QWidget(select);
    // At least the column's width; a name that needs more (other fonts) widens it rather than
    // being cut off.
    nameGroup->setMinimumWidth(196);
    nameGroup->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    auto* nameRow = new QHBoxLayout(nameGroup);
    nameRow->setContentsMargins(0, 0, 0, 0);
    nameRow->setSpacing(6);
    QColor nameColor = Style::color(SemanticColor::label);
    if (!row.downloaded) nameColor.setAlphaF(0.6);
    auto* name = new QLabel(QString::fromStdString(row.model.name), nameGroup);
    QFont nameFont = Style::font(13);
    nameFont.setWeight(QFont::Medium);
    name->setFont(nameFont);
    QPalette namePalette = name->palette();
    namePalette.setColor(QPalette::WindowText, nameColor);
    name->setPalette(namePalette);
    nameRow->addWidget(name);
    if (row.model.recommended) nameRow->addWidget(new RecommendedBadge(RecommendedBadge::pickerPadding, nameGroup));
    nameRow->addStretch();
    line1->addWidget(nameGroup);
    auto* size = pickerLabel(row.size, select, 12, SemanticColor::secondaryLabel);
    size->setFixedWidth(58);
    size->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    line1->addWidget(size);
    auto* sizeClass = pickerLabel(QString::fromStdString(KBEmbeddingModel::title(row.model.sizeClass)), select, 10,
                                  SemanticColor::secondaryLabel, true);
    QColor capsule = Style::color(SemanticColor::secondaryLabel);
    capsule.setAlphaF(0.15);
    sizeClass->setStyleSheet(QStringLiteral("QLabel { background: rgba(%1,%2,%3,%4); border-radius: 7px; padding: 1px "
                                            "6px; }")
                                 .arg(capsule.red())
                                 .arg(capsule.green())
                                 .arg(capsule.blue())
                                 .arg(capsule.alphaF()));
    sizeClass->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);  // a capsule, however tall the row
    auto* sizeClassBox = new QWidget(select);
    sizeClassBox->setFixedWidth(76);
    auto* sizeClassRow = new QHBoxLayout(sizeClassBox);
    sizeClassRow->setContentsMargins(0, 0, 0, 0);
    sizeClassRow->addWidget(sizeClass);
    sizeClassRow->addStretch();
    line1->addWidget(sizeClassBox);
    line1->addStretch();
    lines->addLayout(line1);
    auto* tagline = pickerLabel(QString::fromStdString(row.model.tagline), select, 11, SemanticColor::secondaryLabel);
    tagline->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    tagline->setWordWrap(true);  // a long tagline takes a second line instead of ending mid-word
    tagline->setContentsMargins(26, 0, 0, 0);
    lines->addWidget(tagline);
    lines->addStretch();
    for (auto* child : select->findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
    select->setMinimumHeight(lines->sizeHint().height());
    connect(select, &QPushButton::clicked, this, [this, raw] { model_.selectRow(raw); });
    layout->addWidget(select, 1);
    layout->addSpacing(8);

    switch (row.status) {
        case EmbeddingModelPickerModel::Status::progress: layout->addWidget(progressView(model_, widget)); break;
        case EmbeddingModelPickerModel::Status::downloaded: {
            auto* check = symbolLabel("checkmark.circle", SemanticColor::systemGreen, widget);
            check->setToolTip(tr("Downloaded"));
            layout->addWidget(check);
            auto* remove = makeIconButton(widget, "trash", QStringLiteral("embedding-delete-") + raw, row.deleteHelp);
            remove->setEnabled(row.deleteEnabled);
            connect(remove, &QToolButton::clicked, this, [this, raw] { model_.requestDelete(raw); });
            layout->addWidget(remove);
            break;
        }
        case EmbeddingModelPickerModel::Status::download: {
            auto* button = downloadButton(QStringLiteral("embedding-download-") + raw, widget);
            button->setEnabled(row.downloadEnabled);
            connect(button, &QPushButton::clicked, this, [this, raw] { model_.requestDownload(raw); });
            layout->addWidget(button);
            break;
        }
    }
    auto* hub = makeIconButton(widget, "arrow.up.forward.square", QStringLiteral("embedding-hub-") + raw,
                               tr("View on Hugging Face"));
    hub->setFixedWidth(18);
    connect(hub, &QToolButton::clicked, this, [this, raw] { model_.openHubPage(raw); });
    layout->addWidget(hub);
    return widget;
}

void EmbeddingModelPickerSection::showDownloadConfirmation() {
    const auto text = model_.downloadConfirmationText();
    if (!text) return;
    openConfirmation(
        this, QStringLiteral("model-download-confirm"), *text, [this] { model_.confirmDownload(); },
        [this] { model_.dismissDownload(); });
}

void EmbeddingModelPickerSection::showDeleteConfirmation() {
    const auto text = model_.deleteConfirmationText();
    if (!text) return;
    openConfirmation(
        this, QStringLiteral("model-delete-confirm"), *text, [this] { model_.confirmDelete(); },
        [this] { model_.dismissDelete(); });
}

}  // namespace kelvane
