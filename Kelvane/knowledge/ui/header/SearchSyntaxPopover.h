// The search syntax popover of a store window's search box: a table of the query language and
// the advanced search form, six fields that compose a query; "Apply" replaces the window's
// search text with it and closes the popover. The form always starts empty.
#pragma once

#include <QFrame>
#include <QObject>
#include <QString>

#include <string>

class QLineEdit;
class QPushButton;

namespace kelvane {

class KnowledgeBaseViewModel;
class LineLimitLabel;

//! The form's six fields and the query they compose (QtCore).
class SearchSyntaxModel final : public QObject {
    Q_OBJECT
public:
    enum class Field { allWords, must, mustNot, prefix, phrase, tagName };

    explicit SearchSyntaxModel(KnowledgeBaseViewModel& window, QObject* parent = nullptr);

    QString text(Field field) const;
    void setText(Field field, const QString& text);

    //! Free words, "+" terms, "-" terms, stems, the phrase in double quotes and "tag:" terms,
    //! each field's words in the order typed, joined with one space.
    std::string builtQuery() const;
    bool canApply() const { return !builtQuery().empty(); }
    //! Writes the composed query as the window's search text and closes the popover; nothing
    //! while it is empty.
    void apply();
    //! Closed without Apply: the search text stays.
    void dismiss();

Q_SIGNALS:
    void changed();

private:
    KnowledgeBaseViewModel& window_;
    QString fields_[6];
};

class SearchSyntaxPopover final : public QFrame {
    Q_OBJECT
public:
    static constexpr int popoverWidth = 400;

    //! A popup of `owner`; deletes itself when it closes.
    SearchSyntaxPopover(KnowledgeBaseViewModel& window, QWidget* owner);
    Q_DISABLE_COPY_MOVE(SearchSyntaxPopover)

    SearchSyntaxModel& model() { return model_; }
    //! Below `anchor`, centred on it.
    void showBelow(QWidget* anchor);

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void follow();

    SearchSyntaxModel model_;
    LineLimitLabel* preview_;
    QPushButton* apply_;
};

}  // namespace kelvane
