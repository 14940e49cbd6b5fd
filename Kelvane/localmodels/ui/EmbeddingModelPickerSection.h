// The settings section in which the user chooses, downloads and deletes the embedding model:
// the source buttons, the curated rows or the custom entry, the error line and the token
// field. It only shows the view-model's state and forwards clicks to it.
#pragma once

#include "Kelvane/localmodels/ui/EmbeddingModelPickerModel.h"
#include "Kelvane/localmodels/ui/ModelPickerSection.h"

#include <QWidget>

#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace kelvane {

//! The custom entry: repository or folder, prompt style, explanation, hint and status row.
class EmbeddingCustomEntry final : public QWidget {
    Q_OBJECT
public:
    EmbeddingCustomEntry(EmbeddingModelPickerModel& model, QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(EmbeddingCustomEntry)
    void refresh();

private:
    EmbeddingModelPickerModel& model_;
    QLineEdit* repo_;
    QComboBox* prompt_;
    QWidget* hint_;
    QLabel* hintText_;
    QWidget* status_ = nullptr;
    QVBoxLayout* layout_;
};

class EmbeddingModelPickerSection final : public ModelPickerSection {
    Q_OBJECT
public:
    //! On the application's shared services.
    explicit EmbeddingModelPickerSection(QWidget* parent = nullptr);
    //! On a view-model the caller keeps alive.
    explicit EmbeddingModelPickerSection(EmbeddingModelPickerModel& model, QWidget* parent = nullptr);
    ~EmbeddingModelPickerSection() override;
    Q_DISABLE_COPY_MOVE(EmbeddingModelPickerSection)

    EmbeddingModelPickerModel& model() { return model_; }
    //! Puts the section into the view registry as "embedding-model-picker".
    static void registerView();

private:
    EmbeddingModelPickerSection(std::unique_ptr<EmbeddingModelPickerModel> owned, EmbeddingModelPickerModel* given,
                                QWidget* parent);
    void refresh() override;
    void rebuildRows();
    QWidget* makeRow(const EmbeddingModelPickerModel::Row& row);

    std::unique_ptr<EmbeddingModelPickerModel> owned_;
    EmbeddingModelPickerModel& model_;
    QPushButton* curated_;
    QPushButton* custom_;
    QWidget* list_;
    QVBoxLayout* listLayout_;
    EmbeddingCustomEntry* entry_;
};

}  // namespace kelvane
