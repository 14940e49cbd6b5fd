// The question-and-answer sheet's state: the two texts as typed and the save, which hands
// them on untrimmed once neither is blank by the name rule. QtCore only.
#pragma once

#include <QObject>

#include <QString>

#include <functional>
#include <string>

namespace kelvane {

class QAEditorSheetModel final : public QObject {
    Q_OBJECT
public:
    using OnSave = std::function<void(const std::string& question, const std::string& answer)>;

    explicit QAEditorSheetModel(OnSave onSave, QObject* parent = nullptr);

    const std::string& question() const { return question_; }
    const std::string& answer() const { return answer_; }
    //! Neither text is blank (white space, line breaks and invisible characters are not text).
    bool canSave() const;
    //! Why the question or the answer cannot be kept; empty while both can or are blank.
    QString refusal() const;

    void setQuestion(const std::string& question);
    void setAnswer(const std::string& answer);
    //! Hands both texts on as typed and asks to close; at most once.
    bool save();

Q_SIGNALS:
    void changed();
    void close();

private:
    OnSave onSave_;
    std::string question_;
    std::string answer_;
    bool saved_ = false;
};

}  // namespace kelvane
