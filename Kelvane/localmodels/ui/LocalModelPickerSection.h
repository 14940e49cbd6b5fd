// The settings section in which the user chooses the local language model: the source
// buttons, the curated list with its filter bar, the custom search, or the local folder, then
// the error line and the token field. It shows the view-model's state and forwards clicks.
#pragma once

#include "Kelvane/localmodels/ui/LocalModelPickerModel.h"
#include "Kelvane/localmodels/ui/ModelPickerSection.h"

#include <QFrame>
#include <QWidget>

#include <memory>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace kelvane {

//! The explanation of one capability, under its help button; closing it in any way is told.
class CapabilityPopover final : public QFrame {
    Q_OBJECT
public:
    static constexpr int fixedWidth = 320;
    static constexpr int contentPadding = 14;
    CapabilityPopover(ModellEigenschaft capability, QWidget* parent);
    Q_DISABLE_COPY_MOVE(CapabilityPopover)

Q_SIGNALS:
    void dismissed();

protected:
    void hideEvent(QHideEvent* event) override;
};

class LocalModelPickerSection final : public ModelPickerSection {
    Q_OBJECT
public:
    //! On the application's shared services, with a desktop folder dialog.
    explicit LocalModelPickerSection(QWidget* parent = nullptr);
    explicit LocalModelPickerSection(LocalModelPickerModel& model, QWidget* parent = nullptr);
    ~LocalModelPickerSection() override;
    Q_DISABLE_COPY_MOVE(LocalModelPickerSection)

    LocalModelPickerModel& model() { return model_; }
    //! Puts the section into the view registry as "local-model-picker".
    static void registerView();
    //! The desktop's folder dialog for a local model folder.
    static std::optional<std::filesystem::path> chooseFolderWithDialog();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct Owned;
    LocalModelPickerSection(std::unique_ptr<Owned> owned, LocalModelPickerModel* given, QWidget* parent);
    void refresh() override;
    void rebuildCurated();
    void rebuildCustom();
    void refreshLocal();
    void refreshPopover();
    QWidget* makeRow(const LocalModelPickerModel::Row& row, QWidget* parent);
    QWidget* makeFilterBar(QWidget* parent);

    std::unique_ptr<Owned> owned_;
    LocalModelPickerModel& model_;
    std::vector<QPushButton*> sources_;
    QWidget* curated_;
    QWidget* filterBar_;
    QScrollArea* scroll_;
    QWidget* rows_ = nullptr;
    QWidget* custom_;
    QLineEdit* search_;
    QProgressBar* searching_;
    QVBoxLayout* customLayout_;
    QWidget* customContent_ = nullptr;
    QWidget* local_;
    QLabel* folderName_;
    QLabel* folderHint_;
    CapabilityPopover* popover_ = nullptr;
};

}  // namespace kelvane
