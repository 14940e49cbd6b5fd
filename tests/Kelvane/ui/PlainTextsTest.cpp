// Message boxes and labels show names as typed: text that looks like markup is not drawn as
// markup, unless the label says it means markup.
#include "Kelvane/ui/PlainTexts.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace kelvane {
namespace {

TEST(PlainMessageBoxes, TextsThatLookLikeMarkupAreShownAsTyped) {
    installPlainTexts(*qobject_cast<QApplication*>(QCoreApplication::instance()));
    const QString name = QStringLiteral("<b>x</b>");
    const QString detail = QStringLiteral(
        "The store \u201C<img src=\"/etc/x.png\">\u201D and everything in it is deleted. This cannot "
        "be undone, and the words of this sentence are many, so that it wraps.");
    for (const bool asked : {false, true}) {
        SCOPED_TRACE(asked ? "texts set before it is shown" : "a box made by the static call's way");
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Kelvane"), QString());
        // The markup sits inside the sentence here, giving Delete “<b>x</b>”?, so the tags are not
        // at the start of the text.
        box.setText(QStringLiteral("Delete \u201C%1\u201D?").arg(name));
        box.setInformativeText(detail);
        if (asked) box.setStandardButtons(QMessageBox::Cancel | QMessageBox::Ok);
        box.show();
        QCoreApplication::processEvents();
        int shown = 0;
        for (auto* label : box.findChildren<QLabel*>()) {
            if (label->text().isEmpty()) continue;
            ++shown;
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        }
        // Both the message and the informative text must have been met in the loop, or its format
        // check would have proved nothing for one of them.
        EXPECT_EQ(shown, 2);
        box.hide();
    }
}

TEST(PlainLabels, NamesThatLookLikeMarkupAreShownAsTypedAndMeantMarkupStays) {
    installPlainTexts(*qobject_cast<QApplication*>(QCoreApplication::instance()));
    const QString name = QStringLiteral("<b>Bob</b> & <img src=\"/etc/x.png\">.txt");
    struct Case {
        const char* what;
        // Without a value the label keeps Qt's default, Qt::AutoText, where Qt guesses from the
        // text itself whether it is rich; the name used here would be taken for markup.
        std::optional<Qt::TextFormat> given;
        // When true, the text arrives after the window is shown and its events are processed. No
        // events run between that setText and the checks, so the format has to be right by the
        // time setText returns.
        bool textAfterShowing;
        Qt::TextFormat shown;
    };
    const std::vector<Case> cases = {
        {"a name set before the label shows", std::nullopt, false, Qt::PlainText},
        {"a name set after it shows", std::nullopt, true, Qt::PlainText},
        {"a label that means rich text", Qt::RichText, false, Qt::RichText},
        {"a label that means markdown", Qt::MarkdownText, true, Qt::MarkdownText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget window;
        // The window is the parent of both label and layout and deletes them when it goes out of
        // scope at the end of each round.
        auto* label = new QLabel(&window);
        (new QVBoxLayout(&window))->addWidget(label);
        // A format the label was given is set before showing, so it is already in place when the
        // window appears and must survive that.
        if (c.given) label->setTextFormat(*c.given);
        if (!c.textAfterShowing) label->setText(name);
        window.show();
        QCoreApplication::processEvents();
        if (c.textAfterShowing) label->setText(name);
        EXPECT_EQ(label->textFormat(), c.shown);
        // The text has to stay the same string: showing it plain may not be done by escaping,
        // which would turn & into &amp; for whoever reads the label back.
        EXPECT_EQ(label->text(), name);
    }
}

}  // namespace
}  // namespace kelvane
