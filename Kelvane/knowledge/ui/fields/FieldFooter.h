// The field table's footer under the document list, registered as the "field-footer" piece:
// the reading status with its read button and question, the import note, the last message,
// the totals, the column menu and the export menu. Shown only in the list view while the
// table has columns, documents wait to be read or the manager re-reads fields.
#pragma once

#include "Kelvane/knowledge/ui/FieldFooterModel.h"
#include "Kelvane/ui/ScopedConnection.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

class QHBoxLayout;
class QLabel;
class QMessageBox;
class QVBoxLayout;

namespace kelvane {

class DocumentListModel;
class KnowledgeBaseViewModel;
class KnowledgeBaseParts;

class FieldFooter final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FieldFooter)
public:
    explicit FieldFooter(KnowledgeBaseViewModel& window, QWidget* parent = nullptr);
    ~FieldFooter() override;

    FieldFooterModel& model() { return *model_; }
    //! Builds the content afresh from the window's state.
    void rebuild();
    //! The question about reading during import while it is asked.
    QMessageBox* frage() const { return frage_; }

    static void registerPart(KnowledgeBaseParts* parts = nullptr);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void queueRebuild();
    //! Moves the message, then the totals, into the row or onto a line of their own, as the
    //! width allows.
    void placeLines();
    void placeMessage();
    void placeTotals();
    void followQuestion();

    std::unique_ptr<DocumentListModel> list_;
    std::unique_ptr<FieldFooterModel> model_;
    QWidget* content_ = nullptr;
    QHBoxLayout* row_ = nullptr;
    QVBoxLayout* lines_ = nullptr;
    QLabel* totals_ = nullptr;
    bool totalsInline_ = true;
    QWidget* message_ = nullptr;
    //! Where the message stands in the row.
    int messageIndex_ = 0;
    bool messageInline_ = true;
    QPointer<QMessageBox> frage_;
    bool queued_ = false;
    bool deferred_ = false;
    std::vector<ScopedConnection> watches_;
};

}  // namespace kelvane
