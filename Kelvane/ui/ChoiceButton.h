// The button of a picker: "<caption>:" in the secondary colour, the summary on one line cut
// off at its end, and a chevron. A click opens the pop-over below it: a search field and a
// scrolling list of checkbox rows (which keep it open) or choosable rows (which close it).
// A click outside closes it.
#pragma once

#include "Kelvane/ui/WahlViewModel.h"

#include <QFrame>
#include <QPushButton>

class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace kelvane {

class WahlPopover final : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WahlPopover)
public:
    explicit WahlPopover(WahlViewModel& model, QWidget* parent);
    //! Rebuilds the list from the model.
    void rebuild();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    WahlViewModel& model_;
    QLineEdit* suche_;
    QScrollArea* liste_;
    QWidget* inhalt_ = nullptr;
};

class ChoiceButton final : public QPushButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ChoiceButton)
public:
    explicit ChoiceButton(WahlViewModel& model, QWidget* parent = nullptr);
    WahlViewModel& model() { return model_; }
    //! The pop-over (also while closed), for tests and screens.
    WahlPopover* popover() { return popover_; }
    QString summaryText() const;
    QSize sizeHint() const override;

private:
    void display(bool offen);
    void updateLabel();

    WahlViewModel& model_;
    QLabel* titel_;
    QLabel* wahl_;
    QLabel* arrow_;
    QString fullSummary_;
    WahlPopover* popover_;
};

}  // namespace kelvane
