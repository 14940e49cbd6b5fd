/*
 * Builds the widgets of one settings part and keeps them in step with the model. A click or slider
 * move only calls the model; the model's `changed` signal then runs `refresh()`, which reads every
 * shown value again. The constructor therefore has to build the part before the first refresh,
 * which uses that part's widget pointers unchecked. While `refresh()` sets the sliders their
 * signals are blocked, so showing a value never writes it back.
 */
#include "Kelvane/settings/ui/KnowledgeBaseSettingsSections.h"

#include "Kelvane/chat/ui/ChatFlowDrawer.h"
#include "Kelvane/chat/ui/SettingsHighlightFrame.h"
#include "Kelvane/settings/SearchDefaults.h"
#include "Kelvane/settings/ui/SettingsPageRegistry.h"
#include "Kelvane/settings/ui/SettingsPageWidgets.h"
#include "Kelvane/settings/ui/SettingsViewState.h"
#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"
#include "Kelvane/ui/ViewRegistry.h"
#include "Kelvane/ui/MonospaceFont.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QSlider>

namespace kelvane {

namespace W = SettingsPageWidgets;
using D = SearchDefaults;

namespace {

// Fixed, so that the slider beside the label keeps its length when the number gains or loses a
// digit.
constexpr int valueWidth = 36;
// Sliders hold whole numbers, so a similarity is carried in hundredths: 0.3 in the settings is 30
// on the slider.
constexpr int percent = 100;

// The layout is a `QVBoxLayout` without margins. Callers cast `layout()` back to that type to add
// rows, so another layout type here would break them.
QWidget* column(QWidget* parent, int spacing = 4) {
    auto* widget = new QWidget(parent);
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return widget;
}

// Monospaced digits, right alignment and a fixed width together keep the figures in place while
// the slider is dragged.
QLabel* valueLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    QFont font = monospaceFont(Style::font(13, true));
    label->setFont(font);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setFixedWidth(valueWidth);
    return label;
}

}  // namespace

// The order matters: the part is built first, then the signal connected, then `refresh()` run once
// to fill in the values. For the integration part nothing is built, and `refresh()` finds nothing
// to do.
KnowledgeBaseSettingsSections::KnowledgeBaseSettingsSections(SettingsViewState& view, SettingsWindowState& state,
                                                             Part part, KnowledgeBaseSettingsModel::Services services,
                                                             QWidget* parent)
    : QWidget(parent), model_(view, part, services) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    if (part == Part::embedding) buildEmbedding(state);
    if (part == Part::search) buildSearch(state);
    connect(&model_, &KnowledgeBaseSettingsModel::changed, this, &KnowledgeBaseSettingsSections::refresh);
    refresh();
}

// Registers a builder, not a page. The builder keeps the `services` function and calls it each
// time a page is made, so the manager and progress need not be at hand when this runs.
void KnowledgeBaseSettingsSections::registerSearchPage(SettingsPageRegistry& pages,
                                                       std::function<KnowledgeBaseSettingsModel::Services()> services) {
    pages.add(SettingsTab::search, [services = std::move(services)](SettingsPageContext& context) -> QWidget* {
        auto* page = new QWidget(context.parent);
        auto* layout = new QVBoxLayout(page);
        layout->setContentsMargins(Metrics::margin, Metrics::margin, Metrics::margin, Metrics::margin);
        layout->addWidget(
            new KnowledgeBaseSettingsSections(context.view, context.state, Part::search, services(), page));
        // The stretch takes up the spare height, so the sections stay at the top of a tall window.
        layout->addStretch(1);
        return page;
    });
}

