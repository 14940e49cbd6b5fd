// The views of an answer's table and code blocks and their copy button. The button puts
// plain text on the clipboard and says "Copied" in green for two seconds.
#pragma once

#include "KelvaneCore/answers/Antwortblock.h"

#include <QPushButton>
#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QLabel;
class QToolButton;

namespace kelvane {

//! Calls `fire` on the GUI thread after the delay; default a single-shot timer.
using AfterHook = std::function<void(std::chrono::milliseconds, std::function<void()>)>;

class KopierKnopf final : public QPushButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KopierKnopf)

public:
    static constexpr std::chrono::milliseconds confirmation{2000};
    //! `titel` empty: "Copy".
    KopierKnopf(QString text, QString titel = {}, AfterHook after = {}, QWidget* parent = nullptr);
    //! The text made at the click only: a long one is not held twice while nobody copies it.
    KopierKnopf(std::function<QString()> text, QString titel, AfterHook after = {}, QWidget* parent = nullptr);
    bool kopiert() const { return kopiert_; }
    void copyToClipboard();

private:
    void refresh();

    std::function<QString()> text_;
    QString titel_;
    AfterHook after_;
    bool kopiert_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

public:
    ~KopierKnopf() override { *alive_ = false; }
};

//! A table block: "Copy table", the header row, a divider, the body rows; short rows are
//! padded with empty cells on screen only. Cells wrap their text to the width they are given.
class AntwortTabelleView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AntwortTabelleView)

public:
    explicit AntwortTabelleView(AntwortTabelle tabelle, AfterHook after = {}, QWidget* parent = nullptr);
    //! The text of the cell shown at (row, column); row 0 is the header.
    QString cellText(int row, int column) const;

private:
    AntwortTabelle tabelle_;
    std::vector<std::vector<QLabel*>> cells_;
};

//! A code block: up to 12 lines always shown; from 13 a toggle with the language (or
//! "Code") and "%n lines" that starts collapsed. Lines are never wrapped.
class AntwortCodeAnsicht final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AntwortCodeAnsicht)

public:
    static constexpr int shortLines = 12;
    AntwortCodeAnsicht(std::optional<std::string> sprache, std::string inhalt, AfterHook after = {},
                       QWidget* parent = nullptr);
    //! Lines as the splitter counts them (an empty text is one line).
    static int lineCount(const std::string& inhalt);
    bool isLong() const { return lines_ > shortLines; }
    bool ausgeklappt() const { return ausgeklappt_; }
    void toggle();

private:
    void refresh();

    std::optional<std::string> sprache_;
    int lines_;
    bool ausgeklappt_ = false;
    QToolButton* toggle_ = nullptr;
    QWidget* code_ = nullptr;
};

}  // namespace kelvane
