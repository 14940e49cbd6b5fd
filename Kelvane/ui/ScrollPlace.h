// Where a scroll area was scrolled to, kept through a moment in which its page is shorter or
// its view taller (a piece of the page built anew, a row of the window shown and hidden again):
// the scroll bar would clamp to the shorter range and stay there once the page grows back,
// moving the page towards its top under a user who aims at what they scrolled to.
#pragma once

#include <QAbstractScrollArea>
#include <QObject>
#include <QScrollBar>

#include <algorithm>

namespace kelvane {

class ScrollPlace final : public QObject {
public:
    //! Keeps `area`'s vertical place; lives as long as the area.
    explicit ScrollPlace(QAbstractScrollArea& area);
    //! Another page (another selection's) starts at its top.
    void toTop();
    //! The place a user (or the program on purpose) scrolled to last.
    int wanted() const { return wanted_; }

private:
    QScrollBar* bar_;
    int wanted_ = 0;
    //! The bar moves on its own now: the place wanted stays.
    bool following_ = false;
};

}  // namespace kelvane
