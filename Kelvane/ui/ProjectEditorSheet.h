// The window-modal sheet that creates a knowledge store or edits its name, symbol, colour and
// own image. It hands the values to `onSave` on confirming and closes; Escape and Cancel close
// it without. Its state and rules are ProjectEditorModel's.
#pragma once

#include "KelvaneCore/views/ProjectEditorModel.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kelvane {

class ProjectEditorSheet final : public QDialog {
    Q_OBJECT
public:
    using OnSave = std::function<void(const ProjectEditorModel::Result&)>;
    //! Asks for an image file; none when the user cancels.
    using ChooseFile = std::function<std::optional<QString>(QWidget* parent)>;

    static constexpr int padding = 20;
    static constexpr int gridWidth = 10 * 38 + 9 * 8;

    ProjectEditorSheet(const std::optional<KBProject>& project, OnSave onSave, QWidget* parent = nullptr,
                       ChooseFile chooseFile = {});
    Q_DISABLE_COPY_MOVE(ProjectEditorSheet)

    const ProjectEditorModel& model() const { return model_; }
    //! The colour the symbols are drawn in: the chosen one, else the accent colour.
    QColor accentColor() const;

    //! An image file drawn into 64 × 64 (stretched to the square) as PNG bytes; none when it
    //! cannot be read.
    static std::optional<Data> ownImagePNG(const QString& path);

    //! Runs the own-image choice: a file dialog for images; a cancel or failure changes nothing.
    void chooseCustomImage();

private:
    void follow();
    void confirm();
    ProjectEditorModel model_;
    OnSave onSave_;
    ChooseFile chooseFile_;
    QLineEdit* nameField_;
    QLabel* refusal_;
    std::vector<QAbstractButton*> symbolCells_;
    std::vector<QAbstractButton*> colorCells_;
    QAbstractButton* noColor_;
    QLabel* preview_;
    QPushButton* remove_;
    QPushButton* save_;
};

}  // namespace kelvane
