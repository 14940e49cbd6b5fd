// One operation card drawn from its value: the method badge, the description as markup, the
// example (laid-out curl or FileMaker steps, coloured) with its copy button, and the try-it
// controls. A new value of the same shape updates texts and enabled states in place; a field
// is never rewritten while it has the focus.
#pragma once

#include "Kelvane/apidocs/DocCards.h"

#include <QFrame>
#include <QPointer>

#include <vector>

class QLabel;
class QVBoxLayout;
class QPushButton;

namespace kelvane::apidocs {

class APIDocumentationViewModel;
class CodeTextView;
class DokuTextView;

//! The header over a try-it field: name, required or optional badge, form badge, help button
//! with its popover (one open per window, through the view-model).
class ParameterHeaderView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int popoverWidth = 380;
    ParameterHeaderView(APIDocumentationViewModel& model, const ControlRow& row, QWidget* parent = nullptr);
    void refresh();
    QWidget* popover() const { return popover_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    APIDocumentationViewModel& model_;
    std::string name_;
    QString help_;
    QPointer<QFrame> popover_;
};

class OperationCardView final : public QFrame {
    Q_OBJECT
public:
    OperationCardView(APIDocumentationViewModel& model, DocCard card, QWidget* parent = nullptr);
    //! True when `card` has this card's shape (same id and control kinds and fields).
    bool sameShape(const DocCard& card) const;
    void update(DocCard card);
    const DocCard& card() const { return card_; }
    QPushButton* copyButton() const { return copy_; }
    CodeTextView* example() const { return example_; }

private:
    //! Steps, command-line actions and terminal examples.
    void buildGuide(QVBoxLayout* column);
    QFrame* codeBlock();
    QPushButton* copyButton(QWidget* parent);
    void buildControls();
    void refreshControls();
    void refreshExample();

    APIDocumentationViewModel& model_;
    DocCard card_;
    DokuTextView* description_ = nullptr;
    CodeTextView* example_ = nullptr;
    QPushButton* copy_ = nullptr;
    //! An address card's line.
    QLabel* line_ = nullptr;
    std::vector<QWidget*> controls_;
    std::vector<ParameterHeaderView*> headers_;
};

//! A small rounded label in a colour on the colour at 15 %.
QLabel* parameterBadge(const QString& text, const QColor& colour, QWidget* parent);
QColor namedColour(NamedColour colour);

}  // namespace kelvane::apidocs
