// A small sheet that edits one name: a heading, a field, Cancel and Save. Saving hands the
// trimmed name on, unchanged names too; a blank name is refused silently.
#pragma once

#include <QDialog>
#include <QString>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace kelvane {

class NameEditorSheet final : public QDialog {
    Q_OBJECT
public:
    NameEditorSheet(const QString& title, const QString& initial, std::function<void(const QString&)> onSave,
                    QWidget* parent = nullptr);

    //! Trims tabs and space separators at both ends (line breaks stay); a blank draft does nothing.
    void save();

    QString draft() const;

private:
    void follow();

    std::function<void(const QString&)> onSave_;
    QLineEdit* field_ = nullptr;
    QLabel* refusal_ = nullptr;
    QPushButton* saveButton_ = nullptr;
    bool saved_ = false;
};

}  // namespace kelvane
