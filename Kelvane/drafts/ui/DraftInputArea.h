// The writing assistant's input area under the document page, rows top to bottom: the
// question area while questions are open, the marked passage, the error, the attachment row,
// the heading, the instruction field and the "Ask" / "Change" row. Return in the field sends
// as "Change" when that button may, Shift+Return breaks the line.
#pragma once

#include "Kelvane/drafts/ui/DocumentDraftViewModel.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace kelvane {

class EllipsisLabel;

class DraftInputArea final : public QWidget {
    Q_OBJECT
public:
    //! `senden` gets true to ask, false to change; `frageBereich` (may be none) becomes the first row.
    DraftInputArea(DocumentDraftViewModel& model, QWidget* frageBereich, std::function<void(bool fragen)> senden,
                   QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(DraftInputArea)

    //! Shows the view-model's state.
    void follow();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void lineHeight();
    void feldStyle();

    DocumentDraftViewModel& model_;
    std::function<void(bool)> senden_;
    QWidget* auswahl_ = nullptr;
    EllipsisLabel* auswahlText_ = nullptr;
    QWidget* fehler_ = nullptr;
    QLabel* fehlerText_ = nullptr;
    QWidget* reading_ = nullptr;
    QWidget* chip_ = nullptr;
    QLabel* chipName_ = nullptr;
    QLabel* chipChars_ = nullptr;
    QToolButton* entfernen_ = nullptr;
    QWidget* ablegen_ = nullptr;
    QPlainTextEdit* feld_ = nullptr;
    QPushButton* fragen_ = nullptr;
    QPushButton* aendern_ = nullptr;
    QString shownName_;
};

}  // namespace kelvane
