/*
 * Drives a help button and its popup, a wrapper that rebuilds its content on hover, and a hook
 * that reports which window a widget is shown in. The popup tests show a host first, because
 * positions are compared in screen coordinates, and then click in code. Deferred deletions are
 * delivered by hand, as the tests run no event loop of their own. Hover events are sent straight
 * to the wrapper, so the real pointer plays no part.
 */
#include "Kelvane/ui/HilfeKnopf.h"
#include "Kelvane/ui/HoverZustand.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QScreen>
#include <QLabel>

#include <gtest/gtest.h>

using namespace kelvane;

namespace {

TEST(HilfeKnopfTest, IdentifierDefaultsToHilfe) {
    HilfeKnopf plain("Some help");
    EXPECT_EQ(plain.objectName(), "hilfe");
    EXPECT_EQ(plain.toolTip(), "What is this?");
    HilfeKnopf named("Some help", QString("inspector-tags-help"));
    EXPECT_EQ(named.objectName(), "inspector-tags-help");
}

TEST(HilfeKnopfTest, TwoClicksOpenAndCloseAPopupAboveTheButton) {
    QWidget host;
    host.resize(400, 400);
    auto* button = new HilfeKnopf("Short.", std::nullopt, &host);
    // Placed low in the host, which leaves room above the button for the popup.
    button->move(150, 300);
    host.show();
    std::vector<bool> told;
    QObject::connect(button, &HilfeKnopf::offenChanged, [&](bool offen) { told.push_back(offen); });
    button->click();
    ASSERT_TRUE(button->offen());
    QFrame* popup = button->popup();
    EXPECT_TRUE(popup->windowFlags() & Qt::Popup);
    // The popup is a window of its own with its geometry in screen coordinates, so the button's
    // middle has to be mapped to the screen before the two are compared.
    EXPECT_LT(popup->geometry().bottom(), button->mapToGlobal(button->rect().center()).y());
    auto* label = popup->findChild<QLabel*>("hilfe-text");
    EXPECT_EQ(label->width(), HilfeKnopf::textWidth);  // a short text keeps the width
    button->click();
    // Carries out pending deleteLater calls now, so that the state checked next is the one after
    // the popup's cleanup.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(button->offen());
    // One signal per change, carrying the new state.
    EXPECT_EQ(told, (std::vector<bool>{true, false}));
}

// A button at the top or at a side of a window that fills the screen: its popup opens on the
// screen whole, below the button when there is no room above it.
TEST(HilfeKnopfTest, APopupOfAButtonAtTheScreensEdgeIsShownWhole) {
    struct Case {
        const char* where;
        Qt::Alignment corner;
        bool below;
    };
    // The corner only decides where the button stands. At the top there is no room above it, so
    // the popup must open below; at the bottom it keeps its usual place above.
    const Case cases[] = {
        {"top left", Qt::AlignTop | Qt::AlignLeft, true},
        {"top right", Qt::AlignTop | Qt::AlignRight, true},
        {"bottom right", Qt::AlignBottom | Qt::AlignRight, false},
        {"bottom left", Qt::AlignBottom | Qt::AlignLeft, false},
    };
    const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        QWidget host;
        // The host covers the whole available area, so a corner of the host is also a corner of
        // the screen.
        host.setGeometry(free);
        auto* button =
            new HilfeKnopf(QString("A rather long explanation of a setting. ").repeated(6), std::nullopt, &host);
        // No layout sizes the button, so it takes its proper size here, before its width and
        // height are used to push it into the corner.
        button->adjustSize();
        const int x = c.corner & Qt::AlignRight ? free.width() - button->width() : 0;
        const int y = c.corner & Qt::AlignBottom ? free.height() - button->height() : 0;
        button->move(x, y);
        host.show();
        button->click();
        ASSERT_TRUE(button->offen());
        const QRect shown = button->popup()->geometry();
        // Tests the whole rectangle, so a popup that sticks out on any side fails, not just one on
        // the wrong side of the button.
        EXPECT_TRUE(free.contains(shown))
            << "the popup at " << shown.x() << "," << shown.y() << " " << shown.width() << "x" << shown.height();
        const int buttonMiddle = button->mapToGlobal(button->rect().center()).y();
        if (c.below)
            EXPECT_GT(shown.top(), buttonMiddle);
        else
            EXPECT_LT(shown.bottom(), buttonMiddle);
        button->click();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST(HilfeKnopfTest, ALongTextWrapsAtTheWidthAndTheTextIsShownAsItIs) {
    QWidget host;
    const QString shortText = "One line.";
    // The tags at the start show whether the text is taken as markup: as plain text they must
    // appear just as written.
    const QString longText =
        QString("<b>Not bold</b> ") + QString("A rather long explanation of a setting. ").repeated(12);
    auto* small = new HilfeKnopf(shortText, std::nullopt, &host);
    auto* tall = new HilfeKnopf(longText, QString("tall"), &host);
    host.show();
    small->click();
    tall->click();  // the first popup closes as the second opens in real use; both are measured here
    ASSERT_TRUE(tall->offen());
    auto* label = tall->popup()->findChild<QLabel*>("hilfe-text");
    EXPECT_EQ(label->text(), longText);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->width(), HilfeKnopf::textWidth);
    // Padding and frame come on both sides of the label, hence the factor of two.
    EXPECT_EQ(tall->popup()->width(), HilfeKnopf::textWidth + 2 * (HilfeKnopf::padding + tall->popup()->frameWidth()));
    // The label's width is fixed, so a popup more than four lines high shows that the long text
    // was wrapped.
    EXPECT_GT(tall->popup()->height(), 4 * QFontMetrics(label->font()).height());
}

TEST(HoverZustandTest, HoverRebuildsTheContentWithTrueThenFalse) {
    std::vector<bool> built;
    // The builder already runs once with false before any event, which is the first entry in the
    // list checked at the end.
    HoverZustand wrapper([&](bool over, QWidget* parent) {
        built.push_back(over);
        return new QLabel(over ? "over" : "away", parent);
    });
    wrapper.show();
    EXPECT_FALSE(wrapper.darueber());
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(&wrapper, &enter);
    EXPECT_TRUE(wrapper.darueber());
    // Each change builds a new widget, so content() is asked again after the event instead of
    // keeping an earlier pointer.
    EXPECT_EQ(qobject_cast<QLabel*>(wrapper.content())->text(), "over");
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&wrapper, &leave);
    EXPECT_FALSE(wrapper.darueber());
    EXPECT_EQ(qobject_cast<QLabel*>(wrapper.content())->text(), "away");
    EXPECT_EQ(built, (std::vector<bool>{false, true, false}));
}

}  // namespace

#include "Kelvane/ui/WindowAccessor.h"

namespace {

TEST(WindowAccessorTest, ReportsTheHostingWindowWhenShownInIt) {
    QWidget first, second;
    auto* view = new QWidget(&first);
    std::vector<QWidget*> reported;
    new WindowAccessor(view, [&](QWidget* window) { reported.push_back(window); });
    EXPECT_TRUE(reported.empty());  // not in a shown window yet
    first.show();
    // The accessor was attached before the window was shown, and it is the showing that triggers
    // the report.
    EXPECT_EQ(reported, std::vector<QWidget*>{&first});
    first.hide();
    first.show();  // the same window again says nothing new
    EXPECT_EQ(reported.size(), 1u);
    second.show();
    view->setParent(&second);
    // Qt hides a widget when its parent changes, so it must be shown again before it counts as
    // being in the second window.
    view->show();
    EXPECT_EQ(reported, (std::vector<QWidget*>{&first, &second}));
    view->setParent(nullptr);  // leaving a window reports nothing
    EXPECT_EQ(reported.size(), 2u);
    // After setParent(nullptr) no parent owns the view any more, so the test deletes it itself.
    delete view;
}

}  // namespace
