// The window-modal sheet in which the user changes the retrieval settings or the model and
// answers the traced question once more. Its state is RerunSheetModel's; the sheet closes
// on success (the window shows the comparison) or on Cancel, which leaves a run going.
#pragma once

#include "Kelvane/trace/ui/RerunSheetModel.h"

#include <QDialog>
#include <QPointer>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSlider;
class QSpinBox;
class QWidget;

namespace kelvane {

class RerunSheet final : public QDialog {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 520;
    //! The similarity slider's positions are steps of 0.05 from 0 to 0.9.
    static constexpr int similaritySteps = 18;

    //! Takes `model` (which outlives the sheet while it runs) and releases it on closing.
    explicit RerunSheet(RerunSheetModel* model, QWidget* parent = nullptr);
    ~RerunSheet() override;
    Q_DISABLE_COPY_MOVE(RerunSheet)

    RerunSheetModel* model() const { return model_; }

private:
    void follow();

    QPointer<RerunSheetModel> model_;
    QSpinBox* topK_ = nullptr;
    QSlider* similarity_ = nullptr;
    QLabel* similarityValue_ = nullptr;
    QSpinBox* neighbors_ = nullptr;
    QCheckBox* ranking_ = nullptr;
    QCheckBox* companions_ = nullptr;
    QComboBox* provider_ = nullptr;
    QLabel* modelLabel_ = nullptr;
    QLineEdit* modelField_ = nullptr;
    QLabel* error_ = nullptr;
    QProgressBar* spinner_ = nullptr;
    QPushButton* run_ = nullptr;
};

}  // namespace kelvane
