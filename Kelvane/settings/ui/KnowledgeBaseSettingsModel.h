// The knowledge-store settings without their widgets, for one of three parts: the embedding
// part (the index upkeep: indexing progress, stop, re-index and rebuild, and the staleness
// check after another embedding model was chosen), the search part (top-k, minimum
// similarity, analysis scope and their restore) and the integration part, which has nothing.
#pragma once

#include "Kelvane/ui/ScopedConnection.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>

namespace kelvane {

class KBFortschritt;
class KnowledgeBaseManager;
class SettingsViewState;

class KnowledgeBaseSettingsModel final : public QObject {
    Q_OBJECT
public:
    enum class Part { embedding, search, integration };

    struct Services {
        KnowledgeBaseManager& manager;
        KBFortschritt& progress;
    };
    static Services standardServices();

    KnowledgeBaseSettingsModel(SettingsViewState& view, Part part, Services services, QObject* parent = nullptr);
    ~KnowledgeBaseSettingsModel() override;
    Q_DISABLE_COPY_MOVE(KnowledgeBaseSettingsModel)

    Part part() const { return part_; }

    // The embedding part.
    //! The index section came on screen: from now on a new embedding model starts a check.
    void appeared();
    bool isIndexing() const;
    bool indexIsStale() const;
    double indexingFraction() const;
    void cancelIndexing();
    void reindexAll();
    void rebuildChunks();

    // The search part.
    std::int64_t storedTopK() const;
    std::int64_t effectiveTopK() const;
    void setTopKFromSlider(double value);
    double minSimilarity() const;
    QString minSimilarityText() const;
    void setMinSimilarity(double value);
    bool minSimilarityIsDefault() const;
    void restoreMinSimilarity();
    std::int64_t analysisBudget() const;
    void setAnalysisBudget(std::int64_t budget);
    //! The selected option; none for a stored value that is no option.
    std::optional<std::size_t> analysisBudgetIndex() const;
    static QString analysisBudgetLabel(std::size_t index);
    bool searchIsDefault() const;
    //! Writes 6, 0.3 and 0, in that order.
    void restoreDefaults();

Q_SIGNALS:
    void changed();

private:
    void settingChanged(const QString& key);

    SettingsViewState& view_;
    Part part_;
    Services services_;
    bool appeared_ = false;
    std::string shownModel_;
    ScopedConnection indexing_;
    ScopedConnection stale_;
    ScopedConnection fraction_;
};

}  // namespace kelvane
