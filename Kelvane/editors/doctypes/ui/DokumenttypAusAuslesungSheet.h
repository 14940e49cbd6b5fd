// "Save as document type": the sheet under a chat answer that holds a form reading. The
// user names the new type; its fields and columns are the reading's.
#pragma once

#include "Kelvane/editors/doctypes/ui/DokumenttypAusAuslesungViewModel.h"

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace kelvane {

class DokumenttypAusAuslesungSheet final : public QDialog {
    Q_OBJECT
public:
    static constexpr int breite = 440;

    DokumenttypAusAuslesungSheet(nlohmann::json daten, QString vorschlagName, TagRulesStore& store, LogManager& log,
                                 QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(DokumenttypAusAuslesungSheet)

    //! Registers the sheet as the view "DokumenttypAusAuslesungSheet", which a chat answer's
    //! "Save as document type" shows in a dialog holding the reading as its "daten" property.
    //! Unset: the program's own document types and log.
    static void registerView(TagRulesStore* store = nullptr, LogManager* log = nullptr);

    DokumenttypAusAuslesungViewModel& model() { return vm_; }
    QLineEdit* nameFeld() const { return name_; }
    QPushButton* createButton() const { return createButton_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void visible();

    DokumenttypAusAuslesungViewModel vm_;
    QLineEdit* name_ = nullptr;
    QPushButton* createButton_ = nullptr;
};

}  // namespace kelvane
