// "Select Model": the server's models with a search field; a click writes the model and
// closes, "Done" (also Return) closes without a change. Fixed at 420 × 480.
#pragma once

#include <QDialog>

#include <functional>
#include <string>
#include <vector>

class QLineEdit;
class QListView;
class QPushButton;

namespace kelvane {

class ModelPickerModel;

class ModelPickerSheet final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ModelPickerSheet)

public:
    static constexpr int sheetWidth = 420;
    static constexpr int sheetHeight = 480;

    ModelPickerSheet(std::vector<std::string> models, std::string currentValue,
                     std::function<void(const std::string&)> onSelect, QWidget* parent = nullptr);

    ModelPickerModel& model() { return *model_; }
    QLineEdit* search() const { return search_; }
    QListView* list() const { return list_; }
    QPushButton* done() const { return done_; }

private:
    ModelPickerModel* model_;
    QLineEdit* search_;
    QListView* list_;
    QPushButton* done_;
    std::function<void(const std::string&)> onSelect_;
};

}  // namespace kelvane
