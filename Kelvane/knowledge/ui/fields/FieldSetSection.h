// The store settings' "Document Fields" section, registered as "belegfelderSection": the
// store's field set (or reading by document type) with its explanation, the proposal from the
// store's documents and the way to the field-set page, the two reading switches, and how
// many documents have fields with the button that reads the rest or the running reading.
#pragma once

#include "Kelvane/ui/ScopedConnection.h"

#include <QWidget>

#include <utility>
#include <vector>

class QComboBox;

namespace kelvane {

class KnowledgeBaseParts;
class KnowledgeBaseViewModel;

class FieldSetSection final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FieldSetSection)
public:
    explicit FieldSetSection(KnowledgeBaseViewModel& window, QWidget* parent = nullptr);

    void rebuild();
    static void registerPart(KnowledgeBaseParts* parts = nullptr);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void queueRebuild();

    KnowledgeBaseViewModel& window_;
    QComboBox* picker_ = nullptr;
    std::vector<std::pair<QString, QString>> pickerChoices_;  // name and id, as listed
    QWidget* content_ = nullptr;
    bool queued_ = false;
    std::vector<ScopedConnection> watches_;
};

}  // namespace kelvane
