// The voice memo sheet of the store window, built in code: title, elapsed time, the pulsing
// record toggle, the error, the caption and the buttons "Cancel" and "Add to Knowledge Store".
#pragma once

#include "Kelvane/audio/ui/RecordAudioSheetViewModel.h"

#include <QDialog>

#include <memory>

class QDialogButtonBox;
class QGraphicsOpacityEffect;
class QLabel;
class QPropertyAnimation;
class QPushButton;
class QToolButton;

namespace kelvane {

class KnowledgeBaseParts;

class RecordAudioSheet final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RecordAudioSheet)

public:
    static constexpr int sheetWidth = 380;

    RecordAudioSheet(std::unique_ptr<RecordAudioSheetViewModel> model, QWidget* parent = nullptr);
    ~RecordAudioSheet() override;

    //! The sheet of the "record-audio" slot, for the window's store, on the system's
    //! microphone; also removes the takes an earlier run left behind.
    static void registerSheet(KnowledgeBaseParts& parts);

    RecordAudioSheetViewModel& model() { return *model_; }

private:
    void follow();

    std::unique_ptr<RecordAudioSheetViewModel> model_;
    QLabel* elapsed_ = nullptr;
    QToolButton* toggle_ = nullptr;
    QGraphicsOpacityEffect* pulse_ = nullptr;
    QPropertyAnimation* pulsing_ = nullptr;
    QLabel* errorIcon_ = nullptr;
    QLabel* error_ = nullptr;
    QWidget* errorRow_ = nullptr;
    QLabel* caption_ = nullptr;
    QPushButton* add_ = nullptr;
};

}  // namespace kelvane
