// The plain-text editor of a template's structure: monospaced, with every double-brace
// placeholder in semibold accent colour. The text it shows comes from its owner through
// setText; what the user types goes back through textEdited as plain text.
#pragma once

#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QString>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>

#include <utility>
#include <vector>

namespace kelvane {

//! Colours a structure text: the base style everywhere, the placeholder style on every match.
class StructureHighlighter final : public QSyntaxHighlighter {
    Q_OBJECT
public:
    explicit StructureHighlighter(QTextDocument* document);

    //! Two opening braces, up to 80 characters that are neither "}" nor a line feed, two
    //! closing braces. It cannot span a line, so matching line by line finds every match.
    static const QRegularExpression& muster();
    //! Start and length (UTF-16) of every match in one line, left to right.
    static std::vector<std::pair<int, int>> hit(const QString& line);

protected:
    void highlightBlock(const QString& text) override;

private:
    QTextCharFormat base_;
    QTextCharFormat platzhalter_;
};

class AufbauEditor final : public QPlainTextEdit {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AufbauEditor)
public:
    explicit AufbauEditor(QWidget* parent = nullptr);

    //! The bound text. A text that differs from the shown one (canonically) replaces it and
    //! leaves an empty caret at the smaller of the old selection start and the new length;
    //! an equal one leaves text and selection alone.
    void setText(const QString& text);
    QString text() const { return toPlainText(); }

    //! The editor's font: the system's fixed-width font at 12 px.
    static QFont schrift();

Q_SIGNALS:
    //! After every edit by the user, with the whole plain text.
    void textEdited(const QString& text);

private:
    StructureHighlighter* highlighter_;
    bool settingText_ = false;
};

}  // namespace kelvane
