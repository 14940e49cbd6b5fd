// The sheet that settles the imported document types that differ from the user's: one row
// per type with an "Overwrite" box, read from and written to the caller's set of ids. The
// sheet keeps no state and merges nothing; "OK" calls the caller's completion, "Cancel"
// only closes.
#pragma once

#include "content/defaults/DocumentTypeMerge.h"

#include <QDialog>
#include <QList>

#include <functional>
#include <set>
#include <string>
#include <vector>

class QCheckBox;
class QPushButton;

namespace kelvane {

class DocumentTypeImportSheet final : public QDialog {
    Q_OBJECT
public:
    static constexpr int breite = 520;
    static constexpr int listeMin = 120;
    static constexpr int listeMax = 320;

    //! `overwrite` is the caller's and must outlive the sheet.
    DocumentTypeImportSheet(std::vector<DocumentTypeMerge::Eintrag> entries, std::set<std::string>& overwrite,
                            std::function<void()> onDone, QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(DocumentTypeImportSheet)

    //! The label of a field key; a key without one ("isFallback") is shown as it is.
    static QString feldname(const std::string& key);
    //! "Differs in: …" of an entry.
    static QString differenceText(const DocumentTypeMerge::Eintrag& entry);

    QList<QCheckBox*> boxes() const { return boxes_; }
    QPushButton* okButton() const { return ok_; }

private:
    void visible();

    std::vector<DocumentTypeMerge::Eintrag> entries_;
    std::set<std::string>& overwrite_;
    std::function<void()> onDone_;
    QList<QCheckBox*> boxes_;
    QPushButton* ok_ = nullptr;
};

}  // namespace kelvane
