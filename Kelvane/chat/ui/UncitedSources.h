// The collapsed row under an answer that cites none of its excerpts: "%n excerpts searched,
// none cited" with a chevron; a click shows the hidden chips, a second hides them again.
#pragma once

#include <QWidget>

#include <functional>

class QPushButton;

namespace kelvane {

class UncitedSources final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UncitedSources)

public:
    //! `content` builds the chips the first time the row is expanded.
    UncitedSources(int count, std::function<QWidget*(QWidget* parent)> content, QWidget* parent = nullptr);
    bool isExpanded() const { return expanded_; }
    void toggle();
    //! The symbol the chevron shows now.
    const char* chevron() const { return expanded_ ? "chevron.down" : "chevron.right"; }
    QWidget* content() const { return content_; }

private:
    void refresh();

    int count_;
    std::function<QWidget*(QWidget*)> make_;
    bool expanded_ = false;
    QPushButton* button_ = nullptr;
    QWidget* content_ = nullptr;
};

}  // namespace kelvane