// Both forms of the index section, for a current and for a stale index, are built here once;
// `refresh()` later shows one and hides the other. The cast holds because the constructor has
// already installed a `QVBoxLayout`.
void KnowledgeBaseSettingsSections::buildEmbedding(SettingsWindowState& state) {
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    auto model = W::section("embeddingModelSection", tr("Embedding Model"), this);
    // The picker is fetched by name and handled as a plain widget. Nothing is connected to it
    // here; a new choice reaches this page through the settings and the model.
    QWidget* picker = ViewRegistry::shared().make(QStringLiteral("embedding-model-picker"), ViewContext{model.widget});
    model.body->addWidget(new SettingsHighlightFrame(SettingsHighlight::embeddingModel, state, picker, model.widget));
    model.footer->addWidget(W::caption(tr("Every model produces different vectors \u2013 switching means re-indexing "
                                          "all documents. Larger models find more precisely and cost more time per "
                                          "document."),
                                       model.widget));
    layout->addWidget(model.widget);

    auto index = W::section("indexSection", tr("Index"), this);
    QWidget* box = index.widget;
    indexingRow_ = new QWidget(box);
    indexingRow_->setObjectName("kb-indexing-row");
    auto* indexingLine = new QHBoxLayout(indexingRow_);
    indexingLine->setContentsMargins(0, 0, 0, 0);
    indexingLine->setSpacing(10);
    auto* barColumn = column(indexingRow_, 2);
    indexingBar_ = new QProgressBar(barColumn);
    indexingBar_->setObjectName("kb-indexing-progress");
    // A progress bar counts in whole numbers, and a thousand steps move more smoothly than a
    // hundred: a fraction of 0.4567 becomes 457. `refresh()` scales by the bar's maximum, so the
    // range can be changed here alone.
    indexingBar_->setRange(0, 1000);
    indexingBar_->setTextVisible(false);
    barColumn->layout()->addWidget(indexingBar_);
    barColumn->layout()->addWidget(W::caption(tr("Indexing \u2026"), barColumn, SemanticColor::label));
    indexingLine->addWidget(barColumn, 1);
    auto* stop = new QPushButton(indexingRow_);
    stop->setIcon(Symbols::icon("stop.fill", Style::color(SemanticColor::systemRed), W::captionSize));
    stop->setFlat(true);
    stop->setFont(Style::font(W::captionSize, true));
    // The button carries an icon and no text, so its name has to be given separately.
    Style::identifyIconOnly(stop, QStringLiteral("kb-cancel-indexing"), tr("Stop"));
    stop->setToolTip(tr("Cancel indexing \u2013 documents already indexed are kept."));
    indexingLine->addWidget(stop);
    index.body->addWidget(indexingRow_);

    auto* current = column(box);
    reindex_ = new QPushButton(tr("Re-index All Documents"), current);
    reindex_->setObjectName("kb-reindex");
    current->layout()->addWidget(reindex_);
    current->layout()->setAlignment(reindex_, Qt::AlignLeft);
    current->layout()->addWidget(W::caption(tr("Recomputes the vectors of all existing sections with the current "
                                               "embedding model. Needed after switching the model; the sections "
                                               "themselves stay as they are."),
                                            current));
    // The member holds the frame around the column, not the column itself, so hiding it takes
    // button, caption and highlight away together.
    currentForm_ = new SettingsHighlightFrame(SettingsHighlight::index, state, current, box);
    currentForm_->setObjectName("kb-index-current");
    index.body->addWidget(currentForm_);

    staleForm_ = new QWidget(box);
    staleForm_->setObjectName("kb-index-stale");
    auto* staleLine = new QHBoxLayout(staleForm_);
    staleLine->setContentsMargins(0, 0, 0, 0);
    staleLine->addWidget(W::symbolLine("exclamationmark.circle.fill",
                                       W::caption(tr("The index was built with a different model. Answers will be "
                                                     "unreliable until you re-index."),
                                                  staleForm_),
                                       SemanticColor::systemOrange, staleForm_),
                         1);
    reindexNow_ = new QPushButton(tr("Re-index Now"), staleForm_);
    // The same object name as the button in the other form. Only one of the two forms is shown at
    // a time, but a search by name among the children matches both buttons.
    reindexNow_->setObjectName("kb-reindex");
    staleLine->addWidget(reindexNow_);
    index.body->addWidget(staleForm_);

    // Stands outside both forms, so rebuilding is offered whether the index is current or stale.
    auto* rebuildColumn = column(box);
    rebuild_ = new QPushButton(tr("Rebuild Sections from the Files"), rebuildColumn);
    rebuild_->setObjectName("kb-rebuild-chunks");
    rebuildColumn->layout()->addWidget(rebuild_);
    rebuildColumn->layout()->setAlignment(rebuild_, Qt::AlignLeft);
    rebuildColumn->layout()->addWidget(W::caption(
        tr("Reads every file again and cuts it into sections from scratch, then embeds them. Only needed when the "
           "way documents are split has changed (after an app update that improves sectioning) or when sections "
           "look wrong in the Sections window. Takes longer than re-indexing; summaries, tags and notes are kept."),
        rebuildColumn));
    index.body->addWidget(new SettingsHighlightFrame(SettingsHighlight::sections, state, rebuildColumn, box));
    layout->addWidget(index.widget);

    // Both re-index buttons lead to the same model call. The model refuses re-indexing and
    // rebuilding while indexing runs, so a click that comes before the buttons are disabled does
    // no harm.
    connect(stop, &QPushButton::clicked, this, [this] { model_.cancelIndexing(); });
    connect(reindex_, &QPushButton::clicked, this, [this] { model_.reindexAll(); });
    connect(reindexNow_, &QPushButton::clicked, this, [this] { model_.reindexAll(); });
    connect(rebuild_, &QPushButton::clicked, this, [this] { model_.rebuildChunks(); });
}

