// The popover behind the header's "What is happening right now": the phase of the background
// work (model download, analysis with its count, else indexing), what happens in it, and the
// documents in work. It reads the manager and the progress model as they are now and redraws
// whenever either publishes.
#pragma once

#include "Kelvane/ui/ScopedConnection.h"

#include <QObject>
#include <QString>
#include <QWidget>

#include <string>
#include <vector>

class QVBoxLayout;

namespace kelvane {

class KBFortschritt;
class KnowledgeBaseManager;

class IndexingProgressPopoverModel final : public QObject {
    Q_OBJECT
public:
    enum class Phase { download, analysis, indexing };

    IndexingProgressPopoverModel(KnowledgeBaseManager& manager, KBFortschritt& fortschritt, QObject* parent = nullptr);

    //! The download beats the analysis; with nothing running, the indexing.
    Phase phase() const;
    //! "Analysing %1 of %2 …" with the progress model's count and the batch's size.
    QString analysisCount() const;
    //! The names of the documents in work, in code-point order.
    std::vector<std::string> laufendeNamen() const;

Q_SIGNALS:
    void changed();

private:
    KnowledgeBaseManager& manager_;
    KBFortschritt& fortschritt_;
    std::vector<ScopedConnection> watches_;
};

class IndexingProgressPopover final : public QWidget {
    Q_OBJECT
public:
    IndexingProgressPopover(KnowledgeBaseManager& manager, KBFortschritt& fortschritt, QWidget* parent = nullptr);

    IndexingProgressPopoverModel& model() { return model_; }
    void rebuild();
    //! The popup holding the view, grown or shrunk to what it shows now.
    void fitPopup();

private:
    IndexingProgressPopoverModel model_;
    QVBoxLayout* column_;
    bool queued_ = false;
};

}  // namespace kelvane
