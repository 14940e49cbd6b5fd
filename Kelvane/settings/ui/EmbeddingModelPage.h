// The embedding-model page: the introduction with its link to step 2, then the embedding
// part of the knowledge-store sections (the model picker and the index upkeep).
#pragma once

#include "Kelvane/settings/ui/KnowledgeBaseSettingsSections.h"

#include <QWidget>

namespace kelvane {

class EmbeddingModelPage final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EmbeddingModelPage)

public:
    EmbeddingModelPage(SettingsViewState& view, SettingsWindowState& state,
                       KnowledgeBaseSettingsModel::Services services, QWidget* parent = nullptr);
    static void registerPage(
        SettingsPageRegistry& pages,
        std::function<KnowledgeBaseSettingsModel::Services()> services = &KnowledgeBaseSettingsModel::standardServices);

    KnowledgeBaseSettingsSections& sections() { return *sections_; }

private:
    KnowledgeBaseSettingsSections* sections_;
};

}  // namespace kelvane
