// The knowledge-store settings sections of one part: for the embedding part "Embedding
// Model" with the picker and "Index" with its upkeep rows; for the search part the
// expert warning with "Restore Defaults" and the step-4 link, then "Expert Settings" with
// top-k, minimum similarity and the analysis scope; for the integration part nothing.
#pragma once

#include "Kelvane/settings/ui/KnowledgeBaseSettingsModel.h"

#include <QWidget>

#include <functional>

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSlider;

namespace kelvane {

class SettingsPageRegistry;
class SettingsWindowState;

class KnowledgeBaseSettingsSections final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KnowledgeBaseSettingsSections)

public:
    using Part = KnowledgeBaseSettingsModel::Part;

    KnowledgeBaseSettingsSections(SettingsViewState& view, SettingsWindowState& state, Part part,
                                  KnowledgeBaseSettingsModel::Services services, QWidget* parent = nullptr);

    //! Adds the search page, its sections as the whole content.
    static void registerSearchPage(
        SettingsPageRegistry& pages,
        std::function<KnowledgeBaseSettingsModel::Services()> services = &KnowledgeBaseSettingsModel::standardServices);

    KnowledgeBaseSettingsModel& model() { return model_; }
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildEmbedding(SettingsWindowState& state);
    void buildSearch(SettingsWindowState& state);

    KnowledgeBaseSettingsModel model_;
    // Embedding part.
    QWidget* indexingRow_ = nullptr;
    QProgressBar* indexingBar_ = nullptr;
    QWidget* currentForm_ = nullptr;
    QWidget* staleForm_ = nullptr;
    QPushButton* reindex_ = nullptr;
    QPushButton* reindexNow_ = nullptr;
    QPushButton* rebuild_ = nullptr;
    // Search part.
    QPushButton* restore_ = nullptr;
    QSlider* topK_ = nullptr;
    QLabel* topKValue_ = nullptr;
    QSlider* minSimilarity_ = nullptr;
    QLabel* minSimilarityValue_ = nullptr;
    QPushButton* minSimilarityDefault_ = nullptr;
    QComboBox* budget_ = nullptr;
};

}  // namespace kelvane
