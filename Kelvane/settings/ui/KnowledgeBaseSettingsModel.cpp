/*
 * Sits between the settings, the knowledge manager and the widgets: it passes on what they
 * announce as one `changed` signal and keeps no copy of the values shown. Listeners answer
 * `changed` by calling the getters, which read the settings or services afresh. Setters write to
 * the settings view, whose `settingChanged` leads back here. The only state of its own is the
 * embedding model last seen, which `appeared()` must have recorded before a settings change can
 * start a staleness check.
 */
#include "Kelvane/settings/ui/KnowledgeBaseSettingsModel.h"

#include "Kelvane/knowledge/KBFortschritt.h"
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/settings/SearchDefaults.h"
#include "Kelvane/settings/ui/SettingsViewState.h"
#include "KelvaneCore/services/SettingsKeys.h"

namespace kelvane {

namespace {

using K = SettingsKeys;
using D = SearchDefaults;

}  // namespace

KnowledgeBaseSettingsModel::Services KnowledgeBaseSettingsModel::standardServices() {
    return Services{KnowledgeBaseManager::shared(), KBFortschritt::shared()};
}

// The settings are followed for every part, the manager and the progress for the embedding part
// alone; in the other parts the three scoped connections stay empty.
KnowledgeBaseSettingsModel::KnowledgeBaseSettingsModel(SettingsViewState& view, Part part, Services services,
                                                       QObject* parent)
    : QObject(parent), view_(view), part_(part), services_(services) {
    connect(&view_, &SettingsViewState::settingChanged, this, &KnowledgeBaseSettingsModel::settingChanged);
    if (part_ == Part::embedding) {
        indexing_ = ScopedConnection(services_.manager.isIndexing.changed, [this] { Q_EMIT changed(); });
        stale_ = ScopedConnection(services_.manager.indexIsStale.changed, [this] { Q_EMIT changed(); });
        fraction_ = ScopedConnection(services_.progress.indexingChanged, [this] { Q_EMIT changed(); });
    }
}

KnowledgeBaseSettingsModel::~KnowledgeBaseSettingsModel() = default;

void KnowledgeBaseSettingsModel::settingChanged(const QString& key) {
    const std::string changedKey = key.toStdString();
    // The custom model's folder and prompt style name another model as well.
    const bool modelKey = changedKey == K::kbEmbeddingModel || changedKey == K::kbEmbeddingCustomRepo ||
                          changedKey == K::kbEmbeddingCustomPrompt;
    if (part_ == Part::embedding && modelKey && appeared_) {
        // Only another model counts; the manager runs the check off this thread.
        const std::string model = services_.manager.currentEmbeddingModel();
        // The comparison is with the model seen last, not the first one: going from A to B and
        // back to A starts two checks, while rewriting a key that leaves the model at A starts
        // none.
        if (model != shownModel_) {
            shownModel_ = model;
            services_.manager.refreshStaleness();
        }
    }
    // Any key counts here, also one this part does not show, so a listener has to cope with
    // refreshes that change nothing.
    if (part_ != Part::integration) Q_EMIT changed();
}

// Only the first call records the model. Recording it again on a later call could swallow a change
// that `settingChanged()` has yet to compare.
void KnowledgeBaseSettingsModel::appeared() {
    if (appeared_) return;
    appeared_ = true;
    shownModel_ = services_.manager.currentEmbeddingModel();
}

bool KnowledgeBaseSettingsModel::isIndexing() const {
    return services_.manager.isIndexing();
}

bool KnowledgeBaseSettingsModel::indexIsStale() const {
    return services_.manager.indexIsStale();
}

double KnowledgeBaseSettingsModel::indexingFraction() const {
    return services_.progress.indexing();
}

void KnowledgeBaseSettingsModel::cancelIndexing() {
    services_.manager.cancelIndexing();
}

// Does nothing while indexing runs, whatever the state of the button that led here.
void KnowledgeBaseSettingsModel::reindexAll() {
    if (!isIndexing()) services_.manager.reindexAll();
}

void KnowledgeBaseSettingsModel::rebuildChunks() {
    if (!isIndexing()) services_.manager.rebuildChunks();
}

// The number as it is stored, which the default check looks at; the slider and its label show
// `effectiveTopK()` instead.
std::int64_t KnowledgeBaseSettingsModel::storedTopK() const {
    return view_.integer(K::kbTopK);
}

std::int64_t KnowledgeBaseSettingsModel::effectiveTopK() const {
    return D::effectiveTopK(storedTopK());
}

void KnowledgeBaseSettingsModel::setTopKFromSlider(double value) {
    view_.set(K::kbTopK, D::roundedTopK(value));
}

// A value that is no number, such as null or text, reads as the default of 0.3. It must not read
// as 0, since 0 is a valid choice that turns the filter off.
double KnowledgeBaseSettingsModel::minSimilarity() const {
    const nlohmann::json v = view_.value(K::kbMinSimilarity);
    return v.is_number() ? v.get<double>() : D::minSimilarity;
}

QString KnowledgeBaseSettingsModel::minSimilarityText() const {
    return QString::fromStdString(D::similarityText(minSimilarity()));
}

void KnowledgeBaseSettingsModel::setMinSimilarity(double value) {
    view_.set(K::kbMinSimilarity, value);
}

bool KnowledgeBaseSettingsModel::minSimilarityIsDefault() const {
    return D::minSimilarityIsDefault(minSimilarity());
}

void KnowledgeBaseSettingsModel::restoreMinSimilarity() {
    setMinSimilarity(D::minSimilarity);
}

std::int64_t KnowledgeBaseSettingsModel::analysisBudget() const {
    return view_.integer(K::kbAnalysisBudget);
}

void KnowledgeBaseSettingsModel::setAnalysisBudget(std::int64_t budget) {
    view_.set(K::kbAnalysisBudget, budget);
}

std::optional<std::size_t> KnowledgeBaseSettingsModel::analysisBudgetIndex() const {
    return D::budgetIndex(analysisBudget());
}

// The labels go by position and have to stay in the order of `D::budgetOptions`. Every index from
// 6 up gets the last label, so an option added there needs a case of its own.
QString KnowledgeBaseSettingsModel::analysisBudgetLabel(std::size_t index) {
    switch (index) {
        case 0: return tr("Automatic \u2013 matched to the AI model");
        case 1: return tr("3,000 characters (\u2248 1 page)");
        case 2: return tr("6,000 characters (\u2248 2\u20133 pages)");
        case 3: return tr("12,000 characters (\u2248 4\u20135 pages)");
        case 4: return tr("24,000 characters (\u2248 8\u201310 pages)");
        case 5: return tr("50,000 characters (\u2248 20 pages)");
        default: return tr("Entire document \u2013 no capping");
    }
}

bool KnowledgeBaseSettingsModel::searchIsDefault() const {
    return D::isDefault(storedTopK(), minSimilarity(), analysisBudget());
}

// These are three separate writes, so a listener that refreshes in between can see a restored
// top-k beside an old similarity or budget.
void KnowledgeBaseSettingsModel::restoreDefaults() {
    view_.set(K::kbTopK, D::topK);
    view_.set(K::kbMinSimilarity, D::minSimilarity);
    view_.set(K::kbAnalysisBudget, D::analysisBudget);
}

}  // namespace kelvane
