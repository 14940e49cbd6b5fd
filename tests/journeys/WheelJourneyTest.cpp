// A journey with the mouse wheel: scrolling a store's Settings tab and every page of the
// settings window with the pointer over their combo boxes, spin boxes and sliders scrolls the
// page and leaves every setting as it was.
#include "tests/journeys/Journey.h"
#include "tests/journeys/Steps.h"

#include "Kelvane/window/ui/MainWindow.h"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QListView>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

namespace kelvane::journeys {
namespace {

namespace fs = std::filesystem;

bool guarded(QWidget* widget) {
    if (qobject_cast<QScrollBar*>(widget)) return false;
    return qobject_cast<QComboBox*>(widget) || qobject_cast<QAbstractSpinBox*>(widget) ||
           qobject_cast<QAbstractSlider*>(widget);
}

QString valueOf(QWidget* widget) {
    if (auto* combo = qobject_cast<QComboBox*>(widget)) return combo->currentText();
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(widget)) return spin->text();
    if (auto* slider = qobject_cast<QAbstractSlider*>(widget)) return QString::number(slider->value());
    return {};
}

//! The combo boxes, spin boxes and sliders of `window` a user can see, with what they show.
std::vector<QPointer<QWidget>> controls(QWidget* window) {
    std::vector<QPointer<QWidget>> out;
    for (auto* widget : window->findChildren<QWidget*>())
        if (guarded(widget) && widget->isVisibleTo(window) && widget->isEnabled()) out.emplace_back(widget);
    return out;
}

std::map<QWidget*, QString> values(const std::vector<QPointer<QWidget>>& widgets) {
    std::map<QWidget*, QString> out;
    for (const auto& widget : widgets)
        if (widget) out[widget.data()] = valueOf(widget);
    return out;
}

QString named(QWidget* widget) {
    const QString name = widget->objectName();
    return name.isEmpty() ? (widget->accessibleName().isEmpty() ? QString::fromUtf8(widget->metaObject()->className())
                                                                : widget->accessibleName())
                          : name;
}

//! Turns the wheel `notches` times (down, or up when negative) with the pointer over the
//! middle of `widget`, through the X server, as a user scrolls a page.
void wheelOver(QWidget* widget, int notches) {
    for (QWidget* up = widget->parentWidget(); up; up = up->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(up)) area->ensureWidgetVisible(widget, 0, 80);
    Journey::settle(60);
    const QPoint at = widget->mapToGlobal(widget->rect().center()) * widget->devicePixelRatioF();
    XServer::moveTo(at);
    Journey::settle(40);
    for (int i = 0; i < std::abs(notches); ++i) {
        XServer::click(at, notches > 0 ? 5 : 4);
        Journey::settle(80);
    }
    Journey::settle(200);
}

//! Wheels over every control of `window` and checks each still shows what it showed.
void wheelOverEveryControl(QWidget* window, const std::string& where) {
    const auto widgets = controls(window);
    const auto before = values(widgets);
    for (const auto& widget : widgets) {
        if (!widget || !widget->isVisible()) continue;
        wheelOver(widget, 2);
        if (widget) wheelOver(widget, -1);
    }
    // The last turns arrive through the X server a moment later.
    Journey::settle(600);
    for (const auto& widget : widgets) {
        if (!widget) continue;
        EXPECT_EQ(valueOf(widget), before.at(widget.data()))
            << where << ": the wheel changed " << named(widget).toStdString();
    }
}

TEST(Journeys, TheWheelScrollsSettingsPagesAndChangesNoSetting) {
    Journey journey("wheel");
    journey.skipFirstRun();
    journey.onXServer();
    if (::testing::Test::HasFailure()) return;
    journey.run([&] {
        const fs::path folder = journey.home() / "Household";
        fs::create_directories(folder);
        createStore(journey, QStringLiteral("Household"), folder);
        if (::testing::Test::HasFatalFailure()) return;
        auto* window = journey.mainWindow();
        ASSERT_TRUE(window);
        window->resize(940, 620);
        Journey::settle(300);
        const QString id = storeId(QStringLiteral("Household"));
        ASSERT_FALSE(id.isEmpty());
        journey.click(journey.find(QStringLiteral("sidebar-project-") + id));
        journey.click(journey.find(QStringLiteral("kb-subtab-settings"), 10000));
        // The section is drawn anew once its counts are in: a user waits until it stands still.
        Journey::settle(1500);
        auto* fieldSet = journey.find<QComboBox>(QStringLiteral("kb-beleg-feldsatz"), 10000);
        ASSERT_TRUE(fieldSet) << "the store's Settings tab shows no field set";
        ASSERT_GT(fieldSet->count(), 2) << "no field set to flip to";
        const QString chosen = fieldSet->currentText();
        QPointer<QScrollArea> page;
        for (QWidget* up = fieldSet->parentWidget(); up && !page; up = up->parentWidget())
            if (auto* area = qobject_cast<QScrollArea*>(up); area && area->verticalScrollBar()->maximum() > 0)
                page = area;
        ASSERT_TRUE(page) << "the Settings tab does not scroll";
        ASSERT_GT(page->verticalScrollBar()->maximum(), 0) << "the Settings tab is not taller than the window";
        journey.picture("store-settings");

        // The pointer mid-page over the field set: the page scrolls, the field set stays.
        page->ensureWidgetVisible(fieldSet, 0, 100);
        Journey::settle(200);
        const int top = page->verticalScrollBar()->value();
        const bool down = top < page->verticalScrollBar()->maximum();
        const QPoint at = fieldSet->mapToGlobal(fieldSet->rect().center()) * fieldSet->devicePixelRatioF();
        XServer::moveTo(at);
        Journey::settle(60);
        // Three notches: the first one after the pointer came in may only set where the
        // wheel's travel is counted from.
        for (int notch = 0; notch < 3; ++notch) {
            XServer::click(at, down ? 5 : 4);
            Journey::settle(80);
        }
        EXPECT_TRUE(Journey::waitFor([&] { return page && page->verticalScrollBar()->value() != top; }, 3000))
            << "the wheel over the field set did not scroll the page";
        EXPECT_EQ(fieldSet->currentText(), chosen) << "the wheel changed the field set";
        journey.picture("store-settings-scrolled");

        wheelOverEveryControl(window, "the store's Settings tab");
        EXPECT_EQ(fieldSet->currentText(), chosen);

        // Every page of the settings window, the same way.
        journey.key(window, Qt::Key_Comma, Qt::ControlModifier);
        auto* settings = journey.find(QStringLiteral("settings"));
        ASSERT_TRUE(settings) << "Ctrl+, opened no settings window";
        auto* sidebar = journey.find<QListView>(QStringLiteral("settings-sidebar"));
        ASSERT_TRUE(sidebar);
        auto* model = sidebar->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, 0);
            if (!(index.flags() & Qt::ItemIsSelectable)) continue;
            const QString name = index.data().toString();
            sidebar->scrollTo(index);
            journey.clickAt(sidebar->viewport(), sidebar->visualRect(index).center());
            Journey::settle(200);
            wheelOverEveryControl(settings, "Settings › " + name.toStdString());
        }
        journey.picture("settings-after-the-wheel");
        journey.key(settings, Qt::Key_Escape);
    });
}

}  // namespace
}  // namespace kelvane::journeys