void KnowledgeBaseSettingsSections::buildSearch(SettingsWindowState& state) {
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    auto warning = W::section("searchWarningSection", {}, this);
    auto* warningRow = new QHBoxLayout;
    warningRow->setSpacing(12);
    warningRow->addWidget(
        W::symbolLine("exclamationmark.triangle.fill",
                      W::caption(tr("Expert settings \u2013 the defaults suit most knowledge stores. Change them only "
                                    "when the answer trace gives you a reason, and check the effect afterwards."),
                                 warning.widget, SemanticColor::secondaryLabel, W::calloutSize),
                      SemanticColor::systemOrange, warning.widget),
        1, Qt::AlignTop);
    // Enabled by `refresh()` as soon as top-k, similarity or analysis scope differs from its
    // default; a click writes all three.
    restore_ = new QPushButton(tr("Restore Defaults"), warning.widget);
    restore_->setObjectName("kb-search-restore-defaults");
    warningRow->addWidget(restore_, 0, Qt::AlignTop);
    warning.body->addLayout(warningRow);
    warning.body->addWidget(new ChatFlowBacklink(SettingsHighlight::step4, state, warning.widget));
    layout->addWidget(warning.widget);

    auto expert = W::section("expertSection", tr("Expert Settings"), this);
    QWidget* box = expert.widget;

    auto* topK = column(box);
    topK->layout()->addWidget(new QLabel(tr("Excerpts per question (top-k)"), topK));
    auto* topKRow = new QHBoxLayout;
    topK_ = new QSlider(Qt::Horizontal, topK);
    topK_->setObjectName("kb-topk-slider");
    topK_->setRange(D::topKMinimum, D::topKMaximum);
    topK_->setSingleStep(1);
    // Qt's page step is 10 unless set, so a click beside the handle would skip many values; with 1
    // it moves by a single excerpt.
    topK_->setPageStep(1);
    topKRow->addWidget(topK_, 1);
    topKValue_ = valueLabel(topK);
    topKValue_->setObjectName("kb-topk-value");
    topKRow->addWidget(topKValue_);
    // `QLayout` itself has no `addLayout()`, hence the cast to the type that `column()` creates.
    static_cast<QVBoxLayout*>(topK->layout())->addLayout(topKRow);
    topK->layout()->addWidget(W::caption(tr("How many of the best-matching excerpts are given to the AI model per "
                                            "question. More excerpts mean more context, but longer prompts and "
                                            "slower answers."),
                                         topK));
    expert.body->addWidget(new SettingsHighlightFrame(SettingsHighlight::topK, state, topK, box));

    auto* similarity = column(box);
    similarity->layout()->addWidget(new QLabel(tr("Minimum similarity"), similarity));
    auto* similarityRow = new QHBoxLayout;
    minSimilarity_ = new QSlider(Qt::Horizontal, similarity);
    minSimilarity_->setObjectName("kb-minsim-slider");
    // Hundredths: 0 to 0.95 in steps of 0.01.
    minSimilarity_->setRange(0, static_cast<int>(D::minSimilarityMaximum * percent + 0.5));
    // One arrow key press is 0.01. The page step keeps Qt's 10, so a click beside the handle moves
    // by 0.10.
    minSimilarity_->setSingleStep(1);
    similarityRow->addWidget(minSimilarity_, 1);
    minSimilarityValue_ = valueLabel(similarity);
    minSimilarityValue_->setObjectName("kb-minsim-value");
    similarityRow->addWidget(minSimilarityValue_);
    // Resets the similarity alone, unlike the restore button above, which also writes top-k and
    // the analysis scope.
    minSimilarityDefault_ = new QPushButton(tr("Default"), similarity);
    minSimilarityDefault_->setObjectName("kb-minsim-default");
    minSimilarityDefault_->setFont(Style::font(W::captionSize));
    similarityRow->addWidget(minSimilarityDefault_);
    static_cast<QVBoxLayout*>(similarity->layout())->addLayout(similarityRow);
    similarity->layout()->addWidget(W::caption(
        tr("Excerpts whose similarity to the question is below this value are not handed to the model and not "
           "listed as sources \u2013 the nearest excerpt is not always a relevant one. Exact keyword hits (names, "
           "invoice numbers) always pass. The scale depends on corpus and model \u2013 measured with the standard "
           "model, related excerpts score around 0.35\u20130.45; the \"RAG HITS\" line in the debug log shows every "
           "excerpt with its score for tuning. 0 turns the filter off."),
        similarity));
    expert.body->addWidget(new SettingsHighlightFrame(SettingsHighlight::minSimilarity, state, similarity, box));

    auto* scope = column(box);
    auto* scopeRow = new QHBoxLayout;
    scopeRow->addWidget(new QLabel(tr("Document analysis scope"), scope));
    budget_ = new QComboBox(scope);
    budget_->setObjectName("kb-analysis-budget");
    // The entries are added in the order of `D::budgetOptions`, so an entry's position equals its
    // option index. `refresh()` relies on that when it selects by index, while the budget to store
    // travels as the entry's data.
    for (std::size_t i = 0; i < D::budgetOptions.size(); ++i)
        budget_->addItem(KnowledgeBaseSettingsModel::analysisBudgetLabel(i),
                         QVariant::fromValue<qlonglong>(D::budgetOptions[i]));
    scopeRow->addWidget(budget_, 1);
    static_cast<QVBoxLayout*>(scope->layout())->addLayout(scopeRow);
    scope->layout()->addWidget(W::caption(
        tr("Affects ONLY the one-time import analysis (summary, automatic attributes, custom fields) \u2013 search, "
           "chat and indexing always cover the entire document. The setting caps how much text the analysis model "
           "sees, starting from the BEGINNING (abstract, editorial, invoice head). Automatic picks per model: local "
           "models 6,000\u201312,000 (import speed), cloud models 24,000 (cost brake). \"Entire document\" sends "
           "everything: with cloud models large PDFs can cost real money per import, local models get slow or "
           "exceed their context window. This is the app-wide default \u2013 individual knowledge stores can "
           "override it in their knowledge store settings."),
        scope));
    // No highlight frame around this row: it stands in line with the two above all the same.
    SettingsHighlightFrame::inLine(*scope);
    expert.body->addWidget(scope);
    expert.footer->addWidget(
        W::caption(tr("App-wide default \u2013 each knowledge store can override it in its own settings."), box));
    layout->addWidget(expert.widget);

    connect(restore_, &QPushButton::clicked, this, [this] { model_.restoreDefaults(); });
    // The signal comes for every step of a drag, not just on release, so each step is written and
    // followed by a refresh if the settings report it.
    connect(topK_, &QSlider::valueChanged, this, [this](int value) { model_.setTopKFromSlider(value); });
    // The cast makes this a floating-point division: 30 becomes 0.3. Dividing the two integers
    // would give 0 for every position on the slider.
    connect(minSimilarity_, &QSlider::valueChanged, this,
            [this](int value) { model_.setMinSimilarity(static_cast<double>(value) / percent); });
    connect(minSimilarityDefault_, &QPushButton::clicked, this, [this] { model_.restoreMinSimilarity(); });
    // `activated` is sent only when the user picks an entry, not when code sets the index. That is
    // why `refresh()` needs no signal blocker for this box; with `currentIndexChanged` it would.
    connect(budget_, &QComboBox::activated, this,
            [this](int index) { model_.setAnalysisBudget(budget_->itemData(index).toLongLong()); });
}

