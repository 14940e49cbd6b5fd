// The overview page of the main window, registered as "dashboard": the tag chips, the eight
// figure cards, the chart of chunks per store and the store table, in one scrolling column.
// It only shows the view-model's state; a chip click goes to the view-model.
#pragma once

#include "Kelvane/dashboard/ui/DashboardViewModel.h"

#include <QAbstractButton>
#include <QScrollArea>

#include <memory>

class QVBoxLayout;

namespace kelvane {

//! One tag with its count as a capsule in the tag's colour.
class DashboardTagChip final : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int fontSize = 11;
    static constexpr int horizontalPadding = 8;
    static constexpr int verticalPadding = 3;
    static constexpr int gap = 4;
    static constexpr double fillOpacity = 0.16;

    DashboardTagChip(const DashboardTagCount& entry, QWidget* parent = nullptr);
    QString name() const { return name_; }
    QString countText() const { return count_; }
    //! The tag's colour, none for a missing or unreadable colour text.
    const std::optional<QColor>& tagColor() const { return color_; }
    QColor fillColor() const;
    QColor nameColor() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont chipFont() const;
    QString name_;
    QString count_;
    std::optional<QColor> color_;
};

class DashboardView final : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int sectionSpacing = 20;
    static constexpr int cardMinimumWidth = 150;
    static constexpr int cardGap = 12;
    static constexpr int chipSpacing = 6;
    static constexpr int tableColumnSpacing = 24;
    static constexpr int tableRowSpacing = 6;

    explicit DashboardView(std::unique_ptr<DashboardViewModel> model, QWidget* parent = nullptr);
    ~DashboardView() override;

    DashboardViewModel& model() { return *model_; }
    //! Adds the page to the view registry; the program calls this once at start.
    static void registerView();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void rebuildTags();
    void rebuildFigures();
    QWidget* makeCards();
    QWidget* makeChart();
    QWidget* makeTable();

    std::unique_ptr<DashboardViewModel> model_;
    QWidget* content_;
    QVBoxLayout* column_;
    QWidget* tags_ = nullptr;
    QWidget* cards_ = nullptr;
    QWidget* chart_ = nullptr;
    QWidget* table_ = nullptr;
};

}  // namespace kelvane
