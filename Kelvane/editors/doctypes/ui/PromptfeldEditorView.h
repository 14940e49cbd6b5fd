// The prompt field editor: the header ("FIELDS (n)", its help, "Common Fields" and "Add
// Field", or "Create a structure"), the explanation without a skeleton, else the field box
// with its column header and one row per field, and the "JSON in the prompt" disclosure.
// The rows are rebuilt on the turn after a re-read, so that a focus move that applied a
// draft finishes before the fields it moves between are replaced.
#pragma once

#include "KelvaneCore/documents/Promptfelder.h"

#include <QList>
#include <QWidget>

class QFrame;
class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace kelvane {

class PromptfeldEditorViewModel;
class PromptfeldRow;

class PromptfeldEditorView final : public QWidget {
    Q_OBJECT
public:
    explicit PromptfeldEditorView(PromptfeldEditorViewModel& vm, QWidget* parent = nullptr);
    ~PromptfeldEditorView() override;
    Q_DISABLE_COPY_MOVE(PromptfeldEditorView)

    //! The help text beside the title.
    static QString helpText();

    QList<PromptfeldRow*> zeilen() const { return zeilen_; }
    QLabel* titel() const { return titel_; }
    QLabel* leerText() const { return leerText_; }
    QToolButton* templatesButton() const { return vorlagen_; }
    QPushButton* addButton() const { return hinzufuegen_; }
    QPushButton* createButton() const { return anlegen_; }
    QToolButton* jsonButton() const { return jsonButton_; }
    QLabel* jsonText() const { return json_; }
    QFrame* feldRahmen() const { return rahmen_; }

private:
    void visible();
    void buildRows();
    void setFokus();
    void onFokusLost(const QString& fokus);

    PromptfeldEditorViewModel& vm_;
    QLabel* titel_ = nullptr;
    QToolButton* vorlagen_ = nullptr;
    QPushButton* hinzufuegen_ = nullptr;
    QPushButton* anlegen_ = nullptr;
    QLabel* leerText_ = nullptr;
    QFrame* rahmen_ = nullptr;
    QVBoxLayout* zeilenSpalte_ = nullptr;
    QWidget* jsonBereich_ = nullptr;
    QToolButton* jsonButton_ = nullptr;
    QScrollArea* jsonScroll_ = nullptr;
    QLabel* json_ = nullptr;
    QList<PromptfeldRow*> zeilen_;
    std::vector<Promptfelder::Feld> built_;
    bool building_ = false;
    bool buildScheduled_ = false;
};

}  // namespace kelvane