// Runs each time the widget is shown, but the model takes only the first call. Until then,
// choosing another embedding model starts no staleness check.
void KnowledgeBaseSettingsSections::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (model_.part() == Part::embedding) model_.appeared();
}

// Reads everything anew and can run at any time and any number of times. The checks on the part
// are needed because the pointers of a part that was not built must not be used.
void KnowledgeBaseSettingsSections::refresh() {
    if (model_.part() == Part::embedding) {
        const bool indexing = model_.isIndexing();
        const bool stale = model_.indexIsStale();
        // The stop button sits inside this row, so it appears and goes with the progress bar and
        // needs no enabling of its own.
        indexingRow_->setVisible(indexing);
        indexingBar_->setValue(static_cast<int>(model_.indexingFraction() * indexingBar_->maximum() + 0.5));
        currentForm_->setVisible(!stale);
        staleForm_->setVisible(stale);
        // Both buttons are switched although one of them is hidden, so the right state is there
        // when the index turns stale or current during a run.
        reindex_->setEnabled(!indexing);
        reindexNow_->setEnabled(!indexing);
        rebuild_->setEnabled(!indexing);
    }
    if (model_.part() == Part::search) {
        restore_->setEnabled(!model_.searchIsDefault());
        {
            // Without the blocker `setValue()` would call `setTopKFromSlider()`, and a stored
            // number that differs from the effective one would be overwritten merely by showing
            // the page.
            QSignalBlocker block(topK_);
            topK_->setValue(static_cast<int>(model_.effectiveTopK()));
        }
        topKValue_->setText(QString::number(model_.effectiveTopK()));
        {
            // Blocked for the same reason: a stored 0.333 puts the slider at 33, and the signal
            // would then write 0.33 over it.
            QSignalBlocker block(minSimilarity_);
            // The added half rounds to the nearest step, where the cast alone would cut off. In
            // floating point 0.29 times 100 comes out just below 29, so without it the slider
            // would stand at 28.
            minSimilarity_->setValue(static_cast<int>(model_.minSimilarity() * percent + 0.5));
        }
        // Taken from the stored value rather than from the slider, which knows only whole
        // hundredths within its range.
        minSimilarityValue_->setText(model_.minSimilarityText());
        minSimilarityDefault_->setEnabled(!model_.minSimilarityIsDefault());
        const auto index = model_.analysisBudgetIndex();
        // An index of -1 leaves the box without a selection. A stored budget that matches no
        // option is shown that way and stays stored until the user picks an entry or restores the
        // defaults.
        budget_->setCurrentIndex(index ? static_cast<int>(*index) : -1);
    }
}

}  // namespace kelvane
