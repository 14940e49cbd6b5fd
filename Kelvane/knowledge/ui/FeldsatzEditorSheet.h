// The modal sheet that edits one field set: name, purpose and the rows of fields, with the
// first problem in its footer. Its state and rules are FeldsatzEditorViewModel's; Escape and
// Cancel close it without handing anything over.
#pragma once

#include "Kelvane/knowledge/ui/FeldsatzEditorViewModel.h"

#include <QDialog>

#include <map>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace kelvane {

class FeldsatzEditorSheet final : public QDialog {
    Q_OBJECT
public:
    static constexpr QSize mindest{680, 460};
    static constexpr QSize ideal{760, 600};

    FeldsatzEditorSheet(const Feldsatz& satz, bool istNeu, std::optional<QString> hinweis,
                        FeldsatzEditorViewModel::OnSave onSave, QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(FeldsatzEditorSheet)

    FeldsatzEditorViewModel& model() { return model_; }
    QSize sizeHint() const override { return ideal; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildRows();
    void follow();
    QWidget* buildRow(const FeldsatzEditorViewModel::Zeile& zeile);

    FeldsatzEditorViewModel model_;
    QLabel* fieldsHeader_;
    QLabel* leer_;
    QWidget* zeilen_;
    QVBoxLayout* zeilenLayout_;
    QLabel* fehlerSymbol_;
    QLabel* fuss_;
    QPushButton* sichern_;
    struct Felder {
        QLineEdit* titel;
        QLineEdit* schluessel;
    };
    std::map<QUuid, Felder> felder_;
};

}  // namespace kelvane
