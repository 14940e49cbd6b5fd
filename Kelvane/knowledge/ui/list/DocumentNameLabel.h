// The name label of a document in the list and icon views; while that document's name is
// being edited inline it is the edit field "kb-inline-rename" instead: focused when shown,
// Return or leaving the field renames, Escape closes it and gives the files area the focus.
#pragma once

#include "Kelvane/ui/ScopedConnection.h"
#include "KelvaneCore/store/KBRecords.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QStackedLayout;

namespace kelvane {

class DocumentCommands;

class DocumentNameLabel final : public QWidget {
    Q_OBJECT
public:
    static constexpr int minimumFieldWidth = 120;

    DocumentNameLabel(DocumentCommands& commands, KBDocument document, const QFont& font, int lineLimit, bool centered,
                      QWidget* parent = nullptr);
    ~DocumentNameLabel() override;
    Q_DISABLE_COPY_MOVE(DocumentNameLabel)

    bool isEditing() const;
    QLabel* label() const { return label_; }
    QLineEdit* field() const { return field_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    //! Shown while editing: the field takes the focus at once.
    void showEvent(QShowEvent* event) override;

private:
    void follow();

    DocumentCommands& commands_;
    KBDocument document_;
    QStackedLayout* stack_;
    QLabel* label_;
    QLineEdit* field_;
};

}  // namespace kelvane
