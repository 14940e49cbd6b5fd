// The settings page of the field sets: every set with its fields and the stores that use
// it, new sets (empty, from a template or as a duplicate), the editor, the deletion with
// its confirmation and the re-read question after a change. Registered as the
// "field-sets-page" content; its state and rules are FeldsaetzeViewModel's.
#pragma once

#include "Kelvane/knowledge/ui/fields/FeldsaetzeViewModel.h"
#include "Kelvane/knowledge/ui/FeldsatzEditorSheet.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <vector>

class QVBoxLayout;

namespace kelvane {

class FeldsaetzePage final : public QWidget {
    Q_OBJECT
public:
    //! Takes ownership of the model.
    explicit FeldsaetzePage(FeldsaetzeViewModel* model, QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(FeldsaetzePage)

    FeldsaetzeViewModel& model() { return *model_; }
    //! The open editor, the re-read question and the delete confirmation, while shown.
    FeldsatzEditorSheet* editor() const { return editor_; }
    QMessageBox* nachleseFrage() const { return nachlese_; }
    QMessageBox* loeschFrage() const { return loeschen_; }

    //! Adds "field-sets-page" to the shared registry, on the shared settings and manager.
    static void registerView();

private:
    void buildList();
    QWidget* zeile(const Feldsatz& satz, int nr);
    void followTarget();
    void followNachlese();
    void followDeleteQuestion();
    //! The name and used-by columns of the header and every row, narrowed together on a
    //! narrow page so that the fields keep room.
    void fitColumns();
    bool eventFilter(QObject* watched, QEvent* event) override;

    FeldsaetzeViewModel* model_;
    QWidget* liste_;
    QVBoxLayout* listeLayout_;
    std::vector<QPointer<QWidget>> nameCells_;
    std::vector<QPointer<QWidget>> usedCells_;
    QPointer<FeldsatzEditorSheet> editor_;
    QPointer<QMessageBox> nachlese_;
    QPointer<QMessageBox> loeschen_;
};

}  // namespace kelvane
