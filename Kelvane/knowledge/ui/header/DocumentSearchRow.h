// The documents section's search row, the piece "search-row": the query field, a small
// spinner while a search runs and the syntax help button with its popover. The header's
// search box is the field the window shows; this piece is registered for layouts that
// place a documents section.
#pragma once

#include <QPointer>
#include <QWidget>

class QLineEdit;
class QToolButton;

namespace kelvane {

class BusyIndicator;
class KnowledgeBaseViewModel;
class SearchSyntaxPopover;

class DocumentSearchRow final : public QWidget {
    Q_OBJECT
public:
    explicit DocumentSearchRow(KnowledgeBaseViewModel& window, QWidget* parent = nullptr);
    static void registerPart();

    QLineEdit* field() const { return field_; }
    BusyIndicator* spinner() const { return spinner_; }
    QToolButton* helpButton() const { return help_; }
    SearchSyntaxPopover* popover() const { return popover_; }

private:
    void follow();

    KnowledgeBaseViewModel& window_;
    QLineEdit* field_;
    BusyIndicator* spinner_;
    QToolButton* help_;
    QPointer<SearchSyntaxPopover> popover_;
};

}  // namespace kelvane
